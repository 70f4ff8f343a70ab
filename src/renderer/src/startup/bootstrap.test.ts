import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred, settle } from '@/testing/fakeBackend'
import { type StartupDeps, type StartupStore, showStartupFailure, startRenderer } from './bootstrap'
import { configureGifStoreServices } from '@/stores/services'

function harness(load: () => Promise<void>, over: Partial<StartupDeps<'app'>> = {}) {
  const steps: string[] = []
  const store: StartupStore = {
    loadSnapshot: () => {
      steps.push('load')
      return load().then(() => {
        steps.push('loaded')
        store.appSettings.language = 'sv'
      })
    },
    indexUnindexedFiles: async () => void steps.push('index'),
    runStartupUpdateCheck: async () => void steps.push('update-check'),
    refreshExternalProviderStatus: async () => void steps.push('providers'),
    libraryStillLoading: false,
    appSettings: { language: null },
    indexedFolders: [1],
    gifs: [1, 2, 3],
    autoplayEnabled: true,
    viewMode: 'grid',
    sortOption: 'DateAddedDescending',
  }
  const track = vi.fn()
  const report = vi.fn()
  const deps: StartupDeps<'app'> = {
    getVersion: async () => (steps.push('version'), '1.26.22'),
    getAnalyticsContext: async () => (steps.push('context'), { app_platform: 'linux', app_architecture: 'x86_64', app_device_id_hash: 'abc' }),
    initAnalytics: async (v, c) => void steps.push(`analytics ${v} ${c.app_platform}`),
    applySavedTheme: () => void steps.push('theme'),
    createApp: () => (steps.push('app'), { app: 'app', store }),
    setUiLocale: (l) => void steps.push(`locale ${l}`),
    installMessages: () => void steps.push('messages'),
    installErrorHandler: () => void steps.push('error-handler'),
    mount: () => void steps.push('mount'),
    showFailureNotice: () => void steps.push('failure-notice'),
    handOver: async () => void steps.push('hand-over'),
    report,
    track: (name, props) => (steps.push(`track ${name}`), track(name, props)),
    loadWaitMs: 50,
    ...over,
  }
  return { steps, store, deps, track, report }
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('start-up', () => {
  it('runs its steps in order and hands over', async () => {
    const h = harness(async () => {})
    await expect(startRenderer(h.deps)).resolves.toBe('mounted')
    await settle()
    expect(h.steps).toEqual([
      'version',
      'context',
      'analytics 1.26.22 linux',
      'theme',
      'app',
      'load',
      'loaded',
      'locale sv',
      'messages',
      'providers',
      'index',
      'update-check',
      'error-handler',
      'mount',
      'track app_started',
      'hand-over',
    ])
    expect(h.track).toHaveBeenCalledWith('app_started', {
      indexed_folder_count: 1,
      gif_count: 3,
      gif_count_bucket: '2_5',
      autoplay_enabled: true,
      view_mode: 'grid',
      sort_option: 'DateAddedDescending',
      has_hashed_device_id: true,
    })
  })

  it('uses "unknown" and the fallback context when the shell cannot say, on a Ctrl platform "linux"', async () => {
    const h = harness(async () => {}, {
      getVersion: () => Promise.reject('no version'),
      getAnalyticsContext: () => Promise.reject('Command get_analytics_context not found'),
    })
    const seen: unknown[] = []
    h.deps.initAnalytics = async (v, c) => void seen.push(v, c)
    await startRenderer(h.deps)
    expect(seen[0]).toBe('unknown')
    expect(seen[1]).toMatchObject({ app_architecture: 'unknown', app_device_id_hash: null })
    expect(['linux', 'windows', 'macos']).toContain((seen[1] as { app_platform: string }).app_platform)
    expect(h.track.mock.calls[0][1]).toMatchObject({ has_hashed_device_id: false })
  })

  it('a load slower than the wait opens the window in the still-loading state and finishes start-up when it arrives', async () => {
    const slow = deferred<void>()
    const h = harness(() => slow.promise)
    await expect(startRenderer(h.deps)).resolves.toBe('mounted')
    expect(h.store.libraryStillLoading).toBe(true)
    expect(h.steps).toEqual(['version', 'context', 'analytics 1.26.22 linux', 'theme', 'app', 'load', 'locale null', 'messages', 'error-handler', 'mount', 'hand-over'])
    expect(h.steps).not.toContain('failure-notice')
    slow.resolve()
    await settle()
    expect(h.steps.slice(11)).toEqual(['loaded', 'locale sv', 'providers', 'index', 'update-check', 'track app_started'])
  })

  it('a failing step shows the failure notice, reports it and still hands over', async () => {
    const h = harness(async () => {}, {
      createApp: () => {
        throw new Error('no app')
      },
    })
    await expect(startRenderer(h.deps)).resolves.toBe('failed')
    expect(h.steps.slice(-2)).toEqual(['failure-notice', 'hand-over'])
    expect(h.report).toHaveBeenCalledWith('initialize_app', expect.any(Error), 'Failed to initialize app:')
  })

  it('without a reporter of its own, a failure is logged and goes to the page reports', async () => {
    const captured = vi.fn()
    configureGifStoreServices({ report: captured })
    try {
      const h = harness(async () => {}, {
        report: undefined,
        createApp: () => {
          throw new Error('no app')
        },
      })
      await startRenderer(h.deps)
      expect(console.error).toHaveBeenCalledWith('Failed to initialize app:', expect.any(Error))
      expect(captured).toHaveBeenCalledWith('initialize_app', expect.any(Error))
    } finally {
      configureGifStoreServices()
    }
  })

  it('background failures are logged and reported under their own sources', async () => {
    const h = harness(async () => {})
    h.store.indexUnindexedFiles = () => Promise.reject('index boom')
    h.store.runStartupUpdateCheck = () => Promise.reject('update boom')
    await startRenderer(h.deps)
    await settle()
    expect(h.report.mock.calls).toEqual([
      ['startup_index_unindexed', 'index boom', 'Failed to index unindexed files on startup:'],
      ['startup_update_check', 'update boom', 'Failed to run startup update check:'],
    ])
    expect(h.steps).toContain('mount')
  })

  it('the failure notice replaces the page', () => {
    document.body.innerHTML = '<div id="app"><b>old</b></div>'
    showStartupFailure(document)
    expect(document.getElementById('app')?.textContent).toBe('Failed to start Loop Keep.Check DevTools console for details.')
    expect(document.querySelector('.lk-startup-failure-hint')).not.toBeNull()
  })
})
