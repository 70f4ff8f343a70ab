import { afterEach, describe, expect, it, vi } from 'vitest'
import type { AnalyticsContext } from '@/api'
import {
  type AnalyticsClient,
  captureRendererError,
  clientSettings,
  countBucket,
  duplicateManagementEnabled,
  giphyFeatureFlags,
  initAnalytics,
  isAnalyticsEnabled,
  maskRecordedAttribute,
  rendererException,
  resultProperties,
  trackEvent,
} from './index'
import { BUILD_TOKEN } from './config'

// The client library must not even be fetched in a build without a token.
const clientModule = vi.hoisted(() => ({ imported: 0 }))
vi.mock('posthog-js/full/no-external', () => {
  clientModule.imported++
  return { default: {} }
})

const CONTEXT: AnalyticsContext = { app_platform: 'linux', app_architecture: 'x86_64', app_device_id_hash: 'ab'.repeat(32) }
const TOKEN = 'phc_' + 'a1'.repeat(21) + 'b'

/** A stand-in for the client library that records every call. */
function fakeClient(flags: Record<string, unknown> = {}) {
  const calls: [string, ...unknown[]][] = []
  let onFlags: (() => void) | null = null
  const client: AnalyticsClient = {
    init: (...a) => void calls.push(['init', ...a]),
    identify: (...a) => void calls.push(['identify', ...a]),
    register: (...a) => void calls.push(['register', ...a]),
    capture: (...a) => void calls.push(['capture', ...a]),
    captureException: (...a) => void calls.push(['captureException', ...a]),
    captureLog: (...a) => void calls.push(['captureLog', ...a]),
    isFeatureEnabled: (flag) => flags[flag],
    onFeatureFlags: (cb) => {
      onFlags = cb
      return () => (onFlags = null)
    },
  }
  return {
    client,
    calls,
    of: (name: string) => calls.filter((c) => c[0] === name).map((c) => c.slice(1)),
    setFlags(next: Record<string, unknown>) {
      flags = next
      onFlags?.()
    },
    subscribed: () => onFlags !== null,
  }
}

async function startWith(fake: ReturnType<typeof fakeClient>, context = CONTEXT, extra: Parameters<typeof initAnalytics>[2] = {}) {
  const loadClient = vi.fn(async () => fake.client)
  await initAnalytics('1.26.22', context, { token: TOKEN, loadClient, ...extra })
  return loadClient
}

const flagsNow = () => ({ ...giphyFeatureFlags.value, duplicates: duplicateManagementEnabled.value })
const ALL_TRUE = { integrationEnabled: true, trendingEnabled: true, stickersEnabled: true, duplicates: true }

afterEach(async () => {
  vi.restoreAllMocks()
  // Back to off for the next test.
  await initAnalytics('x', CONTEXT, { token: '' })
})

describe('off', () => {
  it.skipIf(BUILD_TOKEN !== '')('a build without a token loads no client, sends nothing and keeps every flag true', async () => {
    const fake = fakeClient({ 'giphy-integration-enabled': false })
    await initAnalytics('1.26.22', CONTEXT)
    expect(clientModule.imported).toBe(0)
    expect(isAnalyticsEnabled()).toBe(false)
    trackEvent('app_started', { gif_count: 3 })
    captureRendererError('store_save_snapshot', 'Failed to write file: /home/me/lib.json')
    expect(fake.calls).toEqual([])
    expect(flagsNow()).toEqual(ALL_TRUE)
  })

  it('a token of blanks is no token', async () => {
    const loadClient = vi.fn()
    await initAnalytics('1.26.22', CONTEXT, { token: '  \n', loadClient })
    expect(loadClient).not.toHaveBeenCalled()
  })

  it.each([
    ['the client cannot be loaded', (f: ReturnType<typeof fakeClient>) => ({ loadClient: () => Promise.reject(new Error('offline')), f })],
    ['the client fails to start', (f: ReturnType<typeof fakeClient>) => {
      f.client.init = () => {
        throw new Error('bad token')
      }
      return { loadClient: async () => f.client, f }
    }],
    ['identifying fails', (f: ReturnType<typeof fakeClient>) => {
      f.client.identify = () => {
        throw new Error('storage full')
      }
      return { loadClient: async () => f.client, f }
    }],
  ])('when %s, analytics stays off with default flags', async (_case, arrange) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fake = fakeClient({ 'giphy-trending-enabled': false })
    const { loadClient } = arrange(fake)
    await initAnalytics('1.26.22', CONTEXT, { token: TOKEN, loadClient })
    expect(isAnalyticsEnabled()).toBe(false)
    trackEvent('folder_added', { folder_count: 1, source: 'dialog' })
    expect(fake.of('capture')).toEqual([])
    expect(flagsNow()).toEqual(ALL_TRUE)
  })
})

