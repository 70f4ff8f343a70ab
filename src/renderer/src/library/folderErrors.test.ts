import { describe, expect, it } from 'vitest'
import { setUiLocale, translate } from '@/i18n'
import { folderErrorText, unreadFoldersNotice } from './folderErrors'

const KEPT = 'Its GIFs are kept until it can be read; remove the folder to drop them'

describe('a stored folder error in the user’s words', () => {
  it.each([
    // [what the back end stored, what the user reads]
    [`No GIF files found in this folder: is its drive connected? ${KEPT}`, `No GIF files found in this folder: is its drive connected? ${KEPT}.`],
    [`This folder was not found: is its drive connected? ${KEPT}`, `This folder was not found: is its drive connected? ${KEPT}.`],
    [`This is no longer a folder: a file has its name. ${KEPT}`, `This is no longer a folder: a file has its name. ${KEPT}.`],
    [`This folder is not on the drive it was on: is its drive connected? ${KEPT}`, `This folder is not on the drive it was on: is its drive connected? ${KEPT}.`],
    [
      'A drive mounted in this folder is not there: is its drive connected? It was mounted at /home/me/Pictures/Camera. Its GIFs are kept until it can be read; remove them or the folder to drop them',
      'A drive mounted in this folder is not there: is its drive connected? It was mounted at /home/me/Pictures/Camera. Its GIFs are kept until it can be read; remove them or the folder to drop them.',
    ],
    // Stored by an earlier version as the bare system text.
    ['No such file or directory (os error 2)', `This folder was not found: is its drive connected? ${KEPT}.`],
    ['Permission denied (os error 13)', 'This folder could not be read: Permission denied (os error 13). Its GIFs are kept until it can be read.'],
    [
      'Failed to read folder /media/me/Card/DCIM: Input/output error (os error 5)',
      'The folder /media/me/Card/DCIM could not be read: Input/output error (os error 5). Its GIFs are kept until it can be read whole.',
    ],
    [
      'Failed to read folder /media/me/Card: it changed during the scan (and 2 more folders that could not be read)',
      'The folder /media/me/Card changed while it was read (its drive unmounted, or replaced by a link). Its GIFs are kept until it can be read whole. Folders inside it that could not be read either: 2.',
    ],
    ['Something new the page does not know', 'Something new the page does not know'],
  ])('%s', (stored, shown) => {
    expect(folderErrorText(stored, translate)).toBe(shown)
  })

  it('is told in the window’s language', () => {
    setUiLocale('de')
    try {
      expect(folderErrorText('No such file or directory (os error 2)', translate)).toMatch(/^Dieser Ordner wurde nicht gefunden/)
      // A drive's mount point keeps its path as it was stored.
      expect(
        folderErrorText(
          'A drive mounted in this folder is not there: is its drive connected? It was mounted at /home/me/Pictures/Camera. Its GIFs are kept until it can be read; remove them or the folder to drop them',
          translate,
        ),
      ).toBe(
        'Ein in diesem Ordner eingehängtes Laufwerk ist nicht da: Ist das Laufwerk angeschlossen? Es war unter /home/me/Pictures/Camera eingehängt. Seine GIFs bleiben erhalten, bis es gelesen werden kann; entferne sie oder den Ordner, um sie zu verwerfen.',
      )
    } finally {
      setUiLocale('en')
    }
  })
})

describe('the warning of a pass that could not read folders', () => {
  it('names each folder by its label, one to a line; none when all were read', () => {
    expect(unreadFoldersNotice([], translate)).toBeNull()
    const notice = unreadFoldersNotice(
      [
        { folder: { path: '/media/me/Card', displayName: 'Camera card' }, error: 'No such file or directory (os error 2)' },
        { folder: { path: '/home/me/Dropbox/GIFs' }, error: 'Permission denied (os error 13)' },
      ],
      translate,
    )
    expect(notice?.type).toBe('warning')
    expect(notice?.title).toBe('2 folders could not be read')
    expect(notice?.message.split('\n').map((line) => line.split(':')[0])).toEqual(['Camera card', 'Dropbox'])
  })
})
