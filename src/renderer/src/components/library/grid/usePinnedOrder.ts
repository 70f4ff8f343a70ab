// The grid's shown order: the items, or while copied items hold their places
// (a copy counts a use, which can move the item in a "most used" order under
// the pointer), the order with those items kept where they stood. A pin
// lasts a few seconds after the last copy of its item.
import { computed, onBeforeUnmount, shallowRef, watch } from 'vue'
import type { UiGifItem } from '@/library/records'
import { pinnedOrder } from './gridModel'

const PIN_MS = 3000

export function usePinnedOrder(options: {
  items(): readonly UiGifItem[]
  /** Pinning is on; turned off, the pins go. */
  enabled(): boolean
  /** The shown order changed from `before` to `after`. */
  changed(before: readonly UiGifItem[], after: readonly UiGifItem[]): void
}) {
  const pins = new Map<string, ReturnType<typeof setTimeout>>()
  const pinnedShown = shallowRef<readonly UiGifItem[] | null>(null)
  const shown = computed<readonly UiGifItem[]>(() => pinnedShown.value ?? options.items())
  let previousShown: readonly UiGifItem[] = options.items()

  watch(options.items, (next) => {
    if (pins.size > 0) {
      const byId = new Map(next.map((i) => [i.id, i]))
      const order = pinnedOrder(
        previousShown.map((i) => i.id),
        next.map((i) => i.id),
        new Set(pins.keys()),
      )
      pinnedShown.value = order.map((id) => byId.get(id)!)
    } else pinnedShown.value = null
    options.changed(previousShown, shown.value)
    previousShown = shown.value
  })

  function pin(id: string): void {
    const before = pins.get(id)
    if (before !== undefined) clearTimeout(before)
    pins.set(
      id,
      setTimeout(() => {
        pins.delete(id)
        if (pins.size === 0) {
          pinnedShown.value = null
          previousShown = options.items()
        }
      }, PIN_MS),
    )
  }

  function clearPins(): void {
    for (const timer of pins.values()) clearTimeout(timer)
    pins.clear()
    pinnedShown.value = null
    previousShown = options.items()
  }
  watch(options.enabled, (on) => {
    if (!on) clearPins()
  })
  onBeforeUnmount(clearPins)

  return { shown, pin }
}
