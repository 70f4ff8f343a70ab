// What the duplicates view shows and decides, as pure functions: the rule
// and sort tables, size and detail texts, the folder-relative path, the
// group order, the selection guard, pruning after a deletion, and the
// finder used when the page runs without the desktop program.
import type { DuplicateRules } from '@/api'
import { folderLabel, slashForm, type FolderLike } from '@/library/cloudStorage'
import type { UiGifItem } from '@/library/records'
import type { ScreenTexts, Translate } from '@/i18n'

export type RuleKey = keyof DuplicateRules

export interface RuleInfo {
  key: RuleKey
  /** Catalog key of the label; the description is the same key + "Description". */
  labelKey: string
  icon: string
}

/** The rules in the order they are shown and stored. */
export const DUPLICATE_RULES: readonly RuleInfo[] = [
  { key: 'similar_file_name', labelKey: 'duplicates.rules.similarFileName', icon: 'spellcheck' },
  { key: 'same_frames', labelKey: 'duplicates.rules.sameFrames', icon: 'view_timeline' },
  { key: 'same_fps', labelKey: 'duplicates.rules.sameFps', icon: 'speed' },
  { key: 'same_dimensions', labelKey: 'duplicates.rules.sameDimensions', icon: 'aspect_ratio' },
  { key: 'same_length', labelKey: 'duplicates.rules.sameLength', icon: 'schedule' },
  { key: 'same_file_size', labelKey: 'duplicates.rules.sameFileSize', icon: 'draft' },
  { key: 'same_file_type', labelKey: 'duplicates.rules.sameFileType', icon: 'extension' },
]

export type SortKey = 'size' | 'count' | 'name'

export const SORT_KEYS: readonly { key: SortKey; labelKey: string; icon: string }[] = [
  { key: 'size', labelKey: 'duplicates.sort.size', icon: 'data_usage' },
  { key: 'count', labelKey: 'duplicates.sort.count', icon: 'draft' },
  { key: 'name', labelKey: 'duplicates.sort.name', icon: 'sort_by_alpha' },
]

export interface UiDuplicateGroup {
  id: string
  items: UiGifItem[]
}

export function enabledRuleCount(rules: DuplicateRules): number {
  return DUPLICATE_RULES.filter((r) => rules[r.key]).length
}

export function copyRules(rules: DuplicateRules): DuplicateRules {
  const copy = {} as DuplicateRules
  for (const r of DUPLICATE_RULES) copy[r.key] = rules[r.key] === true
  return copy
}

export const totalBytes = (items: readonly UiGifItem[]): number => items.reduce((sum, item) => sum + (item.fileSize || 0), 0)

/** Dimensions, frames, seconds and size, the known parts joined by " · ". */
export function detailsLine(item: UiGifItem, { t, format }: ScreenTexts): string {
  const parts: string[] = []
  if (item.width != null && item.height != null) parts.push(`${item.width} × ${item.height}`)
  if (item.frameCount != null) parts.push(t('duplicates.framesValue', { count: format.count(item.frameCount) }))
  if (item.durationMs != null) parts.push(t('duplicates.secondsValue', { value: format.number(item.durationMs / 1000, 2) }))
  parts.push(format.size(item.fileSize || 0))
  return parts.join(' · ')
}

/**
 * A file's path from the library folder that holds it (the longest one):
 * the folder's label, "/" and the rest; a file in no folder keeps its path.
 */
export function folderRelativePath(filePath: string, folders: readonly FolderLike[]): string {
  const file = filePath.replace(/\\/g, '/')
  let best: { folder: FolderLike; root: string } | null = null
  for (const folder of folders) {
    const root = slashForm(folder.path)
    if (root === '') continue
    const inside = file === root || file.startsWith(root.endsWith('/') ? root : `${root}/`)
    if (inside && (!best || root.length > best.root.length)) best = { folder, root }
  }
  if (!best) return filePath
  const rest = file.slice(best.root.length).replace(/^\/+/, '')
  const label = folderLabel(best.folder)
  return rest ? `${label}/${rest}` : label
}

let collator: Intl.Collator | undefined
const localeCompare = (a: string, b: string): number => (collator ??= new Intl.Collator()).compare(a, b)
const byId = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0)

/** The groups in the chosen order; ties always by id, ascending. */
export function sortGroups(groups: readonly UiDuplicateGroup[], key: SortKey, descending: boolean): UiDuplicateGroup[] {
  const primary = (a: UiDuplicateGroup, b: UiDuplicateGroup): number => {
    if (key === 'size') return totalBytes(a.items) - totalBytes(b.items)
    if (key === 'count') return a.items.length - b.items.length
    return localeCompare((a.items[0]?.fileName ?? '').toLowerCase(), (b.items[0]?.fileName ?? '').toLowerCase())
  }
  return [...groups].sort((a, b) => {
    const c = primary(a, b)
    if (c !== 0) return descending ? -c : c
    return byId(a.id, b.id)
  })
}

