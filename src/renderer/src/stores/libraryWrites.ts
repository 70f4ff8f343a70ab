// Every write of the stored library, in one queue (`LibraryWriteQueue`):
// whole saves coalesce (one in flight, at most one waiting, sending the
// latest state) and the commands that write the stored library on the back
// end run between them, never beside them. A write is refused until a load
// has succeeded, and held back while another program's change of the file
// waits for the user's choice (`changedLibraryFile`).
import { call } from '@/api'
import type { saveArguments } from '@/library/snapshot'
import { LibraryWriteQueue } from '@/library/writeQueue'
import { changedLibraryFile } from './changedLibraryFile'
import { WRITE_REFUSED, reportFailure } from './services'
import { StoredChanges } from './storedChanges'

export interface LibraryWritesDeps {
  /** Whether there is a library to save at all. */
  hasSnapshot: () => boolean
  /** Whether a load has succeeded and none failed since. */
  loaded: () => boolean
  /** The arguments of a save of the whole library as it stands now (null: nothing loaded). */
  saveArguments: () => ReturnType<typeof saveArguments> | null
}

export function libraryWrites(deps: LibraryWritesDeps) {
  const stored = new StoredChanges()

  // Nothing is written before a load has succeeded, nor after a load that
  // failed: the stored file is then either not read yet or one that could
  // not be read.
  function refuseWritesUntilLoaded(): void {
    if (!deps.loaded()) throw WRITE_REFUSED
    if (libraryFileChanged.value) throw heldBack()
  }

  async function saveOnce(): Promise<void> {
    if (!deps.hasSnapshot()) return
    refuseWritesUntilLoaded()
    const sending = stored.now
    const args = deps.saveArguments()
    if (!args) return
    try {
      await call('save_snapshot', args)
      stored.hold(sending)
    } catch (error) {
      stored.forget()
      const failure = passedOn(error)
      reportFailure('store_save_snapshot', failure, 'Failed to save snapshot:')
      throw failure
    }
  }

  const writes = new LibraryWriteQueue(saveOnce)
  // Another program changed the library file: writes are held back until the user chooses.
  const changedFile = changedLibraryFile({ run: (write) => writes.run(() => (stored.forget(), write())), saveArguments: deps.saveArguments })
  const { heldBack, passedOn } = changedFile
  const libraryFileChanged = changedFile.changed

  /** Saves the whole library (after every write asked for before). */
  function saveSnapshot(): Promise<void> {
    return writes.save()
  }

  /**
   * Runs a command that writes the stored library on the back end (import,
   * sticker marks, …) in the write queue: after the writes asked for before
   * it, with nothing else beside it. Refused while the library could not be
   * loaded. Screens use this for such commands outside the store's actions.
   */
  function runLibraryCommand<T>(command: () => Promise<T>): Promise<T> {
    return writes.run(async () => {
      refuseWritesUntilLoaded()
      stored.forget()
      try {
        return await command()
      } catch (error) {
        throw passedOn(error)
      }
    })
  }

  /**
   * Runs a command that makes a change to the stored library and saves it
   * on the back end (a clipboard count), as `runLibraryCommand` does, then
   * makes the same change here with `apply`. When the back end held all
   * this library had before, the file it wrote is what a save would write,
   * so none is made; otherwise the library is saved after it.
   */
  async function runStoredChange<R, T>(command: () => Promise<R>, apply: (reply: R) => T): Promise<T> {
    let inStep = false
    const out = await writes.run(async () => {
      refuseWritesUntilLoaded()
      try {
        const done = await stored.alongside(command, apply)
        inStep = done.inStep
        return done.out
      } catch (error) {
        throw passedOn(error)
      }
    })
    if (!inStep) await saveSnapshot()
    return out
  }

  /**
   * Runs a command that puts a whole new library in place of the stored one
   * (the import that replaces it) in the write queue, as `runLibraryCommand`
   * does, but also while the library could not be loaded: it is the way out
   * of that state, and the back end keeps the file it could not read beside
   * the new one. The caller reloads the library after it.
   */
  function runLibraryReplacement<T>(command: () => Promise<T>): Promise<T> {
    return writes.run(async () => {
      if (libraryFileChanged.value) throw heldBack()
      stored.forget()
      try {
        return await command()
      } catch (error) {
        throw passedOn(error)
      }
    })
  }

  return {
    /** Runs a task in the queue, after the writes asked for before it (a load). */
    inQueue: <T>(task: () => Promise<T>): Promise<T> => writes.run(task),
    stored,
    libraryFileChanged,
    changedFile,
    saveSnapshot,
    runLibraryCommand,
    runStoredChange,
    runLibraryReplacement,
  }
}
