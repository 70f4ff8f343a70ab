// The data card's flows: the library's export to a file of the user's
// choice, and its import from one, merged into the library or replacing it.
import { ref } from 'vue'
import { call, openDialog, saveDialog } from '@/api'
import { countKey } from '@/i18n'
import { errorMessage } from '@/i18n/backendText'
import type { ImportChoice } from '@/components/dialogs/types'
import { WRITE_REFUSED } from '@/stores/services'
import { defaultExportFileName } from './settingsModel'
import type { SettingsFlow } from './settingsFlow'

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }]

export function createLibraryTransferActions(flow: SettingsFlow) {
  const { store, t, notify, report, now, deps } = flow
  const exporting = ref(false)
  const importing = ref(false)
  const importFile = ref<string | null>(null)
  const importChoiceShown = ref(false)

  function exportRefused(): void {
    notify('error', t('settings.notifications.exportFailedTitle'), errorMessage(WRITE_REFUSED), 5000)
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
        errorMessage(error, t('settings.notifications.exportFailedMessage')),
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
        errorMessage(error, t('settings.notifications.importFileSelectFailedMessage')),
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
          t('settings.notifications.keptFileTitle'),
          t('settings.notifications.keptFileMessage', { name: reply.kept_unreadable_file }),
          0,
        )
      }
      const dropped = reply.dropped_folders ?? []
      if (dropped.length > 0) {
        notify(
          'warning',
          t(countKey('settings.notifications.droppedFoldersTitle', dropped.length), { count: dropped.length }),
          t('settings.notifications.droppedFoldersMessage', {
            name: dropped.map((p) => (p === '' ? t('settings.notifications.emptyPath') : p)).join(', '),
          }),
          0,
        )
      }
    } catch (error) {
      report('settings_import_library', error, 'Failed to import library:')
      notify('error', t('settings.notifications.importFailedTitle'), errorMessage(error, t('settings.notifications.importFailedMessage')), 5000)
    } finally {
      importing.value = false
      importFile.value = null
    }
  }

  return { exporting, importing, importFile, importChoiceShown, exportLibrary, chooseImportFile, cancelImport, confirmImport }
}
