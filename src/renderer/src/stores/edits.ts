// Edits of the library's items and folders: tags, sticker marks, tag
// decorations, the sort orders, and the folders' names and removal.
import { defineStore } from 'pinia'
import { type SearchSortOption, type TagSortOption, call } from '@/api'
import { updateItem } from '@/library/merge'
import { isDownloadTag, isSpecialTag } from '@/library/query'
import type { UiGifItem } from '@/library/records'
import { fail, useLibraryStore } from './library'
import { reportFailure, storeServices as services } from './services'

export const useEditsStore = defineStore('edits', () => {
  const library = useLibraryStore()
  const tagEdits = new Map<string, number>()

  /**
   * The tag list an edit of one item leaves once the back end has normalised
   * it (the item's download tags always kept), or null when the item is gone
   * or a later edit of it has started meanwhile.
   */
  async function normalizedTagEdit(id: string, tags: readonly string[]): Promise<string[] | null> {
    const item = library.gifs.find((g) => g.id === id)
    if (!item) return null
    const kept = item.tags.filter(isDownloadTag)
    const wanted = [...tags.filter((t) => !isDownloadTag(t)), ...kept]
    const edit = (tagEdits.get(id) ?? 0) + 1
    tagEdits.set(id, edit)
    let normalized: string[]
    try {
      normalized = await call('normalize_tags', { tags: wanted })
    } catch (error) {
      reportFailure('store_normalize_tags', error, 'Failed to normalize tags:')
      normalized = wanted
    }
    // A later edit of the same item, answered first, must not be undone.
    if (tagEdits.get(id) !== edit) return null
    tagEdits.delete(id)
    return normalized
  }

  async function updateGifTags(id: string, tags: readonly string[]): Promise<void> {
    const normalized = await normalizedTagEdit(id, tags)
    if (normalized === null) return
    library.setGifs(updateItem(library.gifs, id, (cur) => ({ ...cur, tags: normalized })) as UiGifItem[])
    await library.saveSnapshot()
  }

  /**
   * New tag lists for several items: each normalised in turn, then all put in
   * the library together and saved once. Resolves with how many items changed.
   */
  async function updateTagsOfMany(changes: ReadonlyArray<{ id: string; tags: readonly string[] }>): Promise<number> {
    const next = new Map<string, string[]>()
    for (const change of changes) {
      const normalized = await normalizedTagEdit(change.id, change.tags)
      if (normalized !== null) next.set(change.id, normalized)
    }
    if (next.size === 0) return 0
    library.setGifs(library.gifs.map((g) => (next.has(g.id) ? { ...g, tags: next.get(g.id)! } : g)))
    await library.saveSnapshot()
    return next.size
  }

  /**
   * Marks or unmarks several items as stickers: the marks are made in the
   * library and saved once, one write of the file for the whole batch. On a
   * failed save the marks stay in memory, for the next save, and the
   * failure rejects. Resolves with the items given that are in the library.
   */
  async function setStickerFlagOfMany(items: readonly UiGifItem[], isSticker: boolean): Promise<UiGifItem[]> {
    const wanted = new Set(items.map((g) => g.id))
    const found = new Set<string>()
    const next = library.gifs.map((g) => {
      if (!wanted.has(g.id)) return g
      found.add(g.id)
      return g.isSticker === isSticker ? g : { ...g, isSticker }
    })
    const done = items.filter((g) => found.has(g.id))
    if (done.length === 0) return done
    library.setGifs(next)
    await library.saveSnapshot()
    return done
  }

  /**
   * Keeps a sticker mark the back end has made (`mark_as_sticker`,
   * `unmark_as_sticker`) in the library and saves it. Resolves false when
   * the item is no longer in the library.
   */
  async function setStickerFlag(id: string, isSticker: boolean): Promise<boolean> {
    if (!library.gifs.some((g) => g.id === id)) return false
    library.setGifs(updateItem(library.gifs, id, (cur) => (cur.isSticker === isSticker ? cur : { ...cur, isSticker })) as UiGifItem[])
    await library.saveSnapshot()
    return true
  }

  async function removeTag(tag: string): Promise<void> {
    const t = tag.trim().toLowerCase()
    if (isSpecialTag(t)) return
    const same = (x: string) => x.trim().toLowerCase() === t
    library.setGifs(library.gifs.map((g) => (g.tags.some(same) ? { ...g, tags: g.tags.filter((x) => !same(x)) } : g)))
    const colors: Record<string, string> = {}
    for (const [k, v] of Object.entries(library.tagColors)) if (!same(k)) colors[k] = v
    setTagColors(colors)
    await library.saveSnapshot()
    services().track('settings_updated', { source: 'tag_management', changed_keys: 'removed_tag', changed_count: 1 })
  }

  function setTagColors(colors: Record<string, string>): void {
    library.tagColors = colors
    if (library.snapshot) library.snapshot.tag_colors = library.tagColors
  }

  async function setTagColor(tag: string, decoration: string): Promise<void> {
    setTagColors({ ...library.tagColors, [tag]: decoration })
    await library.saveSnapshot()
  }

  async function setSortOption(option: SearchSortOption): Promise<void> {
    library.sortOption = option
    if (library.snapshot) await library.saveSnapshot()
  }

  async function setTagSortPreference(value: TagSortOption): Promise<void> {
    library.tagSortPreference = value
    if (library.snapshot) library.snapshot.tag_sort_preference = value
    await library.saveSnapshot()
  }

  async function renameFolderDisplayName(id: string, name: string): Promise<void> {
    try {
      await library.runLibraryCommand(() => call('rename_folder_display_name', { folderId: id, newName: name }))
      if (library.indexedFolders.some((f) => f.id === id)) {
        // The back end stores the trimmed name; keep the same.
        const displayName = name.trim()
        library.setFolders(library.indexedFolders.map((f) => (f.id === id ? { ...f, displayName } : f)))
        await library.saveSnapshot()
      }
    } catch (error) {
      fail('Failed to rename folder:', 'store_rename_folder_display_name', error)
    }
  }

  /** Takes the folder and every item inside it out of the library; the caller saves. */
  function removeFolder(id: string): void {
    const folder = library.indexedFolders.find((f) => f.id === id)
    if (!folder) return
    library.setFolders(library.indexedFolders.filter((f) => f.id !== id))
    const p = folder.path
    const prefixes = p.endsWith('/') || p.endsWith('\\') ? [p] : [p + '/', p + '\\']
    library.setGifs(library.gifs.filter((g) => !prefixes.some((x) => g.filePath.startsWith(x))))
  }

  return {
    updateGifTags,
    updateTagsOfMany,
    setStickerFlag,
    setStickerFlagOfMany,
    removeTag,
    setTagColor,
    setSortOption,
    setTagSortPreference,
    renameFolderDisplayName,
    removeFolder,
  }
})
