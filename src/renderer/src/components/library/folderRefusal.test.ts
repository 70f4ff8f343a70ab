import { describe, expect, it } from 'vitest'
import { createUiLocale, uiCatalogs } from '@/i18n'
import { folderRefusalMessage } from './folderRefusal'

describe('folderRefusalMessage', () => {
  // The back end's reasons, in English and in German; one it has not said before is shown as it came.
  it.each([
    ['en', 'the folder is the file-system root', '/ is the root of the whole disk. Choose the folder that holds your GIFs.'],
    ['de', 'the folder is the file-system root', '/ ist das Stammverzeichnis der ganzen Festplatte. Wähle den Ordner, der deine GIFs enthält.'],
    ['en', 'the folder is on the sysfs file system', "/ is on the system's sysfs file system, which holds no files of yours."],
    ['de', 'the folder is on the sysfs file system', '/ liegt auf dem sysfs-Dateisystem des Systems, das keine Dateien von dir enthält.'],
    ['en', "the folder is in Loop Keep's own data folder", "/ is inside Loop Keep's own data folder."],
    ['en', 'the path holds a NUL byte', 'The path of this folder cannot be used.'],
    ['en', 'something new', '/ cannot be a library folder: something new'],
  ])('%s: %s', (language, reason, message) => {
    const ui = createUiLocale({ catalogs: { ...uiCatalogs }, rootElement: () => null })
    ui.setUiLocale(language)
    expect(folderRefusalMessage('/', reason, ui.translate)).toBe(message)
  })
})
