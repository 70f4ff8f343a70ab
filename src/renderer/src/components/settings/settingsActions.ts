// The settings' actions and their outcomes: the update check and install,
// the reindex, and the library's export and import. Each flow keeps its own
// busy state, always cleared at its end, and reports to the settings' own
// notification area. Everything outside (commands, dialogs, the store, the
// catalog) comes in through `SettingsActionDeps`, so the flows are tested
// with a faked command layer.
import { computed, ref } from 'vue'
import {
  type OpenDialogOptions,
  type SaveDialogOptions,
  call,
  errorText,
  openDialog,
  saveDialog,
} from '@/api'
import type { ImportChoice } from '@/components/dialogs/types'
import type { NotificationInput } from '@/notifications/service'
import { WRITE_REFUSED, reportFailure } from '@/stores/services'
import { defaultExportFileName } from './settingsModel'

/** What the flows need of the library store. */
export interface SettingsActionStore {
  readonly isIndexing: boolean
  updateAvailable: string | null
  loadSnapshot(): Promise<void>
  reindexAllFolders(): Promise<void>
  reindexDerivedData(options: { previewImages: boolean; stickerSuggestions: boolean }): Promise<void>
  /** Whether the library has loaded (only then is it written or exported). */
  hasLoaded(): boolean
  runLibraryCommand<T>(command: () => Promise<T>): Promise<T>
  /** The import that replaces the library, also while it could not be loaded. */
  runLibraryReplacement<T>(command: () => Promise<T>): Promise<T>
}

export interface SettingsActionDeps {
  store: SettingsActionStore
  notify(n: NotificationInput): void
  t(key: string, args?: Record<string, unknown>): string
  /** Whether the working copy's update mode is "Automatic" now. */
  automaticUpdates(): boolean
  track(event: string, properties?: Record<string, unknown>): void
  /** Logs a failure under its text and reports it with its source. */
  report?: typeof reportFailure
  now?(): Date
  saveDialog?(options: SaveDialogOptions): Promise<string | null>
  openDialog?(options: OpenDialogOptions): Promise<string | string[] | null>
  setTimer?(fn: () => void, ms: number): ReturnType<typeof setTimeout>
  clearTimer?(id: ReturnType<typeof setTimeout>): void
}

export type StatusKind = 'success' | 'info' | 'error'
export interface StatusMessage {
  kind: StatusKind
  /** A catalog key, or (for errors) the error's own text. */
  text: string
  args?: Record<string, unknown>
}

export interface FoundUpdate {
  version: string
  releaseNotes: string | null
}

export const LINGER_MS = 5000
const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }]

/** The failure's text, or the fallback when it has none. */
function failureText(error: unknown, fallback: string): string {
  const text = error === undefined || error === null ? '' : errorText(error).trim()
  return text || fallback
}

/** The updater's words for a build made without an update address. */
const NO_UPDATE_ADDRESS = 'Updater does not have any endpoints set.'

/** The title of a failed check, also the status of one the user cannot act on. */
const CHECK_FAILED = 'settings.notifications.updateCheckFailedTitle'

/**
 * A failed update check as a user reads it: the status line's text (a catalog
 * key or the error's own text) and the notification's message. A build made
 * without an update address says only, in the user's language, that the check
 * failed: the updater's English words about its configuration tell a user
 * nothing to do (they stay in the log).
 */
export function updateCheckFailure(error: unknown): { status: string; message?: string } {
  const text = failureText(error, 'Failed to check for updates')
  return text.includes(NO_UPDATE_ADDRESS) ? { status: CHECK_FAILED } : { status: text, message: text }
}

