// The working copy's saving: every change restarts one timer, and when it
// runs out the whole copy is saved; closing saves at once what is pending.
// The save itself (command, local storage, store, analytics) is the
// caller's; a failed save is retried by the next change.

export const SAVE_DELAY_MS = 300

export interface SettingsSaver {
  /** A change of the working copy: (re)starts the timer. */
  changed(): void
  /** Saves now when a save is pending; resolves when it has ended. */
  flush(): Promise<void>
  /** Whether a save is waiting for its timer. */
  readonly pending: boolean
  /** Drops a pending save without making it. */
  cancel(): void
}

export function createSettingsSaver(
  save: () => Promise<void>,
  options: { delayMs?: number; setTimer?: typeof setTimeout; clearTimer?: typeof clearTimeout } = {},
): SettingsSaver {
  const delay = options.delayMs ?? SAVE_DELAY_MS
  const setTimer = options.setTimer ?? setTimeout
  const clearTimer = options.clearTimer ?? clearTimeout
  let timer: ReturnType<typeof setTimeout> | undefined
  // Saves run one after another, each with the copy as it is when it starts.
  let chain: Promise<void> = Promise.resolve()

  function run(): Promise<void> {
    timer = undefined
    chain = chain.then(() => save().catch(() => {}))
    return chain
  }

  return {
    changed() {
      if (timer !== undefined) clearTimer(timer)
      timer = setTimer(() => void run(), delay)
    },
    flush() {
      if (timer === undefined) return chain
      clearTimer(timer)
      return run()
    },
    get pending() {
      return timer !== undefined
    },
    cancel() {
      if (timer !== undefined) clearTimer(timer)
      timer = undefined
    },
  }
}
