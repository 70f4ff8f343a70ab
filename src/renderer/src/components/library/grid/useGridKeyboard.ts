// The grid's keyboard: Escape clears the selection (or the bulk selection,
// or leaves bulk mode), Enter or the copy chord copies the selected item,
// Delete or Backspace asks to delete it, and the arrows walk the cards.
// Keys count when the grid or nothing in particular has the focus.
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
  /** Moves the selection to the card at this index (a held key repeats). */
  stepTo(index: number, repeat: boolean): void
}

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
    if (event.key === 'Escape') {
      event.preventDefault()
      if (!bulk) deps.clearSelection()
      else if (deps.bulkSelectedCount() > 0) deps.clearBulkSelection()
      else deps.exitBulkSelect()
      return
    }
    if (bulk) return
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
    if (ARROWS.has(event.key) && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault()
      const next = arrowTarget(selectedIndex, event.key as ArrowKey, deps.columnTotal.value, deps.shown.value.length)
      if (next < 0 || next === selectedIndex) return
      deps.stepTo(next, event.repeat)
    }
  }

  return { onKey }
}