describe('on', () => {
  it('starts the client with the token and settings, identifies by the device-id hash and registers the super properties', async () => {
    const fake = fakeClient()
    await startWith(fake)
    expect(isAnalyticsEnabled()).toBe(true)
    const [token, settings] = fake.of('init')[0] as [string, Record<string, unknown>]
    expect(token).toBe(TOKEN)
    expect(settings).toMatchObject({
      defaults: '2026-01-30',
      persistence: 'localStorage',
      person_profiles: 'identified_only',
      autocapture: false,
      capture_pageview: true,
      capture_pageleave: false,
      capture_exceptions: false,
      disable_surveys: true,
      advanced_disable_toolbar_metrics: true,
      disable_external_dependency_loading: true,
      disable_session_recording: true,
    })
    expect(settings).not.toHaveProperty('api_host')
    expect(settings).not.toHaveProperty('session_recording')
    expect(fake.of('identify')).toEqual([['ab'.repeat(32)]])
    expect(fake.of('register')).toEqual([
      [{ app_platform: 'linux', app_architecture: 'x86_64', app_version: '1.26.22', app_environment: 'production', app_device_id_hash: 'ab'.repeat(32) }],
    ])
  })

  it('without a device-id hash nobody is identified and the hash property is null', async () => {
    const fake = fakeClient()
    await startWith(fake, { ...CONTEXT, app_device_id_hash: null })
    expect(fake.of('identify')).toEqual([])
    expect((fake.of('register')[0][0] as Record<string, unknown>).app_device_id_hash).toBeNull()
  })

  it('an endpoint and session recording come from the settings; recording masks every text and input', () => {
    const settings = clientSettings('https://relay.example', true)
    expect(settings.api_host).toBe('https://relay.example')
    expect(settings.disable_session_recording).toBe(false)
    expect(settings.enable_recording_console_log).toBe(false)
    expect(settings.session_recording).toMatchObject({ maskAllInputs: true, maskTextSelector: '*', blockSelector: '.ph-no-capture' })
  })

  it.each([
    ['title', 'party.gif', '*********'],
    ['aria-label', 'Copy cat.gif', '************'],
    ['value', 'my-key', '******'],
    ['src', 'asset://localhost/%2Fhome%2Fme%2Fa.gif', '*'.repeat(38)],
    ['src', '/assets/logo.svg', '/assets/logo.svg'],
    ['class', 'lk-nav-item active', 'lk-nav-item active'],
  ])('recording masks the attribute %s="%s" as "%s"', (name, value, masked) => {
    expect(maskRecordedAttribute(name, value)).toBe(masked)
  })

  it('the flags follow the client: a truth value is taken, anything else stays true, and notices re-read them', async () => {
    const fake = fakeClient({ 'giphy-integration-enabled': false, 'giphy-trending-enabled': 'variant-b', 'duplicate-management-enabled': false })
    await startWith(fake)
    expect(flagsNow()).toEqual({ integrationEnabled: false, trendingEnabled: true, stickersEnabled: true, duplicates: false })
    fake.setFlags({ 'giphy-stickers-enabled': false })
    expect(flagsNow()).toEqual({ integrationEnabled: true, trendingEnabled: true, stickersEnabled: false, duplicates: true })
    // Starting again drops the old subscription and the old values.
    await initAnalytics('x', CONTEXT, { token: '' })
    expect(fake.subscribed()).toBe(false)
    expect(flagsNow()).toEqual(ALL_TRUE)
  })

  it('the client is loaded once and reused', async () => {
    const fake = fakeClient()
    const loadClient = vi.fn(async () => fake.client)
    await initAnalytics('1', CONTEXT, { token: TOKEN, loadClient })
    await initAnalytics('1', CONTEXT, { token: TOKEN, loadClient })
    expect(loadClient).toHaveBeenCalledTimes(1)
  })

  it('events leave out missing values and anything that is not a plain value', async () => {
    const fake = fakeClient()
    await startWith(fake)
    trackEvent('gif_copied', {
      source: 'library',
      batch_size: 1,
      usage_count: undefined,
      has_tags: true,
      is_sticker: null,
      item: { file_path: '/home/me/cat.gif' },
      tags: ['cat'],
      ratio: Number.NaN,
    })
    expect(fake.of('capture')).toEqual([['gif_copied', { source: 'library', batch_size: 1, has_tags: true, is_sticker: null }]])
  })
})

