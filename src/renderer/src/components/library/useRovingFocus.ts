// The one Tab stop among the rows of a windowed view (the grid's cards, the
// list's rows): the selected row, else the one the focus was on last, else
// the first in the page; a row not in the page is none, as the window
// moves. A row asked for the focus before it exists (a scroll still on its
// way) takes it as it comes. Each row carries its item's id in `data-id`.
import { computed, nextTick, ref, watch } from 'vue'
import { focusForUser } from '@/lib/keyboardFocus'

export function useRovingFocus(options: {
  /** The element that holds the rows. */
  container(): HTMLElement | null
  /** A row, as a selector. */
  row: string
  /** The ids of the rows in the page. */
  inView(): readonly string[]
  selectedId(): string | null | undefined
}) {
  const focusedId = ref<string | null>(null)
  const tabStopId = computed(() => {
    const ids = options.inView()
    const held = [options.selectedId(), focusedId.value].find((id) => id && ids.includes(id))
    return held ?? ids[0] ?? null
  })

  /** For the rows' container: notes the row the focus came to. */
  function onFocusIn(event: FocusEvent): void {
    const row = (event.target as Element | null)?.closest<HTMLElement>(options.row)
    if (row) focusedId.value = row.dataset.id ?? null
  }

  let wanted: string | null = null
  function take(): void {
    if (wanted === null) return
    const row = [...(options.container()?.querySelectorAll<HTMLElement>(options.row) ?? [])].find((r) => r.dataset.id === wanted)
    if (!row) return
    wanted = null
    focusForUser(row)
  }
  watch(options.inView, () => void nextTick(take))

  /** Gives the focus to the row of `id` once it is in the page (the caller scrolls it there). */
  function focusRow(id: string): void {
    wanted = id
    focusedId.value = id
    void nextTick(take)
  }

  return { tabStopId, onFocusIn, focusRow }
}
