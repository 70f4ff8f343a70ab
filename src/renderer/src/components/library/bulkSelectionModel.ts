// The rules of the bulk selection that the grid and the list share: the
// selection is a list of item ids, in the order they were picked.

interface WithId {
  readonly id: string
}

/** The ids with `id` added, or taken out when it was in them. */
export function toggledIds(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]
}

/** Whether every item of the view is selected (never for an empty view). */
export function everySelected(selected: ReadonlySet<string>, items: readonly WithId[]): boolean {
  return items.length > 0 && items.every((i) => selected.has(i.id))
}

/** Select-all's answer: no ids when every item is selected, else every item's id. */
export function selectAllOrNone(selected: ReadonlySet<string>, items: readonly WithId[]): string[] {
  return everySelected(selected, items) ? [] : items.map((i) => i.id)
}

/** The selected items in the order the view shows them. */
export function selectedInViewOrder<T extends WithId>(items: readonly T[], selected: ReadonlySet<string>): T[] {
  return items.filter((i) => selected.has(i.id))
}

/**
 * The ids still in the view, or null when none has left it: an item that was
 * hidden, deleted or filtered away must not stay counted or acted on.
 */
export function idsStillShown(ids: readonly string[], items: readonly WithId[]): string[] | null {
  if (ids.length === 0) return null
  // A set of the selected ids, not of every item shown (100,000 in a large library).
  const missing = new Set(ids)
  for (let i = 0; i < items.length && missing.size > 0; i++) missing.delete(items[i].id)
  return missing.size === 0 ? null : ids.filter((id) => !missing.has(id))
}

/** The actions of a bulk selection, as its bar offers them, each the event the view emits with the selected items. */
export type BulkEvent =
  | 'bulk-copy'
  | 'bulk-favorite'
  | 'bulk-unfavorite'
  | 'bulk-hide'
  | 'bulk-show'
  | 'bulk-add-stickers'
  | 'bulk-remove-stickers'
  | 'bulk-tags'
  | 'bulk-delete'

export const BULK_ACTIONS: readonly { event: BulkEvent; icon: string; danger?: boolean }[] = [
  { event: 'bulk-copy', icon: 'content_copy' },
  { event: 'bulk-favorite', icon: 'favorite' },
  { event: 'bulk-unfavorite', icon: 'heart_minus' },
  { event: 'bulk-hide', icon: 'visibility_off' },
  { event: 'bulk-show', icon: 'visibility' },
  { event: 'bulk-add-stickers', icon: 'sticker_add' },
  { event: 'bulk-remove-stickers', icon: 'sticker_remove' },
  { event: 'bulk-tags', icon: 'sell' },
  { event: 'bulk-delete', icon: 'delete', danger: true },
]
