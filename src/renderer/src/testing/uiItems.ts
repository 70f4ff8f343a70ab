// A library item as the page holds it, for tests of the pure rules that take
// items without a back end: a plain indexed GIF in /lib named after its id,
// changed by `over`. (Tests that start from stored records use `gifRecord`
// of fakeBackend.ts and `toUiGifItem`.)
import type { UiGifItem } from '@/library/records'

export function uiGifItem(id: string, over: Partial<UiGifItem> = {}): UiGifItem {
  return {
    id,
    filePath: `/lib/${id}.gif`,
    fileName: `${id}.gif`,
    fileSize: 1,
    dateAdded: '2024-01-01T00:00:00Z',
    title: '',
    tags: [],
    usageCount: 0,
    fileType: 'gif',
    isSticker: false,
    indexed: true,
    ...over,
  }
}
