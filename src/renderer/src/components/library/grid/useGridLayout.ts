// The grid's layout: columns as wide as the grid's size allows, rows of a
// card's width plus its texts, and the cards of the rows that exist at their
// computed places. Only the rows near the viewport exist in the page, so a
// library of 100,000 items costs what a screenful does.
import { computed } from 'vue'
import type { UiGifItem } from '@/library/records'
import { useScrollWindow } from '@/components/library/useScrollWindow'
import { usePassingScroll } from './usePassingScroll'
import { COLUMN_MIN_WIDTH, columnCount, recycleKeys, scrollToShow, visibleRows, type GridSize } from './gridModel'

const PAD = 16
const GAP = 12

export function useGridLayout(options: {
  shown(): readonly UiGifItem[]
  gridSize(): GridSize
  columns(): number | null
  tagsVisible(): boolean
  bulkBarShown(): boolean
}) {
  const passing = usePassingScroll()
  const { scroller, viewport, scrollTop, rowRange, bottomRoom, bulkBarHeight, onScroll } = useScrollWindow({
    offset: PAD,
    rowHeight: () => rowHeight.value,
    rowTotal: () => rowTotal.value,
    overscan: () => passing.overscan.value,
    bulkBarShown: options.bulkBarShown,
    beforeScroll: (top) => passing.noteStep(rowRange.value, visibleRows(top - PAD, viewport.value.height, rowHeight.value, rowTotal.value, 0)),
  })

  const innerWidth = computed(() => Math.max(0, viewport.value.width - 2 * PAD))
  const columnTotal = computed(() => columnCount(innerWidth.value, COLUMN_MIN_WIDTH[options.gridSize()], GAP, options.columns()))
  const cardWidth = computed(() => Math.max(40, (innerWidth.value - GAP * (columnTotal.value - 1)) / columnTotal.value))
  const infoHeight = computed(() => (options.tagsVisible() ? 84 : 58))
  const rowHeight = computed(() => cardWidth.value + infoHeight.value + GAP)
  const rowTotal = computed(() => Math.ceil(options.shown().length / columnTotal.value))
  const canvasHeight = computed(() => (rowTotal.value === 0 ? 0 : PAD + rowTotal.value * rowHeight.value - GAP + bottomRoom.value))

  // The rows as two numbers: a scroll within them leaves them equal, and the cells are not made again.
  const firstRow = computed(() => rowRange.value.first)
  const lastRow = computed(() => rowRange.value.last)

  // The cards' keys from the last window; not reactive, the window is what changes.
  let cardKeys = new Map<string, number>()
  const cells = computed(() => {
    const cols = columnTotal.value
    const out: { key: number; item: UiGifItem; index: number; x: number; y: number }[] = []
    const list = options.shown()
    for (let row = firstRow.value; row <= lastRow.value; row++) {
      for (let col = 0; col < cols; col++) {
        const index = row * cols + col
        if (index >= list.length) break
        out.push({ key: 0, item: list[index], index, x: PAD + col * (cardWidth.value + GAP), y: PAD + row * rowHeight.value })
      }
    }
    cardKeys = recycleKeys(
      cardKeys,
      out.map((c) => c.item.id),
    )
    for (const c of out) c.key = cardKeys.get(c.item.id)!
    // In key order the cards keep their places in the page, so a scroll or a new order moves no element.
    return out.sort((a, b) => a.key - b.key)
  })

  /** Scrolls the card at `index` into view: a glide, or at once (`instant`, an arrow walk's quick step). */
  function scrollIndexIntoView(index: number, instant = false): void {
    const el = scroller.value
    if (!el || index < 0) return
    const top = PAD + Math.floor(index / columnTotal.value) * rowHeight.value
    const target = scrollToShow(el.scrollTop, el.clientHeight, top - GAP, rowHeight.value + GAP)
    if (target === null) return
    if (!instant) {
      el.scrollTo({ top: target, behavior: 'smooth' })
      return
    }
    el.scrollTop = target
    // The rows follow in the same render as the selection, not a frame later from the scroll event.
    scrollTop.value = el.scrollTop
  }

  return { scroller, onScroll, columnTotal, cardWidth, infoHeight, canvasHeight, cells, bulkBarHeight, scrollIndexIntoView, cancel: passing.cancel }
}
