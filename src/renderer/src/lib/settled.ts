import { onScopeDispose, type Ref, shallowRef, watch } from 'vue'

/** Frames a value must stay put, besides `restMs`, before it counts as rested. */
const REST_FRAMES = 2

/**
 * Follows `source`, except while it changes faster than `restMs` apart (a key
 * held down walks the selection every frame): then only its last value is
 * taken, once it has rested that long. A change after a rest is taken at once,
 * and so is a new version of what is shown (`same(shown, next)`).
 *
 * Frames count as well as time: on a busy machine one frame can outlast
 * `restMs`, and a walk that steps every frame has not rested however slow
 * its frames are.
 */
export function useSettled<T>(source: () => T, restMs: number, same: (shown: T, next: T) => boolean = Object.is): Readonly<Ref<T>> {
  const value = shallowRef(source())
  const frames = typeof requestAnimationFrame === 'function'
  let lastChange = -Infinity
  let framesSince = Infinity
  let counting = false
  let pending = false
  let timer: ReturnType<typeof setTimeout> | undefined
  let frame: number | undefined

  const rested = (): boolean => Date.now() - lastChange >= restMs && framesSince >= REST_FRAMES
  const take = (): void => {
    if (!pending || !rested()) return
    pending = false
    value.value = source()
  }
  const countFrame = (): void => {
    frame = undefined
    framesSince++
    if (framesSince < REST_FRAMES) frame = requestAnimationFrame(countFrame)
    else {
      counting = false
      take()
    }
  }
  const cancel = (): void => {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }

  watch(source, (next) => {
    const wasRested = rested()
    lastChange = Date.now()
    cancel()
    if (frames) {
      framesSince = 0
      if (!counting) {
        counting = true
        frame = requestAnimationFrame(countFrame)
      }
    }
    if (wasRested || same(value.value, next)) {
      pending = false
      value.value = next
      return
    }
    pending = true
    timer = setTimeout(() => {
      timer = undefined
      take()
    }, restMs)
  })
  onScopeDispose(() => {
    cancel()
    if (frame !== undefined) cancelAnimationFrame(frame)
    pending = false
  })
  return value
}
