// Long passes over the whole library (100,000 items) done a slice at a time,
// with the page's own work (frames, input, timers) in between: a pass in one
// piece holds the page for seconds. Small lists never wait.

/** How long a pass runs before the page gets a turn (ms). */
export const SLICE_MS = 40

// A message to itself: a page that is not shown (the main window loads
// before the hand-over shows it) holds its timers back, up to a second each,
// and a pass of a hundred slices then takes minutes. Messages are not held.
let channel: MessageChannel | undefined
const waiting: Array<() => void> = []

function nextMessage(): Promise<void> {
  if (!channel) {
    channel = new MessageChannel()
    channel.port1.onmessage = () => waiting.shift()?.()
  }
  const turn = new Promise<void>((resolve) => waiting.push(resolve))
  channel.port2.postMessage(null)
  return turn
}

const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden'

/**
 * Resolves on a later turn of the page's event loop: a timer while the page
 * is shown, so frames and input come in between; a message while it is not.
 */
export const yieldToPage = (): Promise<void> =>
  typeof MessageChannel !== 'undefined' && hidden()
    ? nextMessage()
    : new Promise<void>((resolve) => setTimeout(resolve, 0))

/** Longest wait for a frame that a shown page may not draw (a window going to the background meanwhile). */
const FRAME_WAIT_MS = 250

/**
 * Resolves once the page has drawn its next frame and begun the one after:
 * work begun by a change (a save after a sort or an edit) then leaves the
 * frame that shows the change to be drawn first, where a timer's turn alone
 * comes before that frame. A page that is not shown draws none: a message's
 * turn then.
 */
export function afterNextFrame(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || hidden()) return yieldToPage()
  return new Promise<void>((resolve) => {
    let done = false
    const go = () => {
      if (done) return
      done = true
      clearTimeout(fallback)
      resolve()
    }
    const fallback = setTimeout(go, FRAME_WAIT_MS)
    // The frame after next: the change's own frame is then drawn and done.
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(go, 0)))
  })
}

/** Tells a pass when its slice is over; `turn()` then lets the page run. */
export class Slicer {
  private start = performance.now()

  /** Waits for a turn of the page when the slice has run its time. */
  async turn(): Promise<void> {
    if (performance.now() - this.start < SLICE_MS) return
    await yieldToPage()
    this.start = performance.now()
  }
}

/** How long each step of work done ahead of need runs, and the pause between steps: a frame's length (ms). */
const AHEAD_STEP_MS = 8
const AHEAD_PAUSE_MS = 16

/**
 * Calls `each(i)` for i = 0 … n-1 a few milliseconds at a time, with a
 * frame's length between steps so that scrolling and typing keep their
 * frames, while `go()` says to go on (asked before each step); the clock is
 * read every `batch` calls (one for calls of milliseconds each). Resolves
 * with the first index not done.
 */
export async function inStepsAhead(n: number, each: (i: number) => void, go: () => boolean, batch = 256): Promise<number> {
  let i = 0
  while (i < n && go()) {
    const start = performance.now()
    do {
      const end = Math.min(n, i + batch)
      for (; i < end; i++) each(i)
    } while (i < n && performance.now() - start < AHEAD_STEP_MS)
    await new Promise<void>((resolve) => setTimeout(resolve, AHEAD_PAUSE_MS))
  }
  return i
}

/**
 * Runs `steps` (each `next()` a part of the work, of a millisecond or a few)
 * as `inStepsAhead` does, while `go()` says to go on. Resolves with what the
 * last step gives, or undefined when it was stopped before.
 */
export async function iterateAhead<T>(steps: Iterator<void, T>, go: () => boolean): Promise<T | undefined> {
  while (go()) {
    const start = performance.now()
    do {
      const step = steps.next()
      if (step.done) return step.value
    } while (performance.now() - start < AHEAD_STEP_MS)
    await new Promise<void>((resolve) => setTimeout(resolve, AHEAD_PAUSE_MS))
  }
  return undefined
}

/** Items between two looks at the clock. */
const STEP = 512

/** `list.map(fn)`, in slices. */
export async function mapInSlices<T, U>(list: readonly T[], fn: (item: T) => U, slicer = new Slicer()): Promise<U[]> {
  const out: U[] = []
  for (let i = 0; i < list.length; ) {
    const end = Math.min(list.length, i + STEP)
    for (; i < end; i++) out.push(fn(list[i]))
    if (i < list.length) await slicer.turn()
  }
  return out
}

/** Positions sorted together in one piece before the merges. */
const RUN = 4096

/**
 * `positions` sorted by `compare`, in slices: runs sorted one by one, then
 * merged pairwise. `compare` must be a total order (ties broken by
 * position), so the result is the one a single sort gives.
 */
export async function sortInSlices(
  positions: Int32Array,
  compare: (a: number, b: number) => number,
  slicer = new Slicer(),
): Promise<Int32Array> {
  const n = positions.length
  let from = Int32Array.from(positions)
  for (let lo = 0; lo < n; lo += RUN) {
    from.subarray(lo, Math.min(n, lo + RUN)).sort(compare)
    await slicer.turn()
  }
  let to = new Int32Array(n)
  for (let width = RUN; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(n, lo + width)
      const hi = Math.min(n, lo + 2 * width)
      let i = lo
      let j = mid
      let k = lo
      while (i < mid && j < hi) {
        to[k++] = compare(from[i], from[j]) <= 0 ? from[i++] : from[j++]
        if ((k & (STEP - 1)) === 0) await slicer.turn()
      }
      while (i < mid) to[k++] = from[i++]
      while (j < hi) to[k++] = from[j++]
    }
    ;[from, to] = [to, from]
  }
  return from
}
