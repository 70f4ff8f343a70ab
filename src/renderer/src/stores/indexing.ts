// Indexing: the passes that scan folders, index new and unindexed files and
// rebuild derived data, with the progress the back end reports while they run.
//
// Passes work on a copy sent when they start; their replies are merged by id
// into the list as it is then (`mergeById`), so edits made during a long pass
// survive it. `isIndexing` is the only guard: passes do not queue.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { type GifItem, type IndexingComplete, type IndexingProgress, type Unlisten, type UnreadFolder, call, listen } from '@/api'
import { translate, translateCount } from '@/i18n'
import { isInFolder } from '@/library/cloudStorage'
import type { UnreadFolderReport } from '@/library/folderErrors'
import { mergeById, withScanState } from '@/library/merge'
import { type UiGifItem, type UiIndexedFolder, toGifItem, toIndexedFolder, toUiFolder, toUiGifItem } from '@/library/records'
import { tellFound, tellHoldNone, tellIndexingEnded, tellIndexingStarts, tellReindexed, tellUnread } from './indexingNotices'
import { fail, useLibraryStore } from './library'
import { reportFailure, storeServices as services } from './services'

export interface IndexingProgressState {
  currentCount: number
  totalCount: number
  currentFolder: string
  currentFile: string | null
}

const noProgress = (): IndexingProgressState => ({ currentCount: 0, totalCount: 0, currentFolder: '', currentFile: null })

