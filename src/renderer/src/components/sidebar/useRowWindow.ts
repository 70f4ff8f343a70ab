// A long list of rows inside a scrolled area, drawn as a window: only the
// rows in view, and a margin either side, are in the page; the list's
// padding above and below stands for the others, so the area scrolls as if
// they were all there. Rows are measured as they are drawn (a folder row with
// an error text is taller) and guessed until then. Rows the caller keeps (the
// focused row, the one being renamed) stay in the page wherever they are, at
// their own place, so focus and a half-typed name never go away; so do the
// first and the last row, where Tab and Shift+Tab enter the list.
import { computed, onBeforeUnmount, onMounted, ref, watch, type CSSProperties, type Ref } from 'vue'
import { osViewport } from '@/directives/os'
import { rowOffsets, rowsInBand } from './sidebarModel'

/** How far beyond the visible part rows are drawn: a Tab to the next row finds it in the page. */
const MARGIN_PX = 400

export interface RowWindowOptions<T> {
  rows: () => readonly T[]
  key: (row: T) => string
  /** The height of a row not drawn yet. */
  guess: (row: T) => number
  /** The list's gap between rows, in pixels. */
  gap: number
  /** Keys of rows to keep in the page wherever they are. */
  kept: () => readonly (string | null)[]
}

export interface ShownRow<T> {
  row: T
  /** Where a kept row outside the window stands (the list's own pixels); undefined for the window's rows. */
  top?: number
}

/**
 * `area` is the scrolled element (or the element with the overlay
 * scrollbars), `list` the list's element, whose rows carry their key in
 * `data-entry-id`. Call `update` when the area scrolls.
 */
export function useRowWindow<T>(area: Ref<HTMLElement | null>, list: Ref<HTMLElement | null>, o: RowWindowOptions<T>) {
  const measured = new Map<string, number>()
  const measuredVersion = ref(0)
  /** The visible band in the list's own pixels. */
  const band = ref({ top: 0, bottom: 0 })

  const offsets = computed(() => {
    void measuredVersion.value
    return rowOffsets(o.rows().map((r) => measured.get(o.key(r)) ?? o.guess(r)), o.gap)
  })
  const range = computed(() => rowsInBand(offsets.value, band.value.top - MARGIN_PX, band.value.bottom + MARGIN_PX))

  const shown = computed<ShownRow<T>[]>(() => {
    const rows = o.rows()
    const { start, end } = range.value
    const at = offsets.value
    // The first and the last row too: Tab and Shift+Tab from outside the list come to them.
    const kept = new Set(o.kept())
    if (rows.length > 0) kept.add(o.key(rows[0])).add(o.key(rows[rows.length - 1]))
    const out: ShownRow<T>[] = []
    // Kept rows in list order with the window, so Tab goes through them in order.
    const keptOutside = (from: number, to: number) => {
        for (let i = from; i < to; i++) if (kept.has(o.key(rows[i]))) out.push({ row: rows[i], top: at[i] })
    }
    keptOutside(0, start)
    for (let i = start; i < end; i++) out.push({ row: rows[i] })
    keptOutside(end, rows.length)
    return out
  })

  const listStyle = computed<CSSProperties>(() => {
    const at = offsets.value
    const { start, end } = range.value
    return { position: 'relative', paddingTop: `${at[start]}px`, paddingBottom: `${at[at.length - 1] - at[end]}px` }
  })

  function readBand(): void {
    const el = area.value
    const host = list.value
    if (!el || !host) return
    const viewport = osViewport(el)
    const height = viewport.clientHeight || window.innerHeight
    const top = viewport.getBoundingClientRect().top - host.getBoundingClientRect().top
    if (top !== band.value.top || top + height !== band.value.bottom) band.value = { top, bottom: top + height }
  }

  let frame = 0
  /** Reads the visible band again at the next frame. */
  function update(): void {
    if (frame) return
    frame = requestAnimationFrame(() => {
      frame = 0
      readBand()
    })
  }

  // Rows are measured by the browser as they come into the page and whenever they change size.
  let sizes: ResizeObserver | undefined
  let layout: ResizeObserver | undefined
  function observeRows(): void {
    if (!sizes || !list.value) return
    sizes.disconnect()
    for (const el of list.value.querySelectorAll<HTMLElement>(':scope > [data-entry-id]')) sizes.observe(el)
  }
  watch(shown, observeRows, { flush: 'post' })

  onMounted(() => {
    readBand()
    if (typeof ResizeObserver === 'undefined') return
    sizes = new ResizeObserver((entries) => {
      let changed = false
      for (const e of entries) {
        const key = (e.target as HTMLElement).dataset.entryId
        const h = e.borderBoxSize?.[0]?.blockSize ?? (e.target as HTMLElement).offsetHeight
        if (key === undefined || h <= 0 || measured.get(key) === h) continue
        measured.set(key, h)
        changed = true
      }
      if (changed) measuredVersion.value++
    })
    observeRows()
    // The area's size and whatever stands above the list (the tags shown, a section folded).
    layout = new ResizeObserver(update)
    if (area.value) layout.observe(area.value)
    if (list.value?.parentElement?.parentElement) layout.observe(list.value.parentElement.parentElement)
  })

  onBeforeUnmount(() => {
    if (frame) cancelAnimationFrame(frame)
    sizes?.disconnect()
    layout?.disconnect()
  })

  return { shown, listStyle, update }
}
