// The list's columns: which are shown (the user's choice, kept by the page
// through `setKeys`), their widths, dragged by the header's edges and never
// under the narrowest, and the grid template every row shares.
import { computed, ref, watch } from 'vue'
import { COLUMNS, MIN_COLUMN_WIDTH, visibleColumns, type ColumnKey } from './listModel'

const SELECT_WIDTH = 44
const ACTIONS_WIDTH = 72

export function useListColumns(options: { keys(): readonly string[]; setKeys(keys: string[]): void }) {
  const shownKeys = ref<Set<ColumnKey>>(new Set(COLUMNS.map((c) => c.key)))
  watch(
    options.keys,
    (keys) => {
      if (keys.length > 0) shownKeys.value = new Set(visibleColumns(keys).map((c) => c.key))
    },
    { immediate: true },
  )
  const columns = computed(() => COLUMNS.filter((c) => shownKeys.value.has(c.key)))
  const widths = ref<Record<ColumnKey, number>>(Object.fromEntries(COLUMNS.map((c) => [c.key, c.width])) as Record<ColumnKey, number>)
  const template = computed(() => [`${SELECT_WIDTH}px`, ...columns.value.map((c) => `${widths.value[c.key]}px`), `${ACTIONS_WIDTH}px`].join(' '))
  const tableWidth = computed(() => SELECT_WIDTH + ACTIONS_WIDTH + columns.value.reduce((n, c) => n + widths.value[c.key], 0))

  function toggleColumn(key: ColumnKey): void {
    const next = new Set(shownKeys.value)
    if (next.has(key)) next.delete(key)
    else next.add(key)
    shownKeys.value = next
    options.setKeys(COLUMNS.filter((c) => next.has(c.key)).map((c) => c.key))
  }

  // Column drag: the width follows the pointer.
  let resize: { key: ColumnKey; startX: number; startWidth: number } | null = null
  function startResize(key: ColumnKey, event: MouseEvent): void {
    event.preventDefault()
    event.stopPropagation()
    resize = { key, startX: event.clientX, startWidth: widths.value[key] }
    document.addEventListener('mousemove', onResizeMove)
    document.addEventListener('mouseup', endResize)
  }
  function onResizeMove(event: MouseEvent): void {
    if (!resize) return
    widths.value = { ...widths.value, [resize.key]: Math.max(MIN_COLUMN_WIDTH, resize.startWidth + event.clientX - resize.startX) }
  }
  function endResize(): void {
    resize = null
    document.removeEventListener('mousemove', onResizeMove)
    document.removeEventListener('mouseup', endResize)
  }

  return { columns, shownKeys, template, tableWidth, toggleColumn, startResize, endResize }
}
