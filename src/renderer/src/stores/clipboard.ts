// Copying library items to the clipboard: the back end counts the use and
// saves it, and the new usage count is kept in the library (saved again
// only when the back end did not hold the whole library before).
import { defineStore } from 'pinia'
import { call } from '@/api'
import { updateItem } from '@/library/merge'
import { type UiGifItem, toGifItem, toUiGifItem } from '@/library/records'
import { fail, useLibraryStore } from './library'
import { storeServices as services } from './services'

export const useClipboardStore = defineStore('clipboard', () => {
  const library = useLibraryStore()

  function takeUsageCount(updated: UiGifItem): UiGifItem | undefined {
    library.setGifs(
      updateItem(library.gifs, updated.id, (cur) =>
        cur.usageCount === updated.usageCount ? cur : { ...cur, usageCount: updated.usageCount },
      ) as UiGifItem[],
    )
    return library.gifs.find((g) => g.id === updated.id)
  }

  async function copyToClipboard(item: UiGifItem): Promise<UiGifItem> {
    try {
      const { updated, current } = await library.runStoredChange(
        () => call('copy_to_clipboard', { item: toGifItem(item) }),
        (reply) => {
          const updated = toUiGifItem(reply)
          return { updated, current: takeUsageCount(updated) ?? updated }
        },
      )
      services().track('gif_copied', {
        source: 'library',
        batch_size: 1,
        usage_count: updated.usageCount,
        has_tags: updated.tags.length > 0,
        is_sticker: updated.isSticker,
      })
      return current
    } catch (error) {
      fail('Failed to copy to clipboard:', 'store_copy_to_clipboard', error)
    }
  }

  async function copyMultipleToClipboard(items: UiGifItem[]): Promise<UiGifItem[]> {
    try {
      const copied = await library.runStoredChange(
        () => call('copy_multiple_to_clipboard', { items: items.map(toGifItem) }),
        (reply) => reply.map(toUiGifItem).map((u) => takeUsageCount(u) ?? u),
      )
      services().track('gif_copied', { source: 'library', batch_size: copied.length, is_batch: true })
      return copied
    } catch (error) {
      fail('Failed to copy multiple items to clipboard:', 'store_copy_multiple_to_clipboard', error)
    }
  }

  return { copyToClipboard, copyMultipleToClipboard }
})
