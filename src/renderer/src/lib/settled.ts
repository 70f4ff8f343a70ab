import { onScopeDispose, type Ref, shallowRef, watch } from 'vue'

/**
 * Follows `source`, except while it changes faster than `restMs` apart (a key
 * held down walks the selection every frame): then only its last value is
 * taken, once it has rested that long. A change after a rest is taken at once,
 * and so is a new version of what is shown (`same(shown, next)`).
 */
export function useSettled<T>(source: () => T, restMs: number, same: (shown: T, next: T) => boolean = Object.is): Readonly<Ref<T>> {
  const value = shallowRef(source())
  let lastChange = -Infinity
  let timer: ReturnType<typeof setTimeout> | undefined
  const cancel = (): void => {
    if (timer !== undefined) clearTimeout(timer)
    timer = undefined
  }
  watch(source, (next) => {
    const now = Date.now()
    const rested = now - lastChange >= restMs
    lastChange = now
    cancel()
    if (rested || same(value.value, next)) value.value = next
    else
      timer = setTimeout(() => {
        timer = undefined
        value.value = source()
      }, restMs)
  })
  onScopeDispose(cancel)
  return value
}
