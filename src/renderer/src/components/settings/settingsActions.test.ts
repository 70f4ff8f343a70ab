// The settings' action flows against a faked command layer: what each one
// invokes, the notification it raises (type, title, message, duration), the
// status it leaves, and that its busy flag is always cleared.
import { type Mock, afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setUiLocale, translate, uiCatalogs } from '@/i18n'
import type { NotificationInput } from '@/notifications/service'
import { useUpdatesStore } from '@/stores/updates'
import { type FakeBackend, fakeBackend } from '@/testing/fakeBackend'
import { LINGER_MS, type SettingsActionDeps, type SettingsActionStore, createSettingsActions } from './settingsActions'

let be: FakeBackend
let notes: NotificationInput[]
let track: Mock<SettingsActionDeps['track']>
let report: Mock<NonNullable<SettingsActionDeps['report']>>

function fakeStore(over: { isIndexing?: boolean } = {}) {
  return {
    isIndexing: over.isIndexing ?? false,
    loadSnapshot: vi.fn<() => Promise<void>>(async () => {}),
    reindexAllFolders: vi.fn<() => Promise<void>>(async () => {}),
    reindexDerivedData: vi.fn<SettingsActionStore['reindexDerivedData']>(async () => {}),
    hasLoaded: vi.fn(() => true),
    runLibraryCommand: vi.fn((c: () => Promise<unknown>) => c()) as Mock & SettingsActionStore['runLibraryCommand'],
    runLibraryReplacement: vi.fn((c: () => Promise<unknown>) => c()) as Mock & SettingsActionStore['runLibraryReplacement'],
  }
}

function setup(options: { automatic?: boolean; store?: ReturnType<typeof fakeStore>; save?: string | null; open?: unknown } = {}) {
  const store = options.store ?? fakeStore()
  const actions = createSettingsActions({
    store,
    updates: useUpdatesStore(),
    notify: (n) => void notes.push(n),
    t: (key, args) => translate(key, args ?? {}),
    automaticUpdates: () => options.automatic ?? false,
    track,
    report,
    now: () => new Date('2026-03-05T23:59:00Z'),
    saveDialog: vi.fn(async () => (options.save === undefined ? '/backups/lib.json' : options.save)),
    openDialog: vi.fn(async () => (options.open === undefined ? '/backups/lib.json' : options.open)) as never,
  })
  return { actions, store }
}

const note = (n: NotificationInput) => [n.type, n.title, n.message, n.duration]

/** The updates store as after a check that found `version`. */
function knowUpdate(version: string): void {
  useUpdatesStore().state = { kind: 'available', update: { version, releaseNotes: null } }
}

