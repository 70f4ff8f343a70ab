// The main view's folder and library actions: adding a folder (its scan
// queued until indexing is idle), removing a folder or a tag after asking,
// opening a folder, looking for new files, and marking every sticker.
import { type Ref, watch } from 'vue'
import { call, isNativeShell, openDialog } from '@/api'
import { trackEvent } from '@/analytics'
import type { ConfirmQuestion } from '@/components/dialogs/confirmQuestion'
import { isInFolder } from '@/components/sidebar/sidebarModel'
import { folderLabel } from '@/library/cloudStorage'
import { FolderScanQueue } from '@/library/folderScanQueue'
import type { UiIndexedFolder } from '@/library/records'
import { errorMessage } from '@/i18n/backendText'
import { translate, translateCount } from '@/i18n'
import { type NotificationInput, useNotifications } from '@/notifications/service'
import { useGifStore } from '@/stores/gif'
import { type Translate, folderRefusalMessage } from './folderRefusal'

export interface FolderActionsDeps {
  currentViewId: Ref<string>
  giphyViewOpen: Readonly<Ref<boolean>>
  returnToAll(): void
  reloadExternal(): void
  /** Called before the folder picker opens (the tour steps aside). */
  beforeFolderPicker(): void
  confirm(question: ConfirmQuestion): Promise<boolean>
  t: Translate
}

