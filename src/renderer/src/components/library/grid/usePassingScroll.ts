// A scroll that passes every row that exists at each step (a fast wheel, a
// dragged scroll bar) never shows the rows beyond the screen it makes: while
// it keeps on, only the rows in view exist, and those either side come back
// once a frame or two pass without a scroll (counted in frames, not time: a
// busy page's frames are far apart while the scroll still runs).
import { ref } from 'vue'
import type { WindowRange } from './gridModel'

const OVERSCAN = 2
const QUIET_FRAMES = 2

export function usePassingScroll() {
  /** The rows either side of the view that exist. */
  const overscan = ref(OVERSCAN)
  let passingSteps = 0
  let quietFrames = 0
  let quietCheck = 0

  /** A scroll to a place where `seen` (the rows in view there) shares no row with `rows` (those that exist). */
  function noteStep(rows: WindowRange, seen: WindowRange): void {
    passingSteps = seen.first > rows.last || seen.last < rows.first ? passingSteps + 1 : 0
    quietFrames = 0
    if (passingSteps < 2) return
    overscan.value = 0
    if (!quietCheck) quietCheck = requestAnimationFrame(checkQuiet)
  }
  function checkQuiet(): void {
    quietCheck = 0
    if (++quietFrames < QUIET_FRAMES) {
      quietCheck = requestAnimationFrame(checkQuiet)
      return
    }
    passingSteps = 0
    overscan.value = OVERSCAN
  }
  function cancel(): void {
    if (quietCheck) cancelAnimationFrame(quietCheck)
  }

  return { overscan, noteStep, cancel }
}
