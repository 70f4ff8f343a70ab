// Deletion: items moved to the trash one by one or several in turn, and the
// duplicates view's batch. A deleted item leaves saves the moment the back
// end has removed it, so no save in between can bring it back.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { type DeleteDuplicatesResult, call } from '@/api'
import { type UiGifItem, toGifItem } from '@/library/records'
import { eachInTurn } from './edits'
import { fail, useLibraryStore } from './library'
import { reportFailure, storeServices as services } from './services'

const DELETE_SETTLE_MS = 300

export const useDeletionStore = defineStore('deletion', () => {
  const library = useLibraryStore()
  const deletingGifIds = ref(new Set<string>())

  function forgetSelection(ids: ReadonlySet<string>): void {
    if (library.selectedGifId !== null && ids.has(library.selectedGifId)) library.selectedGifId = null
  }

  /** Moves one item to the trash (the item shows its deleting state meanwhile). */
  async function trash(item: UiGifItem): Promise<void> {
    deletingGifIds.value.add(item.id)
    try {
      await library.runLibraryCommand(async () => {
        await call('delete_gif', { item: toGifItem(item) })
        // Gone from the stored library: no later save may bring it back.
        library.markRemoved(item.id, true)
      })
    } catch (error) {
      deletingGifIds.value.delete(item.id)
      throw error
    }
  }

  /** Takes deleted items off the screen once their deleting state has shown, then reloads. */
  async function settleDeleted(gone: ReadonlySet<string>): Promise<void> {
    await services().sleep(DELETE_SETTLE_MS)
    library.setGifs(library.gifs.filter((g) => !gone.has(g.id)))
    for (const id of gone) {
      library.markRemoved(id, false)
      deletingGifIds.value.delete(id)
    }
    forgetSelection(gone)
    await library.loadSnapshot()
  }

  async function deleteGif(item: UiGifItem): Promise<true> {
    try {
      await trash(item)
    } catch (error) {
      fail('Failed to delete GIF:', 'store_delete_gif', error)
    }
    await settleDeleted(new Set([item.id]))
    return true
  }

  /**
   * Moves several items to the trash, one `delete_gif` each, in turn; the
   * first failure stops the loop. The library is reloaded once at the end,
   * also after a failure, so what was deleted leaves the screen. Resolves
   * with the number deleted; a failure rejects after the reload.
   */
  async function deleteGifs(items: readonly UiGifItem[]): Promise<number> {
    const { done, failure } = await eachInTurn(items, trash)
    if (failure) reportFailure('store_delete_gif', failure.error, 'Failed to delete GIF:')
    if (done.length > 0) await settleDeleted(new Set(done.map((g) => g.id)))
    if (failure) throw failure.error
    return done.length
  }

  async function deleteDuplicateGifs(ids: string[]): Promise<DeleteDuplicatesResult> {
    return library.runLibraryCommand(async () => {
      const reply = await call('delete_duplicate_gifs', { ids })
      if (reply.deleted_ids.length > 0) {
        const gone = new Set(reply.deleted_ids)
        library.setGifs(library.gifs.filter((g) => !gone.has(g.id)))
        forgetSelection(gone)
      }
      return reply
    })
  }

  return { deletingGifIds, deleteGif, deleteGifs, deleteDuplicateGifs }
})