describe('error reports', () => {
  const SECRET = 'Failed to write file: /home/me/Secret Folder/clip.gif'

  it('a plain text error is reported by name "Error" and its length; its text goes nowhere', async () => {
    const fake = fakeClient()
    await startWith(fake)
    captureRendererError('store_save_snapshot', SECRET, { mode: 'search' })
    const props = { source: 'store_save_snapshot', error_name: 'Error', has_stack: true, message_length: SECRET.length, mode: 'search' }
    expect(fake.of('capture')).toEqual([['renderer_error_captured', props]])
    const [exception, exceptionProps] = fake.of('captureException')[0] as [Error, unknown]
    expect(exception.message).toBe('Renderer error: store_save_snapshot')
    expect(exceptionProps).toEqual(props)
    expect(fake.of('captureLog')).toEqual([[{ body: 'renderer.store_save_snapshot', level: 'error', attributes: props }]])
    const sent = JSON.stringify(fake.calls, (_k, v) => (v instanceof Error ? { name: v.name, message: v.message, stack: v.stack } : v))
    expect(sent).not.toContain('Secret Folder')
    expect(sent).not.toContain('Failed to write file')
  })

  it.each([
    ['a trace that starts with the message over two lines', `TypeError: ${SECRET}\nsecond line\n    at save (app.js:1:2)\n    at run (app.js:3:4)`],
    ['a trace of frames only', 'save@loopkeep://localhost/assets/main.js:1:2\nrun@loopkeep://localhost/assets/main.js:3:4'],
  ])('the exception keeps the caught name and frames, never the message: %s', (_case, stack) => {
    const caught = new TypeError(`${SECRET}\nsecond line`)
    caught.stack = stack
    const exception = rendererException('window_error', caught)
    expect(exception.name).toBe('TypeError')
    const lines = exception.stack!.split('\n')
    expect(lines[0]).toBe('TypeError: Renderer error: window_error')
    expect(lines.slice(1).every((l) => /save|run/.test(l))).toBe(true)
    expect(lines).toHaveLength(3)
    expect(exception.stack).not.toContain('Secret')
  })
})

describe('properties', () => {
  it.each([
    [0, '0'],
    [1, '1'],
    [2, '2_5'],
    [5, '2_5'],
    [6, '6_20'],
    [20, '6_20'],
    [21, '21_100'],
    [100, '21_100'],
    [101, '101_plus'],
    [-3, '0'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
    [2.5, '2_5'],
  ])('countBucket(%s) is "%s"', (count, bucket) => {
    expect(countBucket(count)).toBe(bucket)
  })

  it('result properties of a count', () => {
    expect(resultProperties(0)).toEqual({ result_count: 0, result_count_bucket: '0', zero_results: true })
    expect(resultProperties(37)).toEqual({ result_count: 37, result_count_bucket: '21_100', zero_results: false })
  })
})
