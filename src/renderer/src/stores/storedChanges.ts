// Whether the back end's stored library is known to hold what the page
// holds. A command that saves a change the page then makes too (a
// clipboard count) is then the only write: a save after it would write
// the same file again.
import { type WatchSource, watch } from 'vue'

export class StoredChanges {
  /** Changes of what a save sends (the search text aside: a load never reads it back). */
  private changes = 0
  /** The count the back end's library holds, or null when that is not known. */
  private stored: number | null = null

  /** Counts every change of the given sources; `deep` ones also inside. */
  follow(shallow: WatchSource[], deep: WatchSource[]): void {
    const count = () => void this.changes++
    watch(shallow, count, { flush: 'sync' })
    watch(deep, count, { flush: 'sync', deep: true })
  }

  /** The count of what the page holds now: a save that sends it confirms it with `hold`. */
  get now(): number {
    return this.changes
  }

  /** The back end holds what the page held at `count` (a load or a save went through). */
  hold(count: number): void {
    this.stored = count
  }

  /** What the back end holds is no longer known (a failed save or load, a command wrote it). */
  forget(): void {
    this.stored = null
  }

  /**
   * Runs `command`, which stores a change, then `apply`, which makes it
   * here. `inStep` is true when the back end held all the page had before
   * and nothing changed while the command ran: the stored file is then what
   * a save would write.
   */
  async alongside<R, T>(command: () => Promise<R>, apply: (reply: R) => T): Promise<{ out: T; inStep: boolean }> {
    const before = this.changes
    const held = this.stored === before
    this.stored = null
    const reply = await command()
    const inStep = held && this.changes === before
    const out = apply(reply)
    if (inStep) this.stored = this.changes
    return { out, inStep }
  }
}
