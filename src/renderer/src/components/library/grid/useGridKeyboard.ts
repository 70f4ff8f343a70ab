// The grid's keyboard: Escape clears the selection (or the bulk selection,
// or leaves bulk mode), Enter or the copy chord copies the selected item,
// Delete or Backspace asks to delete it, and the arrows walk the cards: they
// move the selection and the focus with it (in bulk mode the focus alone,
// and Space ticks the focused card, as a click does). Keys count when the
// grid or nothing in particular has the focus.
import type { Ref } from 'vue'
import type { UiGifItem } from '@/library/records'
import { isEditableTarget } from '@/lib/dom'
import { isMacPlatform } from '@/lib/platform'
import { type ArrowKey, arrowTarget } from './gridModel'

const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'])

export interface GridKeyboardDeps {
  root: Readonly<Ref<HTMLElement | null>>
  /** A menu of the grid is open (it keeps the keys). */
  menuOpen(): boolean
  bulkSelectMode(): boolean
  bulkSelectedCount(): number
  selectedId(): string | null | undefined
  indexById: Readonly<Ref<Pick<ReadonlyMap<string, number>, 'get'>>>
  shown: Readonly<Ref<readonly UiGifItem[]>>
  columnTotal: Readonly<Ref<number>>
  clearSelection(): void
  clearBulkSelection(): void
  exitBulkSelect(): void
  copy(item: UiGifItem): void
  remove(item: UiGifItem): void
  /** Moves the selection to the card at this index (a held key repeats), and the focus with it. */
  stepTo(index: number, repeat: boolean): void
  /** Moves the focus alone to the card at this index. */
  focusTo(index: number): void
  /** What a click on the card does. */
  choose(item: UiGifItem): void
}

const plain = (event: KeyboardEvent) => !event.ctrlKey && !event.metaKey && !event.altKey

export function useGridKeyboard(deps: GridKeyboardDeps) {
  const mac = isMacPlatform()

  function keyIsOurs(event: KeyboardEvent): boolean {
    if (event.defaultPrevented || isEditableTarget(event.target)) return false
    // A dialog over the page (settings, a question) keeps its keys.
    if (document.querySelector('[aria-modal="true"]')) return false
    const target = event.target as Node | null
    if (!target || target === document.body || target === document.documentElement) return true
    return deps.root.value?.contains(target) ?? false
  }

  function onKey(event: KeyboardEvent): void {
    if (!keyIsOurs(event) || deps.menuOpen()) return
    const bulk = deps.bulkSelectMode()
    // The card with the focus, when one has it.
    const card = event.target instanceof Element ? event.target.closest<HTMLElement>('.lk-card[data-id]') : null
    const cardIndex = card ? (deps.indexById.value.get(card.dataset.id ?? '') ?? -1) : -1
    if (event.key === 'Escape') {
      event.preventDefault()
      if (!bulk) deps.clearSelection()
      else if (deps.bulkSelectedCount() > 0) deps.clearBulkSelection()
      else deps.exitBulkSelect()
      return
    }
    // Space on a button inside the card is the button's own.
    if (event.key === ' ' && event.target === card && cardIndex >= 0 && plain(event)) {
      event.preventDefault()
      deps.choose(deps.shown.value[cardIndex])
      return
    }
    if (bulk) {
      if (!ARROWS.has(event.key) || !plain(event)) return
      event.preventDefault()
      const next = arrowTarget(cardIndex, event.key as ArrowKey, deps.columnTotal.value, deps.shown.value.length)
      if (next >= 0) deps.focusTo(next)
      return
    }
    // By the index, not a scan: every key would otherwise walk the whole library.
    const selectedId = deps.selectedId()
    const selectedIndex = selectedId ? (deps.indexById.value.get(selectedId) ?? -1) : -1
    const selected = selectedIndex >= 0 ? deps.shown.value[selectedIndex] : null
    const copyChord = (mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey) && !event.altKey && event.key.toLowerCase() === 'c'
    // Enter on a focused button is that button's own click.
    const onButton = event.target instanceof Element && event.target.closest('button, a, [role="menuitem"]') !== null
    if (copyChord || (event.key === 'Enter' && !onButton && !event.ctrlKey && !event.metaKey && !event.altKey)) {
      if (!selected) return
      event.preventDefault()
      deps.copy(selected)
      return
    }
    if (event.key === 'Delete' || event.key === 'Backspace') {
      if (!selected) return
      event.preventDefault()
      deps.remove(selected)
      return
    }
    if (ARROWS.has(event.key) && plain(event)) {
      event.preventDefault()
      // From the focused card; with nothing selected, the first arrow selects the focused card, else the first.
      const from = cardIndex >= 0 && selectedIndex >= 0 ? cardIndex : selectedIndex
      const next =
        selectedIndex < 0 && cardIndex >= 0
          ? cardIndex
          : arrowTarget(from, event.key as ArrowKey, deps.columnTotal.value, deps.shown.value.length)
      if (next < 0) return
      // At an edge the selection stays, and the focus comes to it.
      if (next === selectedIndex) deps.focusTo(next)
      else deps.stepTo(next, event.repeat)
    }
  }

  return { onKey }
}