export const useIndexingStore = defineStore('indexing', () => {
  const library = useLibraryStore()
  const isIndexing = ref(false)
  const indexingMode = ref<'index' | 'sync'>('index')
  /** The derived-data pass runs; it never reads the cancel flag, so nothing can cancel it. */
  const derivedPassRunning = ref(false)
  const indexingProgress = ref<IndexingProgressState>(noProgress())

  let progressUnlisteners: Unlisten[] = []
  let progressGeneration = 0

  function dropProgressSubscriptions(): void {
    progressGeneration++
    const old = progressUnlisteners
    progressUnlisteners = []
    for (const u of old) u()
  }

  function takeProgress(p: Partial<IndexingProgress>, counts: 'all' | 'counts'): void {
    const cur = indexingProgress.value
    indexingProgress.value =
      counts === 'all'
        ? {
            currentCount: p.current_count ?? 0,
            totalCount: p.total_count ?? 0,
            currentFolder: p.current_folder ?? '',
            currentFile: p.current_file ?? null,
          }
        : { ...cur, currentCount: p.current_count ?? cur.currentCount, totalCount: p.total_count ?? cur.totalCount }
  }

  function subscribeToProgress(): void {
    dropProgressSubscriptions()
    const generation = progressGeneration
    const keep = (u: Unlisten) => {
      if (generation === progressGeneration) progressUnlisteners.push(u)
      else u()
    }
    listen('indexing_progress', (p) => {
      if (!isIndexing.value) isIndexing.value = true
      takeProgress(p, 'all')
    })
      .then(keep)
      .catch(() => {})
    listen('indexing_complete', (p: IndexingComplete) => {
      takeProgress(p, 'counts')
      isIndexing.value = false
      dropProgressSubscriptions()
    })
      .then(keep)
      .catch(() => {})
  }

  /** One indexing action: guarded by `isIndexing`, with progress followed while it runs. */
  async function indexing<T>(mode: 'index' | 'sync', reindex: boolean, idle: T, body: () => Promise<T>): Promise<T> {
    if (isIndexing.value) return idle
    indexingMode.value = mode
    isIndexing.value = true
    subscribeToProgress()
    try {
      return await body()
    } finally {
      isIndexing.value = false
      if (reindex) indexingProgress.value = noProgress()
      else dropProgressSubscriptions()
    }
  }

  async function setScanTime(ids: string[]): Promise<void> {
    try {
      await library.runLibraryCommand(() => call('update_folder_scan_timestamps', { folderIds: ids }))
      const now = services().now().toISOString()
      const set = new Set(ids)
      library.setFolders(library.indexedFolders.map((f) => (set.has(f.id) ? { ...f, lastScan: now } : f)))
    } catch (error) {
      console.error('Failed to update folder scan timestamps:', error)
    }
  }

  function trackIndexCompleted(properties: Record<string, unknown>): void {
    services().track('library_index_completed', {
      folder_count: library.indexedFolders.length,
      gif_count: library.gifs.length,
      added_count: 0,
      updated_count: 0,
      ...properties,
    })
  }

  /** Sends the library as it is now and merges the items of the reply back into it. */
  async function mergeReply(send: (sent: UiGifItem[]) => Promise<readonly GifItem[]>): Promise<void> {
    const sent = library.gifs
    const reply = await send(sent)
    library.setGifs(mergeById(library.gifs, sent, reply.map(toUiGifItem)))
  }

  /**
   * Takes in what a pass said of the folders it walked: each unread one
   * gets its error, each one read whole loses an error it had. Returns the
   * unread ones as the library holds them, and whether any folder changed.
   */
  function takeFolderErrors(walked: readonly UiIndexedFolder[], unread: readonly UnreadFolder[]): {
    reports: UnreadFolderReport<UiIndexedFolder>[]
    changed: boolean
  } {
    const errorOf = new Map(unread.map((u) => [u.id, u.error]))
    const walkedIds = new Set(walked.map((f) => f.id))
    let changed = false
    const next = library.indexedFolders.map((f) => {
      if (!walkedIds.has(f.id)) return f
      const error = errorOf.get(f.id) ?? null
      if (f.error === error) return f
      changed = true
      return { ...f, error }
    })
    if (changed) library.setFolders(next)
    const reports = next.filter((f) => errorOf.has(f.id)).map((f) => ({ folder: f, error: f.error ?? '' }))
    return { reports, changed }
  }

  const indexUnindexed = () => mergeReply((sent) => call('index_unindexed_files', { items: sent.map(toGifItem) }))
  const unindexedCount = () => library.gifs.filter((g) => !g.indexed).length

  /**
   * Scans folders just added and indexes their files. `story` names the
   * action the scan belongs to, whose toast its notices go on in.
   */
  async function scanNewFolders(folders: UiIndexedFolder[], story?: string): Promise<void> {
    if (!library.snapshot) return
    return indexing('index', false, undefined, async () => {
      try {
        const sent = library.gifs
        const reply = await call('scan_new_folders', {
          newFolders: folders.map(toIndexedFolder),
          existingItems: sent.map(toGifItem),
        })
        if (reply.items) library.setGifs(mergeById(library.gifs, sent, reply.items.map(toUiGifItem)))
        const { reports } = takeFolderErrors(folders, reply.unread_folders ?? [])
        await setScanTime(folders.map((f) => f.id))
        await library.saveSnapshot()
        // What the scan found is told before the indexing it leads to, so
        // that the story's last step says how the indexing ended.
        const added = reply.changes?.added?.length ?? 0
        const addedPaths = (reply.changes?.added ?? []).map((g) => g.file_path)
        const unreadIds = new Set(reports.map((r) => r.folder.id))
        // A folder read whole in which nothing was found holds no animated file.
        const empty = folders.filter((f) => !unreadIds.has(f.id) && !addedPaths.some((p) => isInFolder(p, f.path)))
        if (added > 0) tellFound(added, story)
        const unindexed = unindexedCount()
        if (unindexed > 0) {
          tellIndexingStarts(story)
          await indexUnindexed()
          await library.saveSnapshot()
          // A cancelled pass leaves the rest unindexed: say how many were done.
          tellIndexingEnded(Math.max(0, unindexed - unindexedCount()), unindexed, story)
        }
        // Last, so that the story ends with what is left to know of the folders.
        tellHoldNone(empty, story)
        tellUnread(reports, story)
        trackIndexCompleted({ operation: 'scan_new_folders', folder_count: folders.length, added_count: added, unindexed_count: unindexed })
      } catch (error) {
        fail('Failed to scan new folders:', 'store_scan_new_folders', error)
      }
    })
  }

  /** Why `path` cannot be a library folder, or null when it can (asked before a folder is added). */
  async function folderRefusal(path: string): Promise<string | null> {
    return call('check_new_folder', { folderPath: path })
  }

  async function takeStoredFolderErrors(): Promise<void> {
    const folders = await library.runLibraryCommand(() => call('get_indexed_folders')).catch((error: unknown) => {
      console.warn('Failed to read the folders after a scan:', error)
      return null
    })
    if (folders) library.setFolders(withScanState(library.indexedFolders, folders.map(toUiFolder)))
  }

  /**
   * Looks for files not yet in the library; resolves with how many were
   * added. `story` names the action it runs for: when nothing new was
   * found, the folders it could not read end that action's toast.
   */
  async function syncIndexIfNewGifs(story?: string): Promise<number> {
    if (!library.snapshot) return 0
    return indexing('sync', false, 0, async () => {
      try {
        const sent = library.gifs
        const reply = await call('index_new_gifs_only', {
          folders: library.indexedFolders.map(toIndexedFolder),
          existingItems: sent.map(toGifItem),
        })
        const walked = library.indexedFolders
        // The walk clears the error of a folder it read whole (its drive is
        // back) in the stored library: the page takes it from there.
        if (library.indexedFolders.some((f) => f.error)) await takeStoredFolderErrors()
        const added = reply.changes?.added?.length ?? 0
        // The folders the walk could not read, with why, as the reply names them.
        const { reports, changed } = reply.unread_folders ? takeFolderErrors(walked, reply.unread_folders) : { reports: [], changed: false }
        if (added === 0) {
          // Nothing new; what the folders now say is kept all the same.
          if (changed) await library.saveSnapshot()
          tellUnread(reports, story)
          return 0
        }
        if (reply.items) library.setGifs(mergeById(library.gifs, sent, reply.items.map(toUiGifItem)))
        await setScanTime(library.indexedFolders.map((f) => f.id))
        await library.saveSnapshot()
        tellUnread(reports)
        trackIndexCompleted({ operation: 'index_new_gifs_only', added_count: added })
        return added
      } catch (error) {
        fail('Failed to sync index:', 'store_sync_index_if_new_gifs', error)
      }
    })
  }

  async function indexUnindexedFiles(): Promise<void> {
    if (!library.snapshot || isIndexing.value) return
    const count = unindexedCount()
    if (count === 0) return
    return indexing('index', false, undefined, async () => {
      try {
        await indexUnindexed()
        await library.saveSnapshot()
        trackIndexCompleted({ operation: 'index_unindexed_files', updated_count: count })
      } catch (error) {
        fail('Failed to index unindexed files:', 'store_index_unindexed_files', error)
      }
    })
  }

  /** Asks the running pass to stop; not queued, so it never waits behind what it cancels. */
  async function cancelIndexing(): Promise<void> {
    try {
      await call('cancel_indexing')
    } catch (error) {
      reportFailure('store_cancel_indexing', error, 'Failed to cancel indexing:')
    }
  }

  /** Resolves with how many folders the rescan could not read (told in a notice of their own). */
  async function reindexAllFolders(): Promise<number> {
    if (library.indexedFolders.length === 0) throw new Error('No folders to reindex')
    if (!library.snapshot) return 0
    return indexing('index', true, 0, async () => {
      try {
        const walked = library.indexedFolders
        const sent = library.gifs
        const { items, folders } = await library.runLibraryCommand(async () => {
          const items = await call('reindex_all_folders')
          // The pass stamped every folder and set or cleared its error (a
          // folder it could not read keeps its items and says why); they are
          // read back before any save of the page's copy can write over them.
          const folders = await call('get_indexed_folders').catch((error: unknown) => {
            console.warn('Failed to read the folders after reindexing:', error)
            return null
          })
          return { items, folders }
        })
        library.setGifs(mergeById(library.gifs, sent, items.map(toUiGifItem)))
        if (folders) library.setFolders(withScanState(library.indexedFolders, folders.map(toUiFolder)))
        await library.saveSnapshot()
        // The rescan leaves new and moved items without metadata and
        // previews; they are indexed now, under the same pass, so a finished
        // reindex leaves the whole library indexed.
        if (unindexedCount() > 0) {
          await indexUnindexed()
          await library.saveSnapshot()
        }
        const n = library.gifs.length
        tellReindexed(translateCount('notifications.indexing.reindexFound', n), 4000)
        // The rescan set the error of each folder it could not read (and
        // cleared the others'): those are the ones to name.
        const walkedIds = new Set(walked.map((f) => f.id))
        const reports = library.indexedFolders
          .filter((f) => walkedIds.has(f.id) && f.error)
          .map((f) => ({ folder: f, error: f.error ?? '' }))
        tellUnread(reports)
        trackIndexCompleted({ operation: 'reindex_all_folders' })
        return reports.length
      } catch (error) {
        fail('Failed to reindex all folders:', 'store_reindex_all_folders', error)
      }
    })
  }

  async function reindexDerivedData(options: { previewImages: boolean; stickerSuggestions: boolean }): Promise<void> {
    const { previewImages, stickerSuggestions } = options
    if (!previewImages && !stickerSuggestions) return
    return indexing('index', true, undefined, async () => {
      library.subscribeToSnapshotUpdates()
      derivedPassRunning.value = true
      try {
        const sent = library.gifs
        const items = await library.runLibraryCommand(() =>
          call('reindex_gif_derived_data', { options: { preview_images: previewImages, sticker_suggestions: stickerSuggestions } }),
        )
        if (sent.length > 0) {
          library.setGifs(mergeById(library.gifs, sent, items.map(toUiGifItem)))
          await library.saveSnapshot()
        }
        const updated = previewImages && stickerSuggestions ? 'updatedBoth' : previewImages ? 'updatedPreviews' : 'updatedStickers'
        tellReindexed(translate(`notifications.indexing.${updated}`), 3500)
        trackIndexCompleted({
          operation: 'reindex_derived_data',
          preview_images: previewImages,
          sticker_suggestions: stickerSuggestions,
        })
      } catch (error) {
        fail('Failed to reindex derived data:', 'store_reindex_derived_data', error)
      } finally {
        derivedPassRunning.value = false
      }
    })
  }

  /** Marks every indexed item with transparency a sticker; resolves with how many were marked. */
  async function addAllIndexedStickers(): Promise<number> {
    try {
      const count = await library.runLibraryCommand(() => call('add_all_indexed_stickers'))
      if (count > 0) {
        library.setGifs(library.gifs.map((g) => (!g.isSticker && g.hasTransparency === true ? { ...g, isSticker: true } : g)))
        await library.saveSnapshot()
      }
      services().track('library_index_completed', {
        operation: 'add_all_indexed_stickers',
        gif_count: library.gifs.length,
        added_count: count,
      })
      return count
    } catch (error) {
      fail('Failed to add all indexed stickers:', 'store_add_all_indexed_stickers', error)
    }
  }

  return {
    isIndexing,
    indexingMode,
    derivedPassRunning,
    indexingProgress,
    scanNewFolders,
    folderRefusal,
    syncIndexIfNewGifs,
    indexUnindexedFiles,
    cancelIndexing,
    reindexAllFolders,
    reindexDerivedData,
    addAllIndexedStickers,
  }
})
