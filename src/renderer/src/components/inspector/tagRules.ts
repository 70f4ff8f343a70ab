// The tag rules of the inspector and its tag editor: which tags the editor
// shows, what adding, removing and quick-adding give, and the hide/show
// toggle. Pure functions over tag lists.
import { HIDDEN_TAG, isHiddenItem, isSpecialTag } from '@/library/query'

/** Tags listed before the editor is expanded. */
export const COLLAPSED_TAG_COUNT = 10
/** Most tags offered under "Quick add:". */
export const QUICK_ADD_COUNT = 5

const key = (tag: string) => tag.trim().toLowerCase()

/** The tags that are not special, in their order. */
export function userTags(tags: readonly string[]): string[] {
  return tags.filter((t) => !isSpecialTag(t))
}

export function specialTags(tags: readonly string[]): string[] {
  return tags.filter(isSpecialTag)
}

/** The list without repeats, each first occurrence kept. */
export function withoutRepeats(tags: readonly string[]): string[] {
  return [...new Set(tags)]
}

/** An item's complete list after the editor gave its new user tags: those, then the special tags. */
export function tagsAfterEdit(itemTags: readonly string[], newUserTags: readonly string[]): string[] {
  return withoutRepeats([...newUserTags, ...specialTags(itemTags)])
}

/**
 * The list after "Hide GIF" or "Show GIF": hiding appends "hidden" and keeps
 * every tag; showing removes "hidden" and nothing else.
 */
export function tagsAfterHideToggle(tags: readonly string[]): string[] {
  if (isHiddenItem({ tags: tags as string[] })) return tags.filter((t) => t !== HIDDEN_TAG)
  return [...tags, HIDDEN_TAG]
}

/** What typing a tag and pressing Enter does. */
export type AddOutcome =
  /** Nothing typed: nothing happens. */
  | { kind: 'none' }
  /** A special tag or one already listed: the field is only cleared. */
  | { kind: 'clear' }
  | { kind: 'add'; tags: string[] }

export function addTag(listed: readonly string[], typed: string): AddOutcome {
  const tag = key(typed)
  if (tag === '') return { kind: 'none' }
  if (isSpecialTag(tag) || listed.some((t) => key(t) === tag)) return { kind: 'clear' }
  return { kind: 'add', tags: [...listed, tag] }
}

/** The list less one tag; special tags are never removed here. */
export function removeTag(listed: readonly string[], tag: string): string[] | null {
  if (isSpecialTag(tag)) return null
  return listed.filter((t) => t !== tag)
}

/** At most five tags of the library, in its order, that are not listed and not special. */
export function quickAddTags(allTags: readonly string[], listed: readonly string[]): string[] {
  const have = new Set(listed.map(key))
  const out: string[] = []
  for (const tag of allTags) {
    if (out.length === QUICK_ADD_COUNT) break
    if (isSpecialTag(tag) || have.has(key(tag)) || out.includes(tag)) continue
    out.push(tag)
  }
  return out
}

/** The tags listed and how many are left out while the list is collapsed. */
export function shownTags(tags: readonly string[], expanded: boolean): { shown: string[]; hiddenCount: number } {
  if (expanded || tags.length <= COLLAPSED_TAG_COUNT) return { shown: [...tags], hiddenCount: 0 }
  return { shown: tags.slice(0, COLLAPSED_TAG_COUNT), hiddenCount: tags.length - COLLAPSED_TAG_COUNT }
}
