// The grid's arrow walk: a lone step glides to the card; steps in quick
// succession (a held key) jump by the row the selection entered, as a glide
// per step would still be running at the next, laying out rows and loading
// their images over several frames. Quick steps also move the selection ring
// without its fade (a fade per step keeps the last several cards repainting
// every frame), and the hover (its ring, buttons and play) comes to the card
// under a resting pointer once the walk rests, not to every card passing by.
import { provide, ref } from 'vue'
import { STEP_STATE, type StepState } from './gridModel'

const QUICK_STEP_MS = 200
// Or the step in the next frame: a busy page's frames can outlast that time
// while a key is held, and each step would start a glide of its own.
const QUICK_STEP_FRAMES = 2

export function useArrowWalk() {
  let lastStepAt = -Infinity
  let framesSinceStep = QUICK_STEP_FRAMES
  let stepFrame = 0
  function countStepFrames(): void {
    stepFrame = 0
    if (++framesSinceStep < QUICK_STEP_FRAMES) stepFrame = requestAnimationFrame(countStepFrames)
  }
  /** An arrow walk is on: the last step came moments or a frame ago. */
  function walking(now = performance.now()): boolean {
    return now - lastStepAt < QUICK_STEP_MS || framesSinceStep < QUICK_STEP_FRAMES
  }
  const stepState: StepState = { quick: false }
  provide(STEP_STATE, stepState)

  /** Notes a step (a held key repeats); returns whether it is a quick one. The ring's state lasts until the next render. */
  function step(repeat: boolean): boolean {
    const now = performance.now()
    const quick = repeat || walking(now)
    lastStepAt = now
    framesSinceStep = 0
    if (!stepFrame) stepFrame = requestAnimationFrame(countStepFrames)
    stepState.quick = quick
    return quick
  }
  function stepRendered(): void {
    stepState.quick = false
  }

  const hoveredId = ref<string | null>(null)
  let pendingHover: string | null = null
  let hoverTimer: ReturnType<typeof setTimeout> | undefined
  function hoverAtRest(): void {
    if (walking()) {
      hoverTimer = setTimeout(hoverAtRest, Math.max(lastStepAt + QUICK_STEP_MS - performance.now(), 16))
      return
    }
    hoverTimer = undefined
    if (pendingHover !== null) hoveredId.value = pendingHover
    pendingHover = null
  }
  function onCardHover(id: string, on: boolean): void {
    if (!on) {
      if (pendingHover === id) pendingHover = null
      if (hoveredId.value === id) hoveredId.value = null
    } else if (walking()) {
      pendingHover = id
      hoverTimer ??= setTimeout(hoverAtRest, QUICK_STEP_MS)
    } else hoveredId.value = id
  }

  function cancelFrames(): void {
    if (stepFrame) cancelAnimationFrame(stepFrame)
  }
  function stop(): void {
    if (hoverTimer !== undefined) clearTimeout(hoverTimer)
  }

  return { step, stepRendered, hoveredId, onCardHover, cancelFrames, stop }
}
