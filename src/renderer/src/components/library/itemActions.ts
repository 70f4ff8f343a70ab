// What the main view does with the events of one item's screens (the
// inspector, the quick tag menu): copy, delete after asking, tag changes and
// sticker marks, each reported as a notification. Every flow catches its
// own failure; none passes an error on.
import { reactive } from 'vue'
import { errorText } from '@/api'
import { countBucket, trackEvent } from '@/analytics'
import type { UiGifItem } from '@/library/records'
import { type NotificationInput, useNotifications } from '@/notifications/service'
import { useGifStore } from '@/stores/gif'

export type TagEditSource = 'inspector' | 'quick_menu'

export interface ItemActionServices {
  notify(notification: NotificationInput): unknown
  track(event: string, properties: Record<string, unknown>): void
}

export function useItemActions(overrides: Partial<ItemActionServices> = {}) {
  const store = useGifStore()
  const { showNotification } = useNotifications()
  const notify = overrides.notify ?? showNotification
  const track = overrides.track ?? trackEvent

  const failed = (title: string, error: unknown) => notify({ type: 'error', title, message: errorText(error), duration: 5000 })

  async function copyItem(item: UiGifItem): Promise<void> {
    try {
      await store.copyToClipboard(item)
      notify({ type: 'success', title: 'Copied to clipboard', message: item.title || item.fileName, duration: 2000 })
    } catch (error) {
      failed('Copy failed', error)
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
      notify({ type: 'success', title: 'Moved to Trash', message: `${item.fileName || 'GIF'} has been moved to the Trash`, duration: 3000 })
    } catch (error) {
      // The question stays open, so the user can try again or cancel.
      console.error('Failed to delete GIF:', error)
      failed('Delete failed', error)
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
      notify({ type: 'success', title: 'Tags updated', message: 'Your changes have been saved.', duration: 2000 })
    } catch (error) {
      failed('Failed to update tags', error)
    }
  }

  /** Keeps the sticker flag the inspector has just set on the back end. */
  async function saveStickerState(item: UiGifItem, isSticker: boolean): Promise<void> {
    try {
      if (!(await store.setStickerFlag(item.id, isSticker))) return
      track('gif_organized', { action: isSticker ? 'sticker_marked' : 'sticker_unmarked', item_count: 1, source: 'inspector' })
      notify({
        type: 'success',
        title: isSticker ? 'Marked as sticker' : 'Removed sticker',
        message: 'Your changes have been saved.',
        duration: 2000,
      })
    } catch (error) {
      failed('Failed to update sticker status', error)
    }
  }

  return { copyItem, deleteConfirmation, requestDelete, cancelDelete, confirmDelete, updateTags, saveStickerState }
}
