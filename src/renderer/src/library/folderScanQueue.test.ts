import { describe, expect, it, vi } from 'vitest'
import { FolderScanQueue } from './folderScanQueue'
import type { UiIndexedFolder } from './records'

const folder = (id: string): UiIndexedFolder => ({ id, path: `/${id}`, dateAdded: '', lastScan: null, error: null })

describe('scans of added folders', () => {
  it('scans at once when idle, and after the running pass otherwise, together and only what is still in the library', async () => {
    let indexing = false
    const library = new Set(['a', 'b', 'c'])
    const scan = vi.fn(async (_folders: UiIndexedFolder[]) => {})
    const q = new FolderScanQueue({ isIndexing: () => indexing, scan, stillInLibrary: (f) => library.has(f.id), onError: () => {} })
    q.add(folder('a'))
    expect(scan.mock.calls.map(([f]) => f.map((x) => x.id))).toEqual([['a']])
    indexing = true
    q.add(folder('b'))
    q.add(folder('c'))
    q.add(folder('d'))
    q.idle() // still indexing: nothing yet
    expect(scan).toHaveBeenCalledTimes(1)
    expect(q.pending).toBe(3)
    indexing = false
    q.idle()
    expect(scan.mock.calls.map(([f]) => f.map((x) => x.id))).toEqual([['a'], ['b', 'c']])
    expect(q.pending).toBe(0)
  })

  it('reports a failed scan', async () => {
    const onError = vi.fn()
    const q = new FolderScanQueue({ isIndexing: () => false, scan: () => Promise.reject('Scanning cancelled'), stillInLibrary: () => true, onError })
    q.add(folder('a'))
    await Promise.resolve()
    await Promise.resolve()
    expect(onError).toHaveBeenCalledWith('Scanning cancelled')
  })
})
