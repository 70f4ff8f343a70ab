// What the main view does with the events of its item screens (grid, list,
// inspector, quick tag menu, bulk bars, GIPHY results): copy, delete after
// asking, tag changes, favourites, hidden items, sticker marks and imports,
// one item or many, each reported as a notification. Every flow catches its
// own failure; none passes an error on.
//
// Bulk edits change every item in memory and save the library once; bulk
// deletions stay one command per item, with one reload at the end.
import { reactive } from 'vue'
import { type ExternalGifItem, call, errorText, isNativeShell } from '@/api'
import { countBucket, trackEvent } from '@/analytics'
import type { ConfirmQuestion } from '@/components/dialogs/confirmQuestion'
import { errorMessage } from '@/i18n/backendText'
import { translate, translateCount } from '@/i18n'
import { itemName } from '@/components/library/grid/gridModel'
import { ownTitle } from '@/components/library/external/externalGridModel'
import { isSpecialTag } from '@/library/query'
import type { UiGifItem } from '@/library/records'
import { type NotificationInput, useNotifications } from '@/notifications/service'
import { DownloadCancelled, downloadFailure } from '@/stores/externalDownloads'
import { LibraryFileChangedRefusal, useGifStore } from '@/stores/gif'

export type TagEditSource = 'inspector' | 'quick_menu'

export interface ItemActionServices {
  notify(notification: NotificationInput): unknown
  track(event: string, properties: Record<string, unknown>): void
  /** Asks the generic confirmation; resolves true when confirmed. */
  confirm(question: ConfirmQuestion): Promise<boolean>
  native(): boolean
}

function unique(tags: readonly string[]): string[] {
  return [...new Set(tags)]
}

/** The user tags of the first item that every other item also has, in the first item's order. */
export function commonUserTags(items: readonly Pick<UiGifItem, 'tags'>[]): string[] {
  if (items.length === 0) return []
  const [first, ...rest] = items
  const others = rest.map((g) => new Set(g.tags))
  return unique(first.tags.filter((t) => !isSpecialTag(t) && others.every((s) => s.has(t))))
}

/**
 * Each item's new tag list after the bulk tag menu: the common tags missing
 * from `next` leave every item, the tags of `next` that were not common join
 * every item that lacks them; the item's special tags stay, after its user tags.
 */
export function bulkTagLists(
  items: readonly Pick<UiGifItem, 'id' | 'tags'>[],
  common: readonly string[],
  next: readonly string[],
): { added: string[]; removed: string[]; changes: { id: string; tags: string[] }[] } {
  const commonSet = new Set(common)
  const nextSet = new Set(next)
  const added = unique(next.filter((t) => !commonSet.has(t)))
  const removed = common.filter((t) => !nextSet.has(t))
  const changes = items.map((item) => {
    const special = item.tags.filter(isSpecialTag)
    const user = item.tags.filter((t) => !isSpecialTag(t) && !removed.includes(t))
    for (const tag of added) if (!user.includes(tag)) user.push(tag)
    return { id: item.id, tags: unique([...user, ...special]) }
  })
  return { added, removed, changes }
}

/** The tags with `tag` added at the end, or taken out. */
export function withTag(tags: readonly string[], tag: string, on: boolean): string[] {
  return on ? (tags.includes(tag) ? [...tags] : [...tags, tag]) : tags.filter((t) => t !== tag)
}

