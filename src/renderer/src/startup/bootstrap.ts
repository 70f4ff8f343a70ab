// The main window's start-up, from the page's first script to the hand-over
// from the splash window. Every step's outside help comes in `StartupDeps`
// so the order and the failure paths can be tested without a shell.
//
// The library gets 10 s before the window is shown; a load that takes longer
// is not a failure: the window opens with a "still loading" library view and
// the load goes on (nothing is saved until it has ended).
import type { AnalyticsContext } from '@/api'
import { countBucket } from '@/analytics'
import { detectPlatform } from '@/lib/platform'
import { withTimeout } from '@/lib/timeout'
import { mark } from '@/lib/marks'
import { reportFailure } from '@/stores/services'

export const LOAD_WAIT_MS = 10000

/** The slice of the library store that start-up drives. */
export interface StartupStore {
  loadSnapshot(): Promise<void>
  indexUnindexedFiles(): Promise<void>
  runStartupUpdateCheck(): Promise<void>
  /** Asks the back end which external providers are set up (GIPHY's key). */
  refreshExternalProviderStatus(): Promise<void>
  /** Brings the launch-at-login entry in line with the stored setting. */
  applyLaunchAtStartup?(): Promise<unknown>
  libraryStillLoading: boolean
  readonly appSettings: { language: string | null }
  readonly indexedFolders: readonly unknown[]
  readonly gifs: readonly unknown[]
  readonly autoplayEnabled: boolean
  readonly viewMode: string
  readonly sortOption: string
}

export interface StartupDeps<A> {
  getVersion(): Promise<string>
  getAnalyticsContext(): Promise<AnalyticsContext>
  initAnalytics(version: string, context: AnalyticsContext): Promise<void>
  applySavedTheme(): void
  /** The application with its store container and directives, and the library store. */
  createApp(): { app: A; store: StartupStore }
  setUiLocale(language: string | null): void
  installMessages(app: A): void
  installErrorHandler(app: A): void
  mount(app: A): void
  showFailureNotice(): void
  handOver(): Promise<void>
  /** Logs a failure under its text and reports it with its source. */
  report?: typeof reportFailure
  track(event: string, properties: Record<string, unknown>): void
  loadWaitMs?: number
}

/** The context used when the back end cannot give one. */
export function fallbackAnalyticsContext(): AnalyticsContext {
  return { app_platform: detectPlatform(), app_architecture: 'unknown', app_device_id_hash: null }
}

export type StartupOutcome = 'mounted' | 'failed'

export async function startRenderer<A>(deps: StartupDeps<A>): Promise<StartupOutcome> {
  console.log('[Startup] Initializing Loop Keep renderer...')
  mark('start:script')
  const report = deps.report ?? reportFailure
  let outcome: StartupOutcome
  try {
    const version = await deps.getVersion().catch(() => 'unknown')
    const context = await deps.getAnalyticsContext().catch(() => fallbackAnalyticsContext())
    await deps.initAnalytics(version, context)
    deps.applySavedTheme()
    const { app, store } = deps.createApp()

    const load = store.loadSnapshot()
    let loadedInTime = true
    try {
      await withTimeout(load, deps.loadWaitMs ?? LOAD_WAIT_MS, 'loadSnapshot')
    } catch (error) {
      loadedInTime = false
      store.libraryStillLoading = true
      console.warn('The library is still loading; the window opens now and shows it when it arrives:', error)
    }
    mark('start:library')
    deps.setUiLocale(store.appSettings.language)
    deps.installMessages(app)

    const afterLoad = () => {
      void store.refreshExternalProviderStatus()
      store.indexUnindexedFiles().catch((error) => {
        report('startup_index_unindexed', error, 'Failed to index unindexed files on startup:')
      })
      store.runStartupUpdateCheck().catch((error) => {
        report('startup_update_check', error, 'Failed to run startup update check:')
      })
      store.applyLaunchAtStartup?.().catch((error) => {
        console.error('Failed to apply launch at startup:', error)
      })
    }
    const recordStart = () =>
      deps.track('app_started', {
        indexed_folder_count: store.indexedFolders.length,
        gif_count: store.gifs.length,
        gif_count_bucket: countBucket(store.gifs.length),
        autoplay_enabled: store.autoplayEnabled,
        view_mode: store.viewMode,
        sort_option: store.sortOption,
        has_hashed_device_id: Boolean(context.app_device_id_hash),
      })

    if (loadedInTime) afterLoad()
    deps.installErrorHandler(app)
    deps.mount(app)
    mark('start:mounted')
    if (loadedInTime) {
      recordStart()
    } else {
      void load.then(() => {
        deps.setUiLocale(store.appSettings.language)
        afterLoad()
        recordStart()
      })
    }
    outcome = 'mounted'
  } catch (error) {
    report('initialize_app', error, 'Failed to initialize app:')
    deps.showFailureNotice()
    outcome = 'failed'
  }
  await deps.handOver()
  return outcome
}

/** Replaces the page's content with the small notice of a start-up that failed. */
export function showStartupFailure(doc: Document = document): void {
  const app = doc.getElementById('app')
  if (!app) return
  const box = doc.createElement('div')
  box.className = 'lk-startup-failure'
  const line = doc.createElement('div')
  line.textContent = 'Failed to start Loop Keep.'
  const hint = doc.createElement('div')
  hint.className = 'lk-startup-failure-hint'
  hint.textContent = 'Check DevTools console for details.'
  box.append(line, hint)
  app.replaceChildren(box)
}
