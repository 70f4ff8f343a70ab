// What the indexing passes tell as they end: the files found, how the
// indexing of them ended, the folders that hold none and those a pass could
// not read. One place, so that each pass tells the same outcome alike.
import { currentFormatter, translate, translateCount } from '@/i18n'
import { folderLabel } from '@/library/cloudStorage'
import { type UnreadFolderReport, unreadFoldersNotice } from '@/library/folderErrors'
import type { UiIndexedFolder } from '@/library/records'
import { storeServices as services } from './services'

/** The notices that tell which folders a pass could not read: a later one takes the earlier one's place. */
export const FOLDERS_NOT_READ_STORY = 'folders-not-read'

/** Tells which folders a pass could not read, and why; stays until closed. */
export function tellUnread(reports: readonly UnreadFolderReport[], story = FOLDERS_NOT_READ_STORY): void {
  const notice = unreadFoldersNotice(reports, translate)
  if (notice) services().notify({ ...notice, duration: 0, story })
}

export function tellFound(added: number, story?: string): void {
  services().notify({
    type: 'success',
    title: translate('notifications.indexing.newFound'),
    message: translateCount('notifications.foundNew', added),
    duration: 3000,
    story,
  })
}

export function tellIndexingStarts(story?: string): void {
  services().notify({
    type: 'info',
    title: translate('notifications.indexing.indexingNew'),
    message: translate('notifications.indexing.indexingNewMessage'),
    duration: 2500,
    story,
  })
}

/** How the indexing of `total` files ended: all done, or stopped after `done`. */
export function tellIndexingEnded(done: number, total: number, story?: string): void {
  if (done < total) {
    const format = currentFormatter()
    services().notify({
      type: 'info',
      title: translate('notifications.indexing.stopped'),
      message: translate('notifications.indexing.stoppedMessage', { done: format.count(done), total: format.count(total) }),
      duration: 4000,
      story,
    })
  } else {
    services().notify({
      type: 'success',
      title: translate('notifications.indexing.complete'),
      message: translateCount('notifications.indexing.completeMessage', total),
      duration: 3000,
      story,
    })
  }
}

/** Folders read whole in which no animated file was found. */
export function tellHoldNone(folders: readonly UiIndexedFolder[], story?: string): void {
  for (const f of folders) {
    services().notify({
      type: 'info',
      title: translate('notifications.folderHoldsNone.title'),
      message: translate('notifications.folderHoldsNone.message', { name: folderLabel(f) }),
      duration: 6000,
      story,
    })
  }
}

/** A reindex ended; `message` says what it did. */
export function tellReindexed(message: string, duration: number): void {
  services().notify({ type: 'success', title: translate('notifications.indexing.reindexComplete'), message, duration })
}