/** The groups after the given ids left the library: members removed, groups under two files dropped. */
export function pruneGroups(groups: readonly UiDuplicateGroup[], removed: ReadonlySet<string>): UiDuplicateGroup[] {
  const kept: UiDuplicateGroup[] = []
  for (const group of groups) {
    const items = group.items.filter((item) => !removed.has(item.id))
    if (items.length >= 2) kept.push(items.length === group.items.length ? group : { ...group, items })
  }
  return kept
}

/** The first file of the library with each id, or null for an id it does not hold. */
function libraryFiles(ids: readonly string[], library: readonly UiGifItem[]): Map<string, UiGifItem | null> {
  const wanted = new Map<string, UiGifItem | null>()
  for (const id of ids) wanted.set(id, null)
  let left = wanted.size
  for (const item of library) {
    if (left === 0) break
    if (wanted.get(item.id) === null) {
      wanted.set(item.id, item)
      left--
    }
  }
  return wanted
}

/**
 * The groups the back end names by their ids (each its files' ids in
 * member order, joined by ":"), each file in the form the library holds
 * it: files no longer in the library left out, groups under two files
 * dropped, as followLibrary leaves groups that came with their files.
 */
export function groupsOfIds(groupIds: readonly string[], library: readonly UiGifItem[]): UiDuplicateGroup[] {
  const members = groupIds.map((id) => id.split(':'))
  const wanted = libraryFiles(members.flat(), library)
  const groups: UiDuplicateGroup[] = []
  groupIds.forEach((id, g) => {
    const items = members[g].map((member) => wanted.get(member)).filter((item): item is UiGifItem => !!item)
    if (items.length >= 2) groups.push({ id, items })
  })
  return groups
}

/**
 * The groups as the library stands now: each file in the form the library
 * holds it, files that left the library (a folder removed, a file gone)
 * taken out, groups under two files dropped. The same array when nothing
 * changed. `sameFiles` tells whether each kept file is the very record it
 * was (no file changed, so the groups still say what a search would).
 */
export function followLibrary(
  groups: readonly UiDuplicateGroup[],
  library: readonly UiGifItem[],
): { groups: UiDuplicateGroup[]; sameFiles: boolean } {
  const wanted = libraryFiles(
    groups.flatMap((g) => g.items.map((item) => item.id)),
    library,
  )
  let changed = false
  let sameFiles = true
  const kept: UiDuplicateGroup[] = []
  for (const group of groups) {
    const items: UiGifItem[] = []
    for (const item of group.items) {
      const now = wanted.get(item.id)
      if (!now) continue
      if (now !== item) sameFiles = false
      items.push(now)
    }
    const same = items.length === group.items.length && items.every((item, i) => item === group.items[i])
    if (!same) changed = true
    if (items.length >= 2) kept.push(same ? group : { ...group, items })
  }
  return { groups: changed ? kept : (groups as UiDuplicateGroup[]), sameFiles }
}

// The back end's reasons a file was not moved to the Trash, in the user's
// words: its own fixed texts, then what the desktop's Trash said (after
// "Failed to move file to trash: ").
const TRASH_REASONS: readonly [RegExp, string][] = [
  [/^GIF not found$/, 'duplicates.trashReasons.notInLibrary'],
  [/^File does not exist: /, 'duplicates.trashReasons.gone'],
  [/^Path is not a file: /, 'duplicates.trashReasons.notAFile'],
  [/^Failed to move file to trash: .*read-only file system/i, 'duplicates.trashReasons.readOnly'],
  [/^Failed to move file to trash: .*(permission denied|operation not permitted)/i, 'duplicates.trashReasons.permission'],
  [/^Failed to move file to trash: .*(trash directory|across filesystem|internal mounts|not supported)/i, 'duplicates.trashReasons.noTrash'],
]

/** Why a file was not moved to the Trash: the back end's reason in the user's words, else as it came. */
export function trashFailureText(error: string, t: Translate): string {
  const known = TRASH_REASONS.find(([pattern]) => pattern.test(error))
  return t('duplicates.trashFailed', { error: known ? t(known[1]) : error })
}

/**
 * Whether a file's box may be ticked: a group always keeps one file out of
 * the selection, so deleting never sends every copy to the Trash.
 */
export function canSelect(group: UiDuplicateGroup, id: string, selection: ReadonlySet<string>): boolean {
  if (selection.has(id)) return true
  return group.items.some((item) => item.id !== id && !selection.has(item.id))
}

/**
 * The selection limited to ids found in the groups, with every group
 * keeping at least one file unselected (its first unselected one, else its
 * first file). A new search can regroup files, so this runs after each.
 */
export function guardSelection(groups: readonly UiDuplicateGroup[], selection: ReadonlySet<string>): Set<string> {
  const known = new Set(groups.flatMap((g) => g.items.map((i) => i.id)))
  const next = new Set([...selection].filter((id) => known.has(id)))
  for (const group of groups) {
    if (group.items.length > 0 && group.items.every((item) => next.has(item.id))) next.delete(group.items[0].id)
  }
  return next
}

