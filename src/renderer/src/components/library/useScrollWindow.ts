// The windowing of rows shared by the grid and the list: the scroll box's
// size and scroll offset (read once a frame, not at every scroll event), the
// range of rows that exist in the page, and the room under the last row so
// that it can scroll clear of the bulk bar (which wraps onto more lines in a
// narrow view, and the room grows with it).
import { computed, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { visibleRows } from '@/components/library/grid/gridModel'

const BOTTOM_ROOM = 96
const BULK_BAR_INSET = 16 // the bar's offset from the bottom, --space-md

export interface ScrollWindowOptions {
  /** Space above the first row inside the scroll box (padding, a header). */
  offset: number
  rowHeight(): number
  rowTotal(): number
  overscan(): number
  bulkBarShown(): boolean
  /** Called in the frame that reads a new offset, before it is taken (the grid tells a passing scroll). */
  beforeScroll?(top: number): void
}

export function useScrollWindow(options: ScrollWindowOptions) {
  const scroller = ref<HTMLElement | null>(null)
  const viewport = ref({ width: 0, height: 0 })
  const scrollTop = ref(0)
  const bulkBarHeight = ref(0)
  let frame = 0

  // The rows that exist, as two numbers: a scroll within them (a smooth
  // scroll's frames, a small wheel step) leaves them equal, so the rows and
  // the view's render are not made again for it.
  const rowRange = computed(() =>
    visibleRows(scrollTop.value - options.offset, viewport.value.height, options.rowHeight(), options.rowTotal(), options.overscan()),
  )
  const bottomRoom = computed(() => Math.max(BOTTOM_ROOM, options.bulkBarShown() ? bulkBarHeight.value + 2 * BULK_BAR_INSET : 0))

  function onScroll(): void {
    if (frame) return
    frame = requestAnimationFrame(() => {
      frame = 0
      const el = scroller.value
      if (!el) return
      options.beforeScroll?.(el.scrollTop)
      scrollTop.value = el.scrollTop
    })
  }

  let observer: ResizeObserver | null = null
  function measure(): void {
    const el = scroller.value
    if (!el) return
    viewport.value = { width: el.clientWidth, height: el.clientHeight }
    scrollTop.value = el.scrollTop
  }
  watch(scroller, (el, before) => {
    if (before) observer?.unobserve(before)
    if (el) {
      observer?.observe(el)
      measure()
    }
  })
  onMounted(() => {
    // Without an observer (older engines) the window's resizes stand in.
    if (typeof ResizeObserver !== 'undefined') observer = new ResizeObserver(() => measure())
    else window.addEventListener('resize', measure)
    if (scroller.value) observer?.observe(scroller.value)
    measure()
  })
  onBeforeUnmount(() => {
    observer?.disconnect()
    window.removeEventListener('resize', measure)
    if (frame) cancelAnimationFrame(frame)
  })

  return { scroller, viewport, scrollTop, rowRange, bottomRoom, bulkBarHeight, onScroll }
}

/** Listens to the window's keys while the view is in the page, and gives the view the focus as it comes. */
export function useViewKeys(root: Readonly<Ref<HTMLElement | null>>, onKey: (event: KeyboardEvent) => void): void {
  onMounted(() => {
    window.addEventListener('keydown', onKey)
    root.value?.focus({ preventScroll: true })
  })
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey))
}
