// Where notices show. Every layer that opens over the page (a dialog, the
// settings, the guided tour) gives them a place of its own that covers none
// of its controls, and while it is open it is the topmost layer: every
// notification area shows its notices there, so none lies over the controls
// of the layer the user works in. Without such a layer they show in the
// page's own place (the root container's lane).
import { type MaybeRefOrGetter, onBeforeUnmount, shallowReactive, toValue, watch } from 'vue'

// In the order the layers opened: the last is the topmost.
const areas = shallowReactive<HTMLElement[]>([])

/** The notice area of the topmost open layer, if one has one. */
export function topNoticeArea(): HTMLElement | null {
  return areas[areas.length - 1] ?? null
}

/**
 * Makes `element` the topmost notice area while `shown` holds and it is in
 * the page (a layer opened later lies above it), until the component goes.
 */
export function useNoticeArea(element: () => HTMLElement | null, shown: MaybeRefOrGetter<boolean> = true): void {
  let current: HTMLElement | null = null
  const drop = () => {
    const i = current ? areas.indexOf(current) : -1
    if (i >= 0) areas.splice(i, 1)
    current = null
  }
  watch(
    () => (toValue(shown) ? element() : null),
    (el) => {
      if (el === current) return
      drop()
      if (el) {
        areas.push(el)
        current = el
      }
    },
    { immediate: true, flush: 'post' },
  )
  onBeforeUnmount(drop)
}