export interface DeleteReply {
  deleted_ids: string[]
  failures: { id: string; error: string }[]
}

// The catalogs say a count of files only in the plural ("{count} files"); a
// single file is told with the texts that speak of one GIF, or by the number
// beside a label, never as "1 files".

/** The footer message after a deletion: partial when anything failed. */
export function deletionMessage(reply: DeleteReply, t: Translate): string {
  const deleted = reply.deleted_ids.length
  const failed = reply.failures.length
  if (failed > 0) {
    if (deleted === 1) return `${t('notifications.bulkDeleteSuccess.title')}: 1 · ${t('notifications.bulkDeleteError.title')}: ${failed}`
    return t('duplicates.deletePartial', { deleted, failed })
  }
  return deleted === 1 ? t('notifications.bulkDeleteSuccess.title') : t('duplicates.deleteSuccess', { count: deleted })
}

/** The delete confirmation's title and text for `count` files of `size` (formatted). */
export function deleteQuestion(count: number, size: string, t: Translate): { title: string; description: string } {
  if (count === 1) return { title: t('dialogs.deleteGif.title'), description: t('dialogs.deleteGif.description') }
  return { title: t('duplicates.deleteTitle', { count }), description: t('duplicates.deleteDescription', { count, size }) }
}

// ---- the finder for a page outside the desktop program -----------------------------

/** A file name's comparison key: no extension, lower case, copy words and numbers left out. */
export function nameKey(fileName: string): string {
  const dot = fileName.lastIndexOf('.')
  const stem = dot >= 0 ? fileName.slice(0, dot) : fileName
  return stem
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((part) => part !== '' && part !== 'copy' && part !== 'duplicate' && !/^\p{Nd}+$/u.test(part))
    .join('')
}

function levenshtein(a: string[], b: string[]): number {
  let row = Array.from({ length: b.length + 1 }, (_, j) => j)
  for (let i = 1; i <= a.length; i++) {
    const next = [i]
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1))
    }
    row = next
  }
  return row[b.length]
}

export function similarNames(a: string, b: string): boolean {
  const ka = nameKey(a)
  const kb = nameKey(b)
  if (ka === '' || kb === '') return false
  if (ka === kb) return true
  const ca = [...ka]
  const cb = [...kb]
  return 1 - levenshtein(ca, cb) / Math.max(ca.length, cb.length) >= 0.8
}

function typeOf(item: UiGifItem): string {
  const type = item.fileType as string | undefined
  if (type) return type.toLowerCase()
  const dot = item.fileName.lastIndexOf('.')
  return (dot >= 0 ? item.fileName.slice(dot + 1) : '').toLowerCase()
}

const known = (n: number | undefined | null): n is number => typeof n === 'number'

/** Whether two items meet every enabled rule. */
export function rulesMatch(a: UiGifItem, b: UiGifItem, rules: DuplicateRules): boolean {
  if (rules.same_file_size && a.fileSize !== b.fileSize) return false
  if (rules.same_file_type && typeOf(a) !== typeOf(b)) return false
  if (rules.same_frames && (!known(a.frameCount) || a.frameCount !== b.frameCount)) return false
  if (rules.same_dimensions && (!known(a.width) || !known(a.height) || a.width !== b.width || a.height !== b.height)) return false
  if (rules.same_length && (!known(a.durationMs) || a.durationMs !== b.durationMs)) return false
  if (rules.same_fps) {
    if (!a.frameCount || !b.frameCount || !a.durationMs || !b.durationMs) return false
    if (Math.abs((a.frameCount * 1000) / a.durationMs - (b.frameCount * 1000) / b.durationMs) > 0.01) return false
  }
  if (rules.similar_file_name && !similarNames(a.fileName, b.fileName)) return false
  return true
}

/** Every connected set of at least two items linked by matching pairs, files by name then path. */
export function findDuplicateGroupsLocally(items: readonly UiGifItem[], rules: DuplicateRules): UiDuplicateGroup[] {
  if (enabledRuleCount(rules) === 0) return []
  const links: number[][] = items.map(() => [])
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) {
      if (rulesMatch(items[i], items[j], rules)) {
        links[i].push(j)
        links[j].push(i)
      }
    }
  }
  const seen = new Array<boolean>(items.length).fill(false)
  const groups: UiDuplicateGroup[] = []
  for (let start = 0; start < items.length; start++) {
    if (seen[start] || links[start].length === 0) continue
    seen[start] = true
    const stack = [start]
    const members: UiGifItem[] = []
    while (stack.length > 0) {
      const at = stack.pop()!
      members.push(items[at])
      for (const next of links[at]) {
        if (!seen[next]) {
          seen[next] = true
          stack.push(next)
        }
      }
    }
    members.sort((a, b) => localeCompare(a.fileName, b.fileName) || localeCompare(a.filePath, b.filePath))
    groups.push({ id: members.map((m) => m.id).join(':'), items: members })
  }
  return groups
}