beforeEach(() => {
  setActivePinia(createPinia())
  notes = []
  track = vi.fn<SettingsActionDeps['track']>()
  report = vi.fn<NonNullable<SettingsActionDeps['report']>>()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  be?.restore()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('update check', () => {
  const found = { version: '2.1.0', releaseNotes: 'Faster grid' }
  it.each([
    {
      name: 'manual, update found',
      automatic: false,
      check: () => found,
      install: undefined,
      notes: [['info', 'Update Available', 'Version 2.1.0 is ready to install', 5000]],
      status: { kind: 'info', text: 'settings.updates.available' },
      available: '2.1.0',
      installs: 0,
    },
    {
      name: 'automatic, found and installed',
      automatic: true,
      check: () => found,
      install: () => null,
      notes: [
        ['info', 'Update Found', 'Version 2.1.0 will be installed automatically', 5000],
        ['success', 'Update Installed', 'The update was installed automatically. Restart the app to apply it.', 5000],
      ],
      status: { kind: 'success', text: 'settings.updates.installed' },
      available: '2.1.0',
      installs: 1,
    },
    {
      name: 'automatic, install fails',
      automatic: true,
      check: () => found,
      install: () => {
        throw 'Signature check failed'
      },
      notes: [
        ['info', 'Update Found', 'Version 2.1.0 will be installed automatically', 5000],
        ['error', 'Automatic Update Failed', 'Signature check failed', 5000],
      ],
      status: { kind: 'error', text: 'Signature check failed' },
      available: '2.1.0',
      installs: 1,
    },
    {
      name: 'no update',
      automatic: true,
      check: () => null,
      install: undefined,
      notes: [['success', 'Up to Date', 'You are running the latest version', 3000]],
      status: { kind: 'info', text: 'settings.updates.latestVersion' },
      available: null,
      installs: 0,
    },
    {
      name: 'check fails without a text',
      automatic: false,
      check: () => {
        throw ''
      },
      install: undefined,
      notes: [['error', 'Update Check Failed', 'Failed to check for updates', 5000]],
      status: { kind: 'error', text: 'settings.notifications.checkFailedMessage' },
      available: 'old',
      installs: 0,
    },
    {
      name: 'a build without an update address says so on the card, with no toast: it is no failed check',
      automatic: false,
      check: () => {
        throw new Error('Failed to create updater: Updater does not have any endpoints set.')
      },
      install: undefined,
      notes: [],
      status: { kind: 'info', text: 'settings.updates.notConfigured' },
      available: null,
      installs: 0,
    },
    {
      name: 'a service that does not answer is told in plain words, without its address',
      automatic: false,
      check: () => {
        throw 'Failed to check for updates: error sending request for url (https://updates.example/latest)'
      },
      install: undefined,
      notes: [['error', 'Update Check Failed', 'The update service did not answer. Check your internet connection and try again.', 5000]],
      status: { kind: 'error', text: 'settings.updates.progress.unreachable' },
      available: 'old',
      installs: 0,
    },
    {
      name: 'a check the user cancelled tells no notice',
      automatic: false,
      check: () => {
        throw 'Failed to check for updates: cancelled'
      },
      install: undefined,
      notes: [],
      status: { kind: 'info', text: 'settings.updates.progress.checkCancelled' },
      available: 'old',
      installs: 0,
    },
    {
      name: 'an automatic install the user cancelled tells no failure',
      automatic: true,
      check: () => found,
      install: () => {
        throw 'Failed to download and install update: cancelled'
      },
      notes: [['info', 'Update Found', 'Version 2.1.0 will be installed automatically', 5000]],
      status: { kind: 'info', text: 'settings.updates.progress.installCancelled' },
      available: '2.1.0',
      installs: 1,
    },
    {
      name: 'a package that stops coming is told in plain words',
      automatic: true,
      check: () => found,
      install: () => {
        throw 'Failed to download and install update: request or response body error for url (https://updates.example/p.deb)'
      },
      notes: [
        ['info', 'Update Found', 'Version 2.1.0 will be installed automatically', 5000],
        ['error', 'Automatic Update Failed', 'The update download stopped before it was complete. Check your internet connection and try again.', 5000],
      ],
      status: { kind: 'error', text: 'settings.updates.progress.stopped' },
      available: '2.1.0',
      installs: 1,
    },
    {
      name: 'any other failure keeps its own text',
      automatic: false,
      check: () => {
        throw new Error('Failed to check for updates: connection refused')
      },
      install: undefined,
      notes: [['error', 'Update Check Failed', 'Failed to check for updates: connection refused', 5000]],
      status: { kind: 'error', text: 'Failed to check for updates: connection refused' },
      available: 'old',
      installs: 0,
    },
  ])('$name', async (c) => {
    be = fakeBackend({ check_for_updates: c.check, ...(c.install ? { install_update: c.install } : {}) })
    const updates = useUpdatesStore()
    knowUpdate('old')
    const { actions } = setup({ automatic: c.automatic })
    await actions.checkForUpdates()
    expect(notes.map(note)).toEqual(c.notes)
    expect(actions.updateView.value.status).toMatchObject(c.status)
    expect(updates.updateAvailable).toBe(c.available)
    expect(be.callsOf('install_update')).toHaveLength(c.installs)
    expect(['checking', 'installing']).not.toContain(updates.state.kind)
  })

  it('a build without an update address is told in the user\'s language, by catalog texts alone', async () => {
    be = fakeBackend({
      check_for_updates: () => {
        throw new Error('Failed to create updater: Updater does not have any endpoints set.')
      },
    })
    setUiLocale('de')
    try {
      const { actions } = setup()
      await actions.checkForUpdates()
      const told = (uiCatalogs.de.settings as Record<string, Record<string, string>>).updates.notConfigured
      expect(notes).toEqual([])
      expect(translate(actions.updateView.value.status!.text)).toBe(told)
      // Opened again, the card still says so.
      actions.showKnownUpdate()
      expect(actions.updateView.value.status?.text).toBe('settings.updates.notConfigured')
    } finally {
      setUiLocale('en')
    }
  })

  it('a manual install offers a restart, which never installs the same update twice', async () => {
    be = fakeBackend({ check_for_updates: () => found, install_update: () => null, restart_app: () => null })
    const { actions } = setup()
    await actions.checkForUpdates()
    expect(actions.updateView.value.update).toEqual(found)
    await actions.installOrRestart()
    expect(notes.at(-1) && note(notes.at(-1)!)).toEqual(['success', 'Update Installed', 'The update will be applied when you restart the app', 5000])
    expect(useUpdatesStore().state.kind).toBe('installed')
    expect(actions.updateView.value.installKey).toBe('settings.updates.restartApp')
    await actions.installOrRestart()
    expect(be.names().filter((n) => n !== 'check_for_updates')).toEqual(['install_update', 'restart_app'])
  })

  it('install and restart failures are shown with their texts or the fallbacks', async () => {
    be = fakeBackend({
      install_update: () => {
        throw ''
      },
    })
    knowUpdate('2.1.0')
    const { actions } = setup()
    await actions.installOrRestart()
    expect(note(notes[0])).toEqual(['error', 'Update Installation Failed', 'Failed to install update', 5000])
    be.on('install_update', () => null)
    be.on('restart_app', () => {
      throw 'no program'
    })
    await actions.installOrRestart()
    await actions.installOrRestart()
    expect(note(notes.at(-1)!)).toEqual(['error', 'Restart Failed', 'no program', 5000])
    expect(actions.updateView.value.status).toEqual({ kind: 'error', text: 'no program' })
    // Still installed: the button restarts again.
    expect(actions.updateView.value.installKey).toBe('settings.updates.restartApp')
  })

  it('an update the store knows is shown on opening, without notes; outcomes told while closed are not', async () => {
    be = fakeBackend({ check_for_updates: () => ({ version: '3.0.0', releaseNotes: null }) })
    await useUpdatesStore().refreshUpdateAvailability()
    const { actions } = setup()
    actions.showKnownUpdate()
    expect(actions.updateView.value.update).toEqual({ version: '3.0.0', releaseNotes: null })
    expect(actions.updateView.value.status).toEqual({ kind: 'info', text: 'settings.updates.available', args: { version: '3.0.0' } })
    be.on('check_for_updates', () => null)
    await useUpdatesStore().refreshUpdateAvailability()
    actions.showKnownUpdate()
    expect(actions.updateView.value).toMatchObject({ status: null, update: null })
    expect(notes).toEqual([])
  })
})

describe('reindex', () => {
  it.each([
    { previews: true, stickers: false, runs: 'reindexAllFolders' },
    { previews: true, stickers: true, runs: 'reindexAllFolders' },
    { previews: false, stickers: true, runs: 'reindexDerivedData' },
  ] as const)('previews $previews, stickers $stickers: reload, then $runs only', async (c) => {
    be = fakeBackend()
    const { actions, store } = setup()
    actions.previewImages.value = c.previews
    actions.stickerSuggestions.value = c.stickers
    expect(actions.canReindex.value).toBe(true)
    actions.askReindex()
    expect(actions.reindexConfirmShown.value).toBe(true)
    await actions.confirmReindex()
    expect(store.loadSnapshot).toHaveBeenCalledTimes(1)
    expect(store.reindexAllFolders).toHaveBeenCalledTimes(c.runs === 'reindexAllFolders' ? 1 : 0)
    expect(store.reindexDerivedData.mock.calls).toEqual(
      c.runs === 'reindexDerivedData' ? [[{ previewImages: false, stickerSuggestions: true }]] : [],
    )
    expect(actions.reindexProgress.value).toBe('Reindex complete.')
    expect(notes).toEqual([])
  })

  it('with neither option ticked nothing can start', async () => {
    be = fakeBackend()
    const { actions, store } = setup()
    actions.previewImages.value = false
    expect(actions.canReindex.value).toBe(false)
    actions.askReindex()
    expect(actions.reindexConfirmShown.value).toBe(false)
    await actions.confirmReindex()
    expect(store.loadSnapshot).not.toHaveBeenCalled()
  })

  it.each([
    ['already indexing when confirmed', true, false],
    ['a pass started during the reload', false, true],
  ])('%s: says so instead of reporting a reindex that never ran', async (_name, before, during) => {
    be = fakeBackend()
    const store = fakeStore({ isIndexing: before })
    store.loadSnapshot.mockImplementation(async () => {
      if (during) store.isIndexing = true
    })
    const { actions } = setup({ store })
    await actions.confirmReindex()
    expect(store.reindexAllFolders).not.toHaveBeenCalled()
    expect(actions.reindexProgress.value).toBe('')
    expect(notes.map((n) => [n.type, n.title])).toEqual([['info', 'Indexing is already running']])
  })

  it('a failure clears the progress and shows its text, or the fallback', async () => {
    be = fakeBackend()
    const store = fakeStore()
    store.reindexAllFolders.mockRejectedValueOnce('Scanning cancelled').mockRejectedValueOnce(undefined)
    const { actions } = setup({ store })
    await actions.confirmReindex()
    expect(actions.reindexError.value).toBe('Scanning cancelled')
    await actions.confirmReindex()
    expect(actions.reindexProgress.value).toBe('')
    expect(actions.reindexError.value).toBe('Failed to reindex folders')
    expect(notes.map(note)).toEqual([
      ['error', 'Reindex Failed', 'Scanning cancelled', 5000],
      ['error', 'Reindex Failed', 'Failed to reindex folders', 5000],
    ])
  })

  it('the status bar lingers 5 s after a sticker-only rebuild, cut short when indexing starts again', () => {
    vi.useFakeTimers()
    be = fakeBackend()
    const { actions } = setup()
    actions.indexingChanged(false, true)
    expect(actions.lingering.value).toBe(false) // previews ticked: no linger
    actions.previewImages.value = false
    actions.stickerSuggestions.value = true
    actions.indexingChanged(false, true)
    expect(actions.lingering.value).toBe(true)
    vi.advanceTimersByTime(LINGER_MS - 1)
    expect(actions.lingering.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(actions.lingering.value).toBe(false)
    actions.indexingChanged(false, true)
    actions.indexingChanged(true, false)
    expect(actions.lingering.value).toBe(false)
    vi.advanceTimersByTime(LINGER_MS)
    expect(actions.lingering.value).toBe(false)
  })
})

describe('export', () => {
  it('proposes the UTC-dated name with a JSON filter, writes, and reports success', async () => {
    be = fakeBackend({ export_library: () => null })
    const { actions } = setup()
    await actions.exportLibrary()
    expect(actions.exporting.value).toBe(false)
    expect(be.callsOf('export_library')).toEqual([{ name: 'export_library', args: { filePath: '/backups/lib.json' } }])
    expect(notes.map(note)).toEqual([['success', 'Export Successful', 'Your library has been exported successfully', 3000]])
    expect(track).toHaveBeenCalledWith('library_export_completed', { source: 'settings' })
  })

  it('passes the dialog the default name, filter and title', async () => {
    be = fakeBackend({ export_library: () => null })
    const saveDialog = vi.fn(async () => null)
    const actions = createSettingsActions({
      store: fakeStore(),
      updates: useUpdatesStore(),
      notify: (n) => void notes.push(n),
      t: (k) => translate(k),
      automaticUpdates: () => false,
      track,
      report,
      now: () => new Date('2026-03-05T23:59:00Z'),
      saveDialog,
    })
    await actions.exportLibrary()
    expect(saveDialog).toHaveBeenCalledWith({
      defaultPath: 'gif-library-backup-2026-03-05.json',
      filters: [{ name: 'JSON', extensions: ['json'] }],
      title: 'Export library',
    })
    // Cancelled: nothing shown, nothing written.
    expect(notes).toEqual([])
    expect(be.callsOf('export_library')).toEqual([])
  })

  it.each([
    ['Failed to write file: Permission denied (os error 13)', 'Failed to write file: Permission denied (os error 13)'],
    ['', 'Failed to export library'],
  ])('a failure %j is reported and shown as %j', async (text, shown) => {
    be = fakeBackend({
      export_library: () => {
        throw text
      },
    })
    const { actions } = setup()
    await actions.exportLibrary()
    expect(notes.map(note)).toEqual([['error', 'Export Failed', shown, 5000]])
    expect(report).toHaveBeenCalledWith('settings_export_library', text, 'Failed to export library:')
    expect(actions.exporting.value).toBe(false)
  })
})

describe('import', () => {
  const library = { gifs: [], indexed_folders: [] }
  it.each([
    ['merge', false, 'The imported data has been merged with your library'],
    ['replace', true, 'Your library has been replaced with the imported data'],
  ] as const)('%s: import in the write queue, reload, report', async (choice, replace, message) => {
    be = fakeBackend({ import_library: () => library })
    const { actions, store } = setup()
    await actions.chooseImportFile()
    expect(actions.importChoiceShown.value).toBe(true)
    expect(actions.importFile.value).toBe('/backups/lib.json')
    await actions.confirmImport(choice)
    expect(be.callsOf('import_library').map((c) => c.args)).toEqual([{ filePath: '/backups/lib.json', replace }])
    // Only a replacement passes while the library could not be loaded.
    expect(store.runLibraryCommand).toHaveBeenCalledTimes(replace ? 0 : 1)
    expect(store.runLibraryReplacement).toHaveBeenCalledTimes(replace ? 1 : 0)
    expect(store.loadSnapshot).toHaveBeenCalledTimes(1)
    expect(notes.map(note)).toEqual([['success', 'Import Successful', message, 3000]])
    expect(track).toHaveBeenCalledWith('library_import_completed', { mode: choice, source: 'settings' })
    expect(actions.importing.value).toBe(false)
    expect(actions.importFile.value).toBe(null)
  })

  it('names the folders the back end kept out', async () => {
    be = fakeBackend({ import_library: () => ({ ...library, dropped_folders: ['/', 'relative/gifs'] }) })
    const { actions } = setup()
    await actions.chooseImportFile()
    await actions.confirmImport('merge')
    expect(notes.map((n) => [n.type, n.title])).toEqual([
      ['success', 'Import Successful'],
      ['warning', '2 folders were not imported'],
    ])
    expect(notes[1].message).toContain('/, relative/gifs')
  })

  it.each([
    [null, false],
    [['/a.json', '/b.json'], false],
    [[], false],
    [['/a.json'], true],
  ])('the open dialog answering %j shows the choice: %s', async (answer, shown) => {
    be = fakeBackend()
    const { actions } = setup({ open: answer })
    await actions.chooseImportFile()
    expect(actions.importChoiceShown.value).toBe(shown)
    expect(notes).toEqual([])
  })

  it('cancelling the choice only hides it', async () => {
    be = fakeBackend()
    const { actions, store } = setup()
    await actions.chooseImportFile()
    actions.cancelImport()
    expect(actions.importChoiceShown.value).toBe(false)
    await actions.confirmImport('replace')
    expect(be.callsOf('import_library')).toEqual([])
    expect(store.loadSnapshot).not.toHaveBeenCalled()
  })

  it('dialog and import failures show their texts or the fallbacks', async () => {
    be = fakeBackend({
      import_library: () => {
        throw 'Invalid library file format: missing field `query`'
      },
    })
    const store = fakeStore()
    const failing = createSettingsActions({
      store,
      updates: useUpdatesStore(),
      notify: (n) => void notes.push(n),
      t: (k) => translate(k),
      automaticUpdates: () => false,
      track,
      report,
      openDialog: async () => {
        throw ''
      },
    })
    await failing.chooseImportFile()
    const { actions } = setup({ store })
    await actions.chooseImportFile()
    await actions.confirmImport('replace')
    expect(notes.map(note)).toEqual([
      ['error', 'Import Failed', 'Failed to select import file', 5000],
      ['error', 'Import Failed', 'Invalid library file format: missing field `query`', 5000],
    ])
    expect(store.loadSnapshot).not.toHaveBeenCalled()
    expect(report).toHaveBeenCalledWith('settings_import_library', 'Invalid library file format: missing field `query`', 'Failed to import library:')
    expect(actions.importing.value).toBe(false)
  })
})
