// A load of the library, made ready before the library store puts it in
// place: the reply's items converted, the first sorted list with its search
// texts and the sidebar's counts made, all in slices of one Slicer so the
// page keeps its frames, and the settings asked for (the library reply
// leaves the GIPHY key out), each step marked on the page's timeline. The
// notice of a load that failed is here too.
import { type AppSettings, call } from '@/api'
import { translate } from '@/i18n'
import { backendText } from '@/i18n/backendText'
import { mark } from '@/lib/marks'
import { type PreparedLibrary, prepareLibraryInSlices } from '@/library/query'
import { Slicer } from '@/library/slices'
import { type LoadedLibrary, fromLoadedSnapshotInSlices } from '@/library/snapshot'
import { tallyInSlices } from '@/library/tally'
import { storeServices as services } from './services'

export interface ReadyLoad {
  loaded: LoadedLibrary
  prepared: PreparedLibrary
  /** The settings as the back end holds them, or what the reply held (or nothing) when it could not say. */
  settings: Partial<AppSettings> | undefined
}

/** The `load_snapshot` reply made ready to put in place (see above). */
export async function readyLoad(reply: unknown): Promise<ReadyLoad> {
  mark('load:parsed')
  // Asked for now, the load being over on the back end, and taken once the
  // library is ready: its way there and back, which a large library's load
  // makes long, runs beside the work below instead of after it.
  const askedSettings = call('get_app_settings').then(
    (held) => ({ held }),
    () => null,
  )
  const loaded = await fromLoadedSnapshotInSlices(reply as Parameters<typeof fromLoadedSnapshotInSlices>[0])
  mark('load:converted')
  const slicer = new Slicer()
  const prepared = await prepareLibraryInSlices(loaded.snapshot.gifs, loaded.snapshot.sort_preference, slicer)
  mark('load:prepared')
  // The sidebar's counts too, so that the first draw of the library makes none.
  await tallyInSlices(loaded.snapshot.gifs, slicer, prepared.items === loaded.snapshot.gifs ? prepared.keys : undefined)
  mark('load:tallied')
  // Taken before anything is put in place, so that the page changes (and a
  // large library's screen is drawn) once, not twice. On a failure what the
  // library reply held, or the defaults, stay.
  const asked = await askedSettings
  const settings = asked ? asked.held : loaded.settings
  mark('load:settings')
  return { loaded, prepared, settings }
}

/**
 * The notice of a load that failed. It stays until a load succeeds, but can
 * be closed: it lies over the toolbar's end, where the menu to the settings
 * (and their import, the way out) is. The library view keeps saying the
 * library is not loaded.
 */
export function loadFailureNotice() {
  let shown: number | undefined
  const dismiss = () => {
    if (shown !== undefined) services().dismiss(shown)
    shown = undefined
  }
  return {
    show(text: string): void {
      dismiss()
      shown = services().notify({
        type: 'error',
        title: translate('notifications.loadFailed.title'),
        message: translate('notifications.loadFailed.message', { error: backendText(text) }),
        duration: 0,
        dismissible: true,
      })
    },
    dismiss,
  }
}