export function createSettingsActions(deps: SettingsActionDeps) {
  const { store, t } = deps
  const report = deps.report ?? reportFailure
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = deps.clearTimer ?? ((id) => clearTimeout(id))
  const now = deps.now ?? (() => new Date())
  const notify = (type: NotificationInput['type'], title: string, message: string | undefined, duration: number) =>
    deps.notify({ type, title, message, duration })

  // ---- updates ---------------------------------------------------------------------------
  const checking = ref(false)
  const installing = ref(false)
  const installed = ref(false)
  const update = ref<FoundUpdate | null>(null)
  const status = ref<StatusMessage | null>(null)

  /** On opening: an update the store already knows is shown as found. */
  function showKnownUpdate(): void {
    const version = store.updateAvailable
    if (!version) return
    update.value = { version, releaseNotes: null }
    status.value = { kind: 'info', text: 'settings.updates.available', args: { version } }
  }

  async function install(automatic: boolean): Promise<void> {
    installing.value = true
    try {
      await call('install_update')
      installed.value = true
      status.value = { kind: 'success', text: 'settings.updates.installed' }
      notify(
        'success',
        t('settings.notifications.updateInstalledTitle'),
        t(automatic ? 'settings.notifications.updateInstalledMessage' : 'settings.notifications.updateInstallReadyMessage'),
        5000,
      )
    } catch (error) {
      console.error(automatic ? 'Failed to install update automatically:' : 'Failed to install update:', error)
      const text = failureText(error, automatic ? 'Failed to install update automatically' : 'Failed to install update')
      status.value = { kind: 'error', text }
      notify(
        'error',
        t(automatic ? 'settings.notifications.automaticUpdateFailedTitle' : 'settings.notifications.updateInstallFailedTitle'),
        text,
        5000,
      )
    } finally {
      installing.value = false
    }
  }

  async function checkForUpdates(): Promise<void> {
    if (checking.value) return
    const automatic = deps.automaticUpdates()
    checking.value = true
    status.value = null
    update.value = null
    installed.value = false
    try {
      let reply
      try {
        reply = await call('check_for_updates')
      } catch (error) {
        console.error('Failed to check for updates:', error)
        const failure = updateCheckFailure(error)
        status.value = { kind: 'error', text: failure.status }
        notify('error', t(CHECK_FAILED), failure.message, 5000)
        return
      }
      if (!reply) {
        store.updateAvailable = null
        status.value = { kind: 'info', text: 'settings.updates.latestVersion' }
        notify('success', t('settings.notifications.upToDateTitle'), t('settings.notifications.upToDateMessage'), 3000)
        return
      }
      const version = reply.version
      store.updateAvailable = version
      update.value = { version, releaseNotes: reply.releaseNotes ?? null }
      if (automatic) {
        status.value = { kind: 'info', text: 'settings.updates.availableAuto', args: { version } }
        notify('info', t('settings.notifications.updateFoundTitle'), t('settings.notifications.updateFoundMessage', { version }), 5000)
        await install(true)
      } else {
        status.value = { kind: 'info', text: 'settings.updates.available', args: { version } }
        notify('info', t('settings.notifications.updateAvailableTitle'), t('settings.notifications.updateAvailableMessage', { version }), 5000)
      }
    } finally {
      checking.value = false
    }
  }

  /**
   * The update card's button: installs, or, once installed, restarts the
   * program (on every system, so the same update is never installed twice).
   */
  async function installOrRestart(): Promise<void> {
    if (installing.value || checking.value) return
    if (installed.value) {
      try {
        await call('restart_app')
      } catch (error) {
        console.error('Failed to restart app:', error)
        const text = failureText(error, 'Failed to restart app')
        status.value = { kind: 'error', text }
        notify('error', t('settings.notifications.restartFailedTitle'), text, 5000)
      }
      return
    }
    await install(false)
  }

  // ---- reindex ---------------------------------------------------------------------------
  const previewImages = ref(true)
  const stickerSuggestions = ref(false)
  const reindexProgress = ref('')
  const reindexError = ref('')
  const reindexConfirmShown = ref(false)
  const lingering = ref(false)
  let lingerTimer: ReturnType<typeof setTimeout> | undefined

  const canReindex = computed(() => !store.isIndexing && (previewImages.value || stickerSuggestions.value))
  const selectedReindexLabels = computed(() =>
    [
      previewImages.value && t('settings.general.previewImages'),
      stickerSuggestions.value && t('settings.general.stickerSuggestions'),
    ].filter((x): x is string => Boolean(x)),
  )

  function askReindex(): void {
    if (canReindex.value) reindexConfirmShown.value = true
  }

  function cancelReindex(): void {
    reindexConfirmShown.value = false
  }

  function alreadyRunning(): void {
    notify('info', 'Indexing is already running', 'Wait for the current pass to finish, then reindex again.', 4000)
  }

  async function confirmReindex(): Promise<void> {
    reindexConfirmShown.value = false
    const fullRescan = previewImages.value
    if (!fullRescan && !stickerSuggestions.value) return
    // The store's actions return quietly while a pass runs; that is no reindex.
    if (store.isIndexing) return alreadyRunning()
    reindexError.value = ''
    reindexProgress.value = t('settings.general.startingReindex')
    try {
      await store.loadSnapshot()
      // Checked again right before the call: the store sets its flag in the
      // same turn, so nothing can start in between.
      if (store.isIndexing) {
        reindexProgress.value = ''
        return alreadyRunning()
      }
      if (fullRescan) await store.reindexAllFolders()
      else await store.reindexDerivedData({ previewImages: false, stickerSuggestions: true })
      reindexProgress.value = t('settings.general.reindexComplete')
    } catch (error) {
      console.error('Failed to reindex:', error)
      reindexProgress.value = ''
      reindexError.value = failureText(error, 'Failed to reindex folders')
      notify(
        'error',
        t('settings.notifications.reindexFailedTitle'),
        failureText(error, t('settings.notifications.reindexFailedMessage')),
        5000,
      )
    }
  }

  function stopLinger(): void {
    if (lingerTimer !== undefined) clearTimer(lingerTimer)
    lingerTimer = undefined
    lingering.value = false
  }

  /** Follows the store's indexing flag: a sticker-only rebuild keeps the bar up a while after it ends. */
  function indexingChanged(indexing: boolean, wasIndexing: boolean): void {
    if (indexing) return stopLinger()
    if (!wasIndexing || previewImages.value || !stickerSuggestions.value) return
    stopLinger()
    lingering.value = true
    lingerTimer = setTimer(() => {
      lingerTimer = undefined
      lingering.value = false
    }, LINGER_MS)
  }

  // ---- export and import -----------------------------------------------------------------
  const exporting = ref(false)
  const importing = ref(false)
  const importFile = ref<string | null>(null)
  const importChoiceShown = ref(false)

  function exportRefused(): void {
    notify('error', t('settings.notifications.exportFailedTitle'), WRITE_REFUSED, 5000)
  }

  async function exportLibrary(): Promise<void> {
    if (exporting.value) return
    // A library that could not be loaded is not the user's: its export
    // would be a backup that holds nothing. Refused before a file is chosen.
    if (!store.hasLoaded()) return exportRefused()
    exporting.value = true
    try {
      const path = await (deps.saveDialog ?? saveDialog)({
        defaultPath: defaultExportFileName(now()),
        filters: JSON_FILTER,
        title: t('settings.general.exportLibrary'),
      })
      if (!path) return
      // After the saves asked for before it, so the file holds every change;
      // refused, as they are, should the library have failed to load since.
      await store.runLibraryCommand(() => call('export_library', { filePath: path }))
      deps.track('library_export_completed', { source: 'settings' })
      notify('success', t('settings.notifications.exportSuccessTitle'), t('settings.notifications.exportSuccessMessage'), 3000)
    } catch (error) {
      report('settings_export_library', error, 'Failed to export library:')
      notify(
        'error',
        t('settings.notifications.exportFailedTitle'),
        failureText(error, t('settings.notifications.exportFailedMessage')),
        5000,
      )
    } finally {
      exporting.value = false
    }
  }

  async function chooseImportFile(): Promise<void> {
    if (importing.value) return
    let chosen: string | string[] | null
    try {
      chosen = await (deps.openDialog ?? openDialog)({
        multiple: false,
        filters: JSON_FILTER,
        title: t('settings.general.importLibrary'),
      })
    } catch (error) {
      console.error('Failed to select import file:', error)
      notify(
        'error',
        t('settings.notifications.importFailedTitle'),
        failureText(error, t('settings.notifications.importFileSelectFailedMessage')),
        5000,
      )
      return
    }
    const path = Array.isArray(chosen) ? (chosen.length === 1 ? chosen[0] : null) : chosen
    if (typeof path !== 'string' || !path) return
    importFile.value = path
    importChoiceShown.value = true
  }

  function cancelImport(): void {
    importChoiceShown.value = false
    importFile.value = null
  }

  async function confirmImport(choice: ImportChoice): Promise<void> {
    importChoiceShown.value = false
    const path = importFile.value
    if (!path || importing.value) return
    importing.value = true
    const replace = choice === 'replace'
    try {
      // In the store's write queue: no save of the page may land between the
      // import and the reload that takes it in. A replacement is taken also
      // while the library could not be loaded (the back end keeps that file
      // beside); a merge into what is then not the user's library is not.
      const command = () => call('import_library', { filePath: path, replace })
      const reply = await (replace ? store.runLibraryReplacement(command) : store.runLibraryCommand(command))
      await store.loadSnapshot()
      deps.track('library_import_completed', { mode: choice, source: 'settings' })
      notify(
        'success',
        t('settings.notifications.importSuccessTitle'),
        t(replace ? 'settings.notifications.importReplaceMessage' : 'settings.notifications.importMergeMessage'),
        3000,
      )
      if (reply.kept_unreadable_file) {
        notify(
          'info',
          'The library file that could not be loaded was kept',
          `It is beside the new library, as ${reply.kept_unreadable_file}`,
          0,
        )
      }
      const dropped = reply.dropped_folders ?? []
      if (dropped.length > 0) {
        notify(
          'warning',
          dropped.length === 1 ? 'A folder was not imported' : `${dropped.length} folders were not imported`,
          `Only absolute folders below the disk's root can join the library: ${dropped.map((p) => (p === '' ? '(empty)' : p)).join(', ')}`,
          0,
        )
      }
    } catch (error) {
      report('settings_import_library', error, 'Failed to import library:')
      notify('error', t('settings.notifications.importFailedTitle'), failureText(error, 'Failed to import library'), 5000)
    } finally {
      importing.value = false
      importFile.value = null
    }
  }

  function dispose(): void {
    stopLinger()
  }

  return {
    // updates
    checking,
    installing,
    installed,
    update,
    status,
    showKnownUpdate,
    checkForUpdates,
    installOrRestart,
    // reindex
    previewImages,
    stickerSuggestions,
    reindexProgress,
    reindexError,
    reindexConfirmShown,
    lingering,
    canReindex,
    selectedReindexLabels,
    askReindex,
    cancelReindex,
    confirmReindex,
    indexingChanged,
    // export and import
    exporting,
    importing,
    importFile,
    importChoiceShown,
    exportLibrary,
    chooseImportFile,
    cancelImport,
    confirmImport,
    dispose,
  }
}

export type SettingsActions = ReturnType<typeof createSettingsActions>
