// Merging a list the back end computed from an older copy of the library into
// the library as it stands now. An indexing pass can run for minutes; the
// user keeps tagging, copying and deleting meanwhile, and none of that may be
// undone by the pass's reply.
import { sameItem, type UiGifItem, type UiIndexedFolder } from './records'

/**
 * The reply of a pass started from `sent`, merged by id into `current`:
 * - an item in both keeps what the user owns (tags, title, usage count,
 *   sticker mark) from `current` and takes the rest from the reply;
 * - an item that was sent but is gone from `current` was deleted meanwhile
 *   and stays deleted;
 * - an item only in the reply is new and is added;
 * - an item only in `current` (added meanwhile) stays, ahead of the rest;
 * - a sent item missing from the reply was removed by the pass.
 * Items that come out unchanged keep their object, so caches keyed by them hold.
 */
export function mergeById(
  current: readonly UiGifItem[],
  sent: readonly UiGifItem[] | ReadonlySet<string>,
  reply: readonly UiGifItem[],
): UiGifItem[] {
  const sentIds = sent instanceof Set ? sent : new Set((sent as readonly UiGifItem[]).map((g) => g.id))
  const now = new Map<string, UiGifItem>()
  for (const g of current) if (!now.has(g.id)) now.set(g.id, g)
  const replied = new Set<string>()
  const merged: UiGifItem[] = []
  for (const r of reply) {
    if (replied.has(r.id)) continue
    replied.add(r.id)
    const cur = now.get(r.id)
    if (cur) {
      const next: UiGifItem = {
        ...r,
        tags: cur.tags,
        title: cur.title,
        usageCount: cur.usageCount,
        isSticker: cur.isSticker,
      }
      merged.push(sameItem(next, cur) ? cur : next)
    } else if (!sentIds.has(r.id)) {
      merged.push(r)
    }
  }
  const addedMeanwhile = current.filter((g) => !replied.has(g.id) && !sentIds.has(g.id))
  return addedMeanwhile.length ? [...addedMeanwhile, ...merged] : merged
}

/** `items` with one item replaced (by id) by `change(item)`; the same list when nothing changed. */
export function updateItem(
  items: readonly UiGifItem[],
  id: string,
  change: (item: UiGifItem) => UiGifItem,
): readonly UiGifItem[] {
  const i = items.findIndex((g) => g.id === id)
  if (i < 0) return items
  const next = change(items[i])
  if (next === items[i]) return items
  const copy = items.slice()
  copy[i] = next
  return copy
}

/**
 * The folders of `current` with the scan time and error a pass on the back
 * end gave them (`stored`, by id). Everything else stays the page's own, so a
 * folder renamed, added or removed meanwhile stays so; the same list when
 * nothing changed.
 */
export function withScanState(current: readonly UiIndexedFolder[], stored: readonly UiIndexedFolder[]): UiIndexedFolder[] {
  const byId = new Map(stored.map((f) => [f.id, f]))
  let changed = false
  const next = current.map((f) => {
    const s = byId.get(f.id)
    if (!s || (s.lastScan === f.lastScan && s.error === f.error)) return f
    changed = true
    return { ...f, lastScan: s.lastScan, error: s.error }
  })
  return changed ? next : (current as UiIndexedFolder[])
}
