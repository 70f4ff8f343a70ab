import { describe, expect, it } from 'vitest'
import { cloudServiceFor, displayPath, folderIcon, folderLabel } from './cloudStorage'

describe('cloud-storage labels', () => {
  // path → [service, icon, root] or null
  const cases: [string, [string, string, string] | null][] = [
    // The rules as written, on Windows and macOS paths.
    ['/Users/me/Library/Mobile Documents/com~apple~CloudDocs/GIFs', ['iCloud Drive', 'icloud', '/Users/me/Library/Mobile Documents/com~apple~CloudDocs']],
    ['/Users/me/Library/CloudStorage/GoogleDrive-me@x.org/My Drive', ['Google Drive', 'custom-google-drive', '/Users/me/Library/CloudStorage/GoogleDrive-me@x.org']],
    ['/Users/me/Library/CloudStorage/OneDrive-Personal', ['OneDrive', 'onedrive', '/Users/me/Library/CloudStorage/OneDrive-Personal']],
    ['/Users/me/Library/CloudStorage/Box-Box/x', ['Box', 'box', '/Users/me/Library/CloudStorage/Box-Box']],
    ['C:\\Users\\me\\Dropbox\\GIFs', ['Dropbox', 'dropbox', 'C:/Users/me/Dropbox']],
    ['C:\\Users\\me\\dropbox', ['Dropbox', 'dropbox', 'C:/Users/me/dropbox']],
    ['C:\\Users\\me\\MEGAsync\\a', ['MEGA', 'mega', 'C:/Users/me/MEGAsync']],
    ['D:\\pCloud Drive\\gifs', ['pCloud', 'pcloud', 'D:/pCloud Drive']],
    ['E:\\Nextcloud', ['Nextcloud', 'nextcloud', 'E:/Nextcloud']],
    ['C:\\Users\\me\\Google Drive\\x', ['Google Drive', 'custom-google-drive', 'C:/Users/me/Google Drive']],
    ['C:\\Users\\me\\iclouddrive', ['iCloud Drive', 'icloud', 'C:/Users/me/iclouddrive']],
    ['P:\\', ['pCloud', 'pcloud', 'P:']],
    ['p:\\memes\\cats', ['pCloud', 'pcloud', 'p:']],
    // Linux: the home folder in place of the profile folder; pCloud's drive folder in place of P:.
    ['/home/me/Dropbox/GIFs/', ['Dropbox', 'dropbox', '/home/me/Dropbox']],
    ['/home/me/onedrive/Reactions', ['OneDrive', 'onedrive', '/home/me/onedrive']],
    ['/home/me/box', ['Box', 'box', '/home/me/box']],
    ['/root/OneDrive/x', ['OneDrive', 'onedrive', '/root/OneDrive']],
    ['/home/me/pCloudDrive/Loops', ['pCloud', 'pcloud', '/home/me/pCloudDrive']],
    ['/mnt/old/Dropbox', ['Dropbox', 'dropbox', '/mnt/old/Dropbox']],
    // The longest prefix that ends with the match.
    ['/home/me/Dropbox/old/Dropbox/x', ['Dropbox', 'dropbox', '/home/me/Dropbox/old/Dropbox']],
    // Negatives.
    ['C:\\dropbox', null],
    ['/dropbox/gifs', null],
    ['Dropbox/gifs', null],
    ['/home/me/DropboxStuff', null],
    ['/home/me/Pictures/onedrive-backup', null],
    ['/srv/pCloudDrive', null],
    ['/Users/me/Library/CloudStorage', null],
    ['/home/me/gifs', null],
    ['Q:\\', null],
    ['', null],
  ]
  it.each(cases)('%s', (path, want) => {
    const got = cloudServiceFor(path)
    expect(got && [got.name, got.icon, got.root]).toEqual(want)
  })
})

describe('display paths', () => {
  it.each([
    ['C:\\Users\\me\\Dropbox\\GIFs\\a.gif', '/Dropbox/GIFs/a.gif'],
    ['/home/me/Dropbox/GIFs/a.gif', '/Dropbox/GIFs/a.gif'],
    ['/home/me/pCloudDrive/b.webp', '/pCloud/b.webp'],
    ['P:\\x\\c.gif', '/pCloud/x/c.gif'],
    ['/home/me/Dropbox', '/Dropbox'],
    ['C:\\GIFs\\a.gif', 'C:/GIFs/a.gif'],
    ['/home/me/gifs/a.gif', '/home/me/gifs/a.gif'],
  ])('%s → %s', (path, want) => expect(displayPath(path)).toBe(want))
})

describe('folder labels and icons', () => {
  it.each([
    [{ path: 'C:\\Users\\me\\Dropbox\\GIFs' }, 'Dropbox', 'dropbox'],
    [{ path: 'C:\\Users\\me\\Dropbox\\GIFs', displayName: 'Work' }, 'Work', 'dropbox'],
    [{ path: '/home/me/gifs', displayName: '  ' }, 'gifs', 'folder'],
    [{ path: '/home/me/gifs/' }, 'gifs', 'folder'],
    [{ path: 'D:\\Clips' }, 'Clips', 'folder'],
    [{ path: '/' }, '/', 'folder'],
  ])('%o → %s', (folder, label, icon) => {
    expect(folderLabel(folder)).toBe(label)
    expect(folderIcon(folder)).toBe(icon)
  })
})