function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const hex = Array.from({ length: 32 }, () => Math.floor(Math.random() * 16).toString(16)).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-${((parseInt(hex[16], 16) & 3) | 8).toString(16)}${hex.slice(17, 20)}-${hex.slice(20)}`
}

/**
 * The actions whose notices tell one story in one toast: adding a folder
 * with the scan and indexing it starts, and a refresh with what it found.
 */
export const ADD_FOLDER_STORY = 'add-folder'
export const REFRESH_STORY = 'refresh'

export function useFolderActions(deps: FolderActionsDeps) {
  const store = useGifStore()
  const { showNotification } = useNotifications()
  const notify = (n: NotificationInput) => showNotification(n)
  const fail = (title: string, error: unknown, story?: string) =>
    notify({ type: 'error', title: translate(title), message: errorMessage(error), duration: 5000, story })

  const scanQueue = new FolderScanQueue({
    isIndexing: () => store.isIndexing,
    scan: (folders) => store.scanNewFolders(folders, ADD_FOLDER_STORY),
    stillInLibrary: (f) => store.indexedFolders.some((x) => x.id === f.id),
    onError: (error) => fail('notifications.folders.scanFailed', error, ADD_FOLDER_STORY),
  })
  watch(
    () => store.isIndexing,
    (indexing) => {
      if (!indexing) scanQueue.idle()
    },
  )

  async function addFolder(): Promise<void> {
    deps.beforeFolderPicker()
    let path: string | null
    try {
      const picked = await openDialog({ directory: true, multiple: false, title: deps.t('dialogs.addFolder.dialogTitle') })
      path = Array.isArray(picked) ? (picked[0] ?? null) : picked
    } catch (error) {
      fail('notifications.folders.selectFailed', error)
      return
    }
    if (!path) return
    if (store.indexedFolders.some((f) => f.path === path)) {
      notify({ type: 'info', title: translate('notifications.folders.alreadyAdded'), message: path, duration: 3000 })
      return
    }
    // A folder that can be no library folder (the disk's root, a kernel
    // file system, the program's own data) is refused before anything is
    // saved or scanned.
    let refusal: string | null
    try {
      refusal = await store.folderRefusal(path)
    } catch (error) {
      fail('notifications.folders.addFailed', error)
      return
    }
    if (refusal) {
      notify({ type: 'error', title: deps.t('notifications.folderRefused.title'), message: folderRefusalMessage(path, refusal, deps.t), duration: 5000 })
      return
    }
    notify({ type: 'info', title: translate('notifications.folders.indexingInBackground'), message: path, duration: 3000, story: ADD_FOLDER_STORY })
    const folder: UiIndexedFolder = { id: newId(), path, dateAdded: new Date().toISOString(), lastScan: null, error: null }
    store.indexedFolders = [...store.indexedFolders, folder]
    try {
      await store.saveSnapshot()
    } catch (error) {
      // Never saved: the folder leaves the list again rather than seem added.
      store.indexedFolders = store.indexedFolders.filter((f) => f.id !== folder.id)
      fail('notifications.folders.addFailed', error, ADD_FOLDER_STORY)
      return
    }
    trackEvent('folder_added', { folder_count: store.indexedFolders.length, source: 'dialog' })
    scanQueue.add(folder)
    notify({
      type: 'success',
      title: translate('notifications.folders.added'),
      message: translate('notifications.folders.addedMessage'),
      duration: 3000,
      story: ADD_FOLDER_STORY,
    })
  }

  async function removeFolder(folderId: string): Promise<void> {
    const folder = store.indexedFolders.find((f) => f.id === folderId)
    if (!folder) return
    const count = store.gifs.filter((g) => isInFolder(g.filePath, folder.path)).length
    const ok = await deps.confirm({
      title: translate('dialogs.removeFolder.title'),
      message: translateCount('dialogs.removeFolder.description', count, { name: folderLabel(folder) }),
      confirmLabel: translate('sidebar.actions.removeFolder'),
      danger: true,
    })
    if (!ok) return
    const before = store.indexedFolders.length
    try {
      store.removeFolder(folderId)
      await store.saveSnapshot()
      trackEvent('folder_removed', { folder_count_before: before, folder_count_after: store.indexedFolders.length })
      if (deps.currentViewId.value === `folder:${folder.path}`) deps.returnToAll()
      notify({
        type: 'success',
        title: translate('notifications.folders.removed'),
        message: translate('notifications.folders.removedMessage'),
        duration: 3000,
      })
    } catch (error) {
      fail('notifications.folders.removeFailed', error)
    }
  }

  async function removeTag(tag: string): Promise<void> {
    const key = tag.trim().toLowerCase()
    const count = store.gifs.filter((g) => g.tags.some((x) => x.trim().toLowerCase() === key)).length
    const ok = await deps.confirm({
      title: translate('dialogs.removeTag.title'),
      message: translateCount('dialogs.removeTag.description', count, { name: tag }),
      confirmLabel: translate('sidebar.actions.removeTag'),
      danger: true,
    })
    if (!ok) return
    try {
      await store.removeTag(tag)
      if (deps.currentViewId.value === `tag:${tag}`) deps.returnToAll()
    } catch (error) {
      fail('notifications.tags.removeFailed', error)
    }
  }

  async function openFolder(path: string): Promise<void> {
    if (!isNativeShell()) return
    try {
      await call('open_folder', { folderPath: path })
    } catch (error) {
      fail('notifications.folders.openFailed', error)
    }
  }

  async function refresh(): Promise<void> {
    if (deps.giphyViewOpen.value) {
      deps.reloadExternal()
      return
    }
    if (store.isIndexing) {
      notify({
        type: 'info',
        title: translate('notifications.refresh.alreadyRunning'),
        message: translate('notifications.refresh.alreadyRunningMessage'),
        duration: 2500,
      })
      return
    }
    notify({
      type: 'info',
      title: translate('notifications.refresh.scanning'),
      message: translate('notifications.refresh.scanningMessage'),
      duration: 2500,
      story: REFRESH_STORY,
    })
    try {
      const n = await store.syncIndexIfNewGifs(REFRESH_STORY)
      if (n > 0) {
        notify({
          type: 'success',
          title: translate('notifications.refresh.found'),
          message: translateCount('notifications.foundNew', n),
          duration: 3000,
          story: REFRESH_STORY,
        })
      }
    } catch (error) {
      fail('notifications.refresh.failed', error, REFRESH_STORY)
    }
  }

  async function addAllStickers(): Promise<void> {
    try {
      const n = await store.addAllIndexedStickers()
      notify({
        type: 'success',
        title: translate('notifications.stickers.allAdded'),
        message: translateCount('notifications.stickers.allAddedMessage', n),
        duration: 3500,
      })
    } catch (error) {
      fail('notifications.stickers.addFailed', error)
    }
  }

  return { addFolder, removeFolder, removeTag, openFolder, refresh, addAllStickers }
}
