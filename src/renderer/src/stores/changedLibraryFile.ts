// The library file changed by another program since it was loaded or
// saved: the back end refuses the write, and from then on every write is
// held back until the user chooses to keep this library over the file (the
// other kept beside) or to load the file; a window closing meanwhile keeps
// this library beside the file.
import { ref } from 'vue'
import { call, type GifLibrarySnapshot } from '@/api'
import { translate } from '@/i18n'
import { LIBRARY_FILE_CHANGED, LibraryFileChangedRefusal } from './services'

export interface ChangedFileDeps {
  /** Runs a write in the library's write queue. */
  run: <T>(write: () => Promise<T>) => Promise<T>
  /** The arguments of a save of the whole library as it stands now (null: nothing loaded). */
  saveArguments: () => { snapshot: GifLibrarySnapshot } | null
}

export function changedLibraryFile(deps: ChangedFileDeps) {
  /** Writes are held back until the user chooses. */
  const changed = ref(false)

  function heldBack(): LibraryFileChangedRefusal {
    return new LibraryFileChangedRefusal(translate('libraryFile.notSaved'))
  }

  /** A write's failure as it is passed on: the back end's refusal over a changed file starts holding writes back. */
  function passedOn(error: unknown): unknown {
    if (error !== LIBRARY_FILE_CHANGED) return error
    changed.value = true
    return heldBack()
  }

  /**
   * The user's choice: this library is saved in the file's place and the
   * other file kept beside. Resolves with where it was kept (null: it had
   * not changed after all); rejects with the back end's text, the writes
   * still held back.
   */
  function keepOver(): Promise<string | null> {
    return deps.run(async () => {
      const args = deps.saveArguments()
      if (!args) return null
      const kept = await call('save_snapshot_over_changed_file', args)
      changed.value = false
      return kept
    })
  }

  /** The close's save meanwhile: this library written beside the file, which stays as it is; resolves with the new file's path. */
  function keepBeside(): Promise<string | null> {
    return deps.run(async () => {
      const args = deps.saveArguments()
      return args ? call('keep_snapshot_beside', args) : null
    })
  }

  return { changed, heldBack, passedOn, keepOver, keepBeside }
}
