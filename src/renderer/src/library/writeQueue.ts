// One road for every write of the library: whole-library saves and the
// commands that change the stored library on the back end (deletions,
// sticker marks, renames, imports, reindexing, clipboard counts) run one at a
// time, in the order asked. A save sends the state of the moment it starts,
// so saves asked for while one is waiting join it: one save in flight, at
// most one waiting, and that one carries the latest state.

interface Waiter {
  resolve: (value: unknown) => void
  reject: (error: unknown) => void
}

interface Entry {
  kind: 'save' | 'task'
  run: () => Promise<unknown>
  waiters: Waiter[]
}

export class LibraryWriteQueue {
  private readonly entries: Entry[] = []
  private running = false

  constructor(private readonly saveOnce: () => Promise<void>) {}

  /** Saves the whole library; joins a save that is already waiting. */
  save(): Promise<void> {
    const last = this.entries[this.entries.length - 1]
    if (last && last.kind === 'save') return this.wait<void>(last)
    return this.push<void>('save', this.saveOnce)
  }

  /** Runs `task` when every write asked for before it has ended, and nothing else meanwhile. */
  run<T>(task: () => Promise<T>): Promise<T> {
    return this.push('task', task)
  }

  /** True while a write runs or waits. */
  get busy(): boolean {
    return this.running || this.entries.length > 0
  }

  /** Resolves once every write asked for so far has ended (whatever its outcome). */
  async drained(): Promise<void> {
    await this.run(async () => {})
  }

  private wait<T>(entry: Entry): Promise<T> {
    return new Promise<T>((resolve, reject) => entry.waiters.push({ resolve: resolve as Waiter['resolve'], reject }))
  }

  private push<T>(kind: Entry['kind'], run: () => Promise<unknown>): Promise<T> {
    const entry: Entry = { kind, run, waiters: [] }
    const promise = this.wait<T>(entry)
    this.entries.push(entry)
    void this.pump()
    return promise
  }

  private async pump(): Promise<void> {
    if (this.running) return
    this.running = true
    try {
      for (let entry = this.entries.shift(); entry; entry = this.entries.shift()) {
        try {
          const value = await entry.run()
          for (const w of entry.waiters) w.resolve(value)
        } catch (error) {
          for (const w of entry.waiters) w.reject(error)
        }
      }
    } finally {
      this.running = false
    }
  }
}
