// Scans of newly added folders. The store runs one indexing pass at a time
// and returns at once when one is running; a folder added meanwhile would
// be saved but never scanned. Its scan waits here until the running pass
// has ended, and the folders that waited are scanned together.
import type { UiIndexedFolder } from './records'

export interface FolderScanQueueDeps {
  isIndexing(): boolean
  /** Scans folders that were just added (the store's `scanNewFolders`). */
  scan(folders: UiIndexedFolder[]): Promise<void>
  /** Whether the folder is still in the library when its turn comes. */
  stillInLibrary(folder: UiIndexedFolder): boolean
  onError(error: unknown): void
}

export class FolderScanQueue {
  private waiting: UiIndexedFolder[] = []

  constructor(private readonly deps: FolderScanQueueDeps) {}

  /** How many folders wait for the running pass to end. */
  get pending(): number {
    return this.waiting.length
  }

  /** Scans the folder now, or after the running pass. */
  add(folder: UiIndexedFolder): void {
    if (this.deps.isIndexing()) {
      this.waiting.push(folder)
      return
    }
    this.run([folder])
  }

  /** Call when the store's indexing flag turns false. */
  idle(): void {
    if (this.waiting.length === 0 || this.deps.isIndexing()) return
    const folders = this.waiting.filter((f) => this.deps.stillInLibrary(f))
    this.waiting = []
    if (folders.length > 0) this.run(folders)
  }

  private run(folders: UiIndexedFolder[]): void {
    this.deps.scan(folders).catch((error) => this.deps.onError(error))
  }
}
