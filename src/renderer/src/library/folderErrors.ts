// A library folder's stored error in the user's words. The back end stores
// an English sentence for a folder a pass could not read whole; the known
// ones are told from the catalog in the window's language, any other as
// the page tells the back end's sentences (see i18n/backendText.ts), else
// as stored. An error stored by an earlier version as the system's
// bare text ("No such file or directory (os error 2)") reads as the
// sentence the back end stores for that case today.
import { backendText } from '@/i18n/backendText'
import { folderLabel, type FolderLike } from './cloudStorage'

export interface FolderErrorWords {
  /** The catalog key, or none for a text shown as it is. */
  key: string | null
  /** The key's arguments, or the text itself when there is no key. */
  args: Record<string, string>
  text: string
}

const FIXED: Record<string, string> = {
  'No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them':
    'sidebar.folders.errors.foundNothing',
  'This folder was not found: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them':
    'sidebar.folders.errors.notFound',
  'This is no longer a folder: a file has its name. Its GIFs are kept until it can be read; remove the folder to drop them':
    'sidebar.folders.errors.notAFolder',
  'This folder is not on the drive it was on: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them':
    'sidebar.folders.errors.driveChanged',
}

const MORE = /^(.*) \(and (\d+) more folders? that could not be read\)$/s
const MOUNT_GONE =
  /^A drive mounted in this folder is not there: is its drive connected\? It was mounted at (.+)\. Its GIFs are kept until it can be read; remove them or the folder to drop them$/s
const BARE_NOT_FOUND = /^(No such file or directory|Not a directory) \(os error (2|20)\)$/
const BARE_OS_ERROR = /^[^:]+ \(os error \d+\)$/

/** The words of one stored error (without the count of other folders). */
function wordsOf(error: string): FolderErrorWords {
  const fixed = FIXED[error]
  if (fixed) return { key: fixed, args: {}, text: error }
  if (BARE_NOT_FOUND.test(error)) return { key: 'sidebar.folders.errors.notFound', args: {}, text: error }
  const mount = MOUNT_GONE.exec(error)
  if (mount) return { key: 'sidebar.folders.errors.mountGone', args: { path: mount[1] }, text: error }
  if (BARE_OS_ERROR.test(error)) return { key: 'sidebar.folders.errors.couldNotRead', args: { error }, text: error }
  return { key: null, args: {}, text: error }
}

type Translate = (key: string, args?: Record<string, unknown>) => string

/** A stored folder error as the user reads it. */
export function folderErrorText(error: string, t: Translate): string {
  const more = MORE.exec(error)
  const words = wordsOf(more ? more[1] : error)
  const first = words.key ? t(words.key, words.args) : backendText(words.text, t)
  return more ? `${first} ${t('sidebar.folders.errors.andMore', { count: Number(more[2]) })}` : first
}

/** A folder a pass could not read: the page's record of it and the error the back end gave. */
export interface UnreadFolderReport<F extends FolderLike = FolderLike> {
  folder: F
  error: string
}

/**
 * The warning that ends a pass which could not read some folders: each one
 * named, with why, one to a line. None when every folder was read.
 */
export function unreadFoldersNotice(
  unread: readonly UnreadFolderReport[],
  t: Translate,
): { type: 'warning'; title: string; message: string } | null {
  if (unread.length === 0) return null
  const lines = unread.map(({ folder, error }) => t('notifications.foldersNotRead.line', { name: folderLabel(folder), error: folderErrorText(error, t) }))
  return {
    type: 'warning',
    title:
      unread.length === 1
        ? t('notifications.foldersNotRead.titleOne')
        : t('notifications.foldersNotRead.titleMany', { count: unread.length }),
    message: lines.join('\n'),
  }
}