export function useItemActions(overrides: Partial<ItemActionServices> = {}) {
  const store = useGifStore()
  const { showNotification } = useNotifications()
  const notify = overrides.notify ?? showNotification
  const track = overrides.track ?? trackEvent
  const confirm = overrides.confirm ?? (async () => false)
  const native = overrides.native ?? isNativeShell

  // An edit held back while the library file was changed outside Loop Keep
  // stays in the page; the dialog over the window says why it is not saved.
  const failed = (title: string, error: unknown) => {
    if (!(error instanceof LibraryFileChangedRefusal)) notify({ type: 'error', title: translate(title), message: errorMessage(error), duration: 5000 })
  }

  async function copyItem(item: UiGifItem): Promise<void> {
    try {
      await store.copyToClipboard(item)
      notify({ type: 'success', title: translate('notifications.copy.title'), message: itemName(item, translate), duration: 2000 })
    } catch (error) {
      failed('notifications.copy.failed', error)
    }
  }

  /** The delete question: shown for one item until it is answered. */
  const deleteConfirmation = reactive<{ show: boolean; item: UiGifItem | null }>({ show: false, item: null })

  function requestDelete(item: UiGifItem): void {
    deleteConfirmation.item = item
    deleteConfirmation.show = true
  }

  function cancelDelete(): void {
    deleteConfirmation.show = false
    deleteConfirmation.item = null
  }

  async function confirmDelete(): Promise<void> {
    const item = deleteConfirmation.item
    if (!item) return
    try {
      await store.deleteGif(item)
      cancelDelete()
      notify({
        type: 'success',
        title: translate('notifications.bulkDeleteSuccess.title'),
        message: translate('notifications.delete.message', { name: item.fileName || 'GIF' }),
        duration: 3000,
      })
    } catch (error) {
      // The question stays open, so the user can try again or cancel.
      console.error('Failed to delete GIF:', error)
      failed('notifications.bulkDeleteError.title', error)
    }
  }

  async function updateTags(item: UiGifItem, tags: string[], source: TagEditSource = 'inspector'): Promise<void> {
    const before = (store.gifs.find((g) => g.id === item.id) ?? item).tags.length
    try {
      await store.updateGifTags(item.id, tags)
      track('gif_organized', {
        action: 'tags_updated',
        item_count: 1,
        source,
        previous_tag_count_bucket: countBucket(before),
        tag_count_bucket: countBucket(tags.length),
        tag_delta: tags.length - before,
      })
      notify({ type: 'success', title: translate('notifications.tags.updated'), message: translate('notifications.saved'), duration: 2000 })
    } catch (error) {
      failed('notifications.tags.failed', error)
    }
  }

  /** Keeps the sticker flag the inspector has just set on the back end. */
  async function saveStickerState(item: UiGifItem, isSticker: boolean): Promise<void> {
    try {
      if (!(await store.setStickerFlag(item.id, isSticker))) return
      stickerSaved(item, isSticker)
    } catch (error) {
      failed('notifications.stickers.failed', error)
    }
  }

  // ---- copy, many --------------------------------------------------------------
  async function copyItems(items: UiGifItem[]): Promise<void> {
    if (items.length === 0) return
    try {
      const copied = await store.copyMultipleToClipboard(items)
      notify({ type: 'success', title: translate('notifications.copy.title'), message: translateCount('notifications.copy.many', copied.length), duration: 3000 })
    } catch (error) {
      const text = errorText(error)
      const message = text.includes('No valid files') ? translate('notifications.copy.missing') : errorMessage(error)
      notify({ type: 'error', title: translate('notifications.copy.failedMany'), message, duration: 5000 })
    }
  }

  // ---- delete, many ------------------------------------------------------------
  async function deleteItems(items: UiGifItem[]): Promise<void> {
    if (items.length === 0) return
    const count = items.length
    // The catalogs count GIFs only in the plural: one is told as "this GIF", by its name.
    const one = count === 1 ? items[0] : null
    const ok = await confirm({
      title: translate(one ? 'dialogs.deleteGif.title' : 'dialogs.bulkDeleteGif.title', { count }),
      message: translate(one ? 'dialogs.deleteGif.description' : 'dialogs.bulkDeleteGif.description', { count }),
      confirmLabel: translate('common.delete'),
      danger: true,
    })
    if (!ok) return
    try {
      await store.deleteGifs(items)
      notify({
        type: 'success',
        title: translate('notifications.bulkDeleteSuccess.title'),
        message: one ? itemName(one, translate) : translate('notifications.bulkDeleteSuccess.message', { count }),
        duration: 3000,
      })
    } catch (error) {
      failed('notifications.bulkDeleteError.title', error)
    }
  }

  // ---- favourites and hidden items -------------------------------------------------
  const toggleTexts = {
    favorite: { on: 'notifications.favorites.added', off: 'notifications.favorites.removed', failure: 'notifications.favorites.failed' },
    hidden: { on: 'notifications.hidden.hidden', off: 'notifications.hidden.visible', failure: 'notifications.hidden.failed' },
  } as const

  async function toggleTag(item: UiGifItem, tag: 'favorite' | 'hidden'): Promise<void> {
    const on = !item.tags.includes(tag)
    const texts = toggleTexts[tag]
    try {
      await store.updateGifTags(item.id, withTag(item.tags, tag, on))
      track('gif_organized', { action: `${tag}_${on ? 'added' : 'removed'}`, item_count: 1, source: 'grid_or_list' })
      notify({ type: 'success', title: translate(on ? texts.on : texts.off), message: itemName(item, translate), duration: 2000 })
    } catch (error) {
      failed(texts.failure, error)
    }
  }

  const bulkTagTexts = {
    favorite: {
      on: { title: 'notifications.favorites.added', message: 'notifications.favorites.addedMany', failure: 'notifications.favorites.addFailed' },
      off: { title: 'notifications.favorites.removed', message: 'notifications.favorites.removedMany', failure: 'notifications.favorites.removeFailed' },
    },
    hidden: {
      on: { title: 'notifications.hidden.hiddenMany', message: 'notifications.hidden.hidMany', failure: 'notifications.hidden.hideFailed' },
      off: { title: 'notifications.hidden.visibleMany', message: 'notifications.hidden.showedMany', failure: 'notifications.hidden.showFailed' },
    },
  } as const

  /** Adds `tag` to (or takes it from) every item given; the count reported is the number given. */
  async function bulkSetTag(items: UiGifItem[], tag: 'favorite' | 'hidden', on: boolean): Promise<void> {
    const texts = bulkTagTexts[tag][on ? 'on' : 'off']
    // Only the items the change alters: the others would be saved as they are.
    const changes = items.filter((g) => on !== g.tags.includes(tag)).map((g) => ({ id: g.id, tags: withTag(g.tags, tag, on) }))
    try {
      await store.updateTagsOfMany(changes)
      track('gif_organized', { action: `${tag}_${on ? 'added' : 'removed'}`, item_count: items.length, source: 'bulk' })
      notify({ type: 'success', title: translate(texts.title), message: translateCount(texts.message, items.length), duration: 3000 })
    } catch (error) {
      failed(texts.failure, error)
    }
  }

  // ---- bulk tags ----------------------------------------------------------------------
  /** The bulk tag menu: open over these items, showing their common tags. */
  const bulkTagMenu = reactive<{ show: boolean; items: UiGifItem[]; common: string[]; position: { x: number; y: number } }>({
    show: false,
    items: [],
    common: [],
    position: { x: 0, y: 0 },
  })

  function openBulkTags(items: UiGifItem[]): void {
    if (items.length === 0) return
    const common = commonUserTags(items)
    track('gif_organized', {
      action: 'bulk_tags_opened',
      item_count: items.length,
      item_count_bucket: countBucket(items.length),
      common_tag_count_bucket: countBucket(common.length),
      source: 'bulk',
    })
    bulkTagMenu.items = items
    bulkTagMenu.common = common
    bulkTagMenu.position = { x: Math.round(window.innerWidth / 2), y: Math.round(window.innerHeight / 2) }
    bulkTagMenu.show = true
  }

  function closeBulkTags(): void {
    bulkTagMenu.show = false
    bulkTagMenu.items = []
    bulkTagMenu.common = []
  }

  async function applyBulkTags(next: string[]): Promise<void> {
    const items = bulkTagMenu.items
    const { added, removed, changes } = bulkTagLists(items, bulkTagMenu.common, next)
    try {
      await store.updateTagsOfMany(changes)
      const last = changes.at(-1)
      track('gif_organized', {
        action: 'tags_updated',
        item_count: items.length,
        source: 'bulk',
        tags_added_count_bucket: countBucket(added.length),
        tags_removed_count_bucket: countBucket(removed.length),
        resulting_tag_count_bucket: countBucket(last ? last.tags.length : 0),
      })
      notify({ type: 'success', title: translate('notifications.tags.updated'), message: translateCount('notifications.tags.updatedMany', items.length), duration: 3000 })
    } catch (error) {
      failed('notifications.tags.failed', error)
    } finally {
      closeBulkTags()
    }
  }

  // ---- stickers --------------------------------------------------------------------------
  /** A bulk sticker change tells its items' marks and its count in one toast. */
  const BULK_STICKER_STORY = 'bulk-stickers'

  function stickerSaved(item: UiGifItem, isSticker: boolean, story?: string): void {
    track('gif_organized', { action: isSticker ? 'sticker_marked' : 'sticker_unmarked', item_count: 1, source: 'inspector' })
    notify({
      type: 'success',
      title: translate(isSticker ? 'notifications.stickers.marked' : 'notifications.stickers.unmarked'),
      message: translate('notifications.saved'),
      duration: 2000,
      story,
    })
  }

  /** The grid's and list's sticker button: the back end marks, then the library keeps it. */
  async function toggleSticker(item: UiGifItem): Promise<void> {
    if (!native()) return
    const next = !item.isSticker
    try {
      await store.runLibraryCommand(() => call(next ? 'mark_as_sticker' : 'unmark_as_sticker', { itemId: item.id }))
    } catch (error) {
      // Held back (the library file changed outside Loop Keep): the mark stays in the page.
      if (!(error instanceof LibraryFileChangedRefusal)) {
        failed('notifications.stickers.failed', error)
        return
      }
    }
    await saveStickerState(item, next)
  }

  async function bulkSetSticker(items: UiGifItem[], on: boolean): Promise<void> {
    const chosen = items.filter((g) => (on ? g.hasTransparency === true && !g.isSticker : g.isSticker))
    const texts = on
      ? { title: 'notifications.stickers.addedMany', message: 'notifications.stickers.addedCount', failure: 'notifications.stickers.addFailed' }
      : { title: 'notifications.stickers.removedMany', message: 'notifications.stickers.removedCount', failure: 'notifications.stickers.removeFailed' }
    try {
      const done = chosen.length === 0 || !native() ? [] : await store.setStickerFlagOfMany(chosen, on)
      for (const item of done) stickerSaved(item, on, BULK_STICKER_STORY)
      if (done.length > 0) track('gif_organized', { action: on ? 'sticker_marked' : 'sticker_unmarked', item_count: done.length, source: 'bulk' })
      notify({ type: 'success', title: translate(texts.title), message: translateCount(texts.message, done.length), duration: 3000, story: BULK_STICKER_STORY })
    } catch (error) {
      if (error instanceof LibraryFileChangedRefusal) return
      notify({ type: 'error', title: translate(texts.failure), message: errorMessage(error), duration: 5000, story: BULK_STICKER_STORY })
    }
  }

  // ---- GIPHY import -------------------------------------------------------------------------
  /** One download per result: a click while it is queued or runs adds nothing (nor a second notice). */
  async function importExternal(item: ExternalGifItem): Promise<void> {
    if (store.isExternalDownloadRunning(item)) return
    const kind = store.externalContentType === 'stickers' ? 'sticker' : 'gif'
    try {
      await store.importExternal(item, false)
      notify({
        type: 'success',
        title: translate(`notifications.import.${kind}Title`),
        message: translate(`notifications.import.${kind}Message`, { name: ownTitle(item) ?? item.provider }),
        duration: 3000,
      })
    } catch (error) {
      if (error instanceof DownloadCancelled) return
      console.error('Failed to import GIF:', error)
      const { failure, status } = downloadFailure(error)
      notify({ type: 'error', title: translate('notifications.import.failed'), message: translate(`library.external.download.errors.${failure}`, { status: status ?? '' }), duration: 5000 })
    }
  }

  return {
    copyItem,
    copyItems,
    deleteConfirmation,
    requestDelete,
    cancelDelete,
    confirmDelete,
    deleteItems,
    updateTags,
    saveStickerState,
    toggleSticker,
    toggleTag,
    bulkSetTag,
    bulkTagMenu,
    openBulkTags,
    closeBulkTags,
    applyBulkTags,
    bulkSetSticker,
    importExternal,
  }
}
