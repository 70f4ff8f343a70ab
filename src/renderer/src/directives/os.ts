// The custom-scrollbar directive: v-os (optionally with the library's
// options) gives an element the app's overlay scrollbars and an "os-scroll"
// event carrying the viewport's scroll position.
import { OverlayScrollbars, type PartialOptions } from 'overlayscrollbars'
import type { Directive } from 'vue'

export const OS_DEFAULT_OPTIONS = {
  scrollbars: { theme: 'os-theme-loop-keep', autoHide: 'leave', autoHideDelay: 350, clickScroll: true },
} as const satisfies PartialOptions

/** The app's settings under the template's options; `scrollbars` merged key by key. */
export function osOptions(given?: PartialOptions | null): PartialOptions {
  return {
    ...OS_DEFAULT_OPTIONS,
    ...(given ?? {}),
    scrollbars: { ...OS_DEFAULT_OPTIONS.scrollbars, ...(given?.scrollbars ?? {}) },
  }
}

export interface OsScrollDetail {
  scrollTop: number
  scrollLeft: number
}

interface Attached {
  instance: OverlayScrollbars
  viewport: HTMLElement
  onScroll: () => void
}

const attached = new WeakMap<HTMLElement, Attached>()

export const osDirective: Directive<HTMLElement, PartialOptions | null | undefined> = {
  mounted(el, binding) {
    const instance = OverlayScrollbars(el, osOptions(binding.value))
    const viewport = instance.elements().viewport
    const onScroll = () =>
      el.dispatchEvent(
        new CustomEvent<OsScrollDetail>('os-scroll', {
          detail: { scrollTop: viewport.scrollTop, scrollLeft: viewport.scrollLeft },
        }),
      )
    viewport.addEventListener('scroll', onScroll, { passive: true })
    attached.set(el, { instance, viewport, onScroll })
  },
  updated(el, binding) {
    attached.get(el)?.instance.options(osOptions(binding.value))
  },
  unmounted(el) {
    const a = attached.get(el)
    if (!a) return
    a.viewport.removeEventListener('scroll', a.onScroll)
    a.instance.destroy()
    attached.delete(el)
  },
}

/** The element that scrolls: the directive's viewport, or the element itself without it. */
export function osViewport(el: HTMLElement): HTMLElement {
  return attached.get(el)?.viewport ?? el
}
