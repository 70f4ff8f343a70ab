// Deletion: one item moved to the trash, several at once (the back end
// moves them in turn and saves the library once), and the duplicates view's
// batch. A deleted item leaves saves the moment the back end has removed
// it, so no save in between can bring it back.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { type DeleteDuplicatesResult, call } from '@/api'
import { type UiGifItem, toGifItem } from '@/library/records'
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
   * Moves several items to the trash with one `delete_duplicate_gifs`: the
   * back end moves their files in turn and then saves the library once,
   * without the items whose file it moved. Those leave the screen after
   * their deleting state and the library is reloaded once. Resolves with
   * the number deleted; when a file could not be moved (its item stays),
   * rejects with the first such error after the reload.
   */
  async function deleteGifs(items: readonly UiGifItem[]): Promise<number> {
    const ids = items.map((g) => g.id)
    for (const id of ids) deletingGifIds.value.add(id)
    let reply: DeleteDuplicatesResult
    try {
      reply = await library.runLibraryCommand(async () => {
        const r = await call('delete_duplicate_gifs', { ids })
        // Gone from the stored library: no later save may bring them back.
        for (const id of r.deleted_ids) library.markRemoved(id, true)
        return r
      })
    } catch (error) {
      for (const id of ids) deletingGifIds.value.delete(id)
      fail('Failed to delete GIF:', 'store_delete_gif', error)
    }
    const gone = new Set(reply.deleted_ids)
    for (const id of ids) if (!gone.has(id)) deletingGifIds.value.delete(id)
    const failure = reply.failures[0]
    if (failure) reportFailure('store_delete_gif', failure.error, 'Failed to delete GIF:')
    if (gone.size > 0) await settleDeleted(gone)
    if (failure) throw failure.error
    return gone.size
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
