import { describe, expect, it } from 'vitest'
import type { UiGifItem } from './records'
import { CHUNK, SEP, allTexts, markMatches, noTexts, textAt, textPart } from './searchTexts'

const item = (title: string, fileName: string, tags: string[] = []): UiGifItem => ({
  id: fileName,
  filePath: `/pics/${fileName}`,
  fileName,
  fileSize: 1,
  dateAdded: '2024-01-01T00:00:00Z',
  title,
  tags,
  usageCount: 0,
  fileType: 'gif',
  isSticker: false,
  indexed: true,
})

// What an item's texts are, item by item: the joined texts must give the same.
const textOf = (g: UiGifItem) => {
  const title = g.title.toLowerCase()
  const name = g.fileName.toLowerCase()
  const head = name.includes(title) ? name : title + SEP + name
  return g.tags.length ? head + SEP + g.tags.join(SEP).toLowerCase() : head
}
const tagsOf = (g: UiGifItem) => g.tags.join(SEP).toLowerCase()

const ROWS: [string, UiGifItem][] = [
  ['a title inside its file name', item('Clip', 'Clip.gif')],
  ['a title apart from its file name', item('Party Time', 'p1.GIF', ['Fun'])],
  ['an empty title', item('', 'x.gif', ['a', 'b', 'a'])],
  ['several tags, one of them empty', item('Cat', 'dog.webp', ['Cute', '', 'Ünïcode'])],
  ['no tags and an empty name', item('only title', '')],
]

describe('the search texts', () => {
  it.each(ROWS)('of an item with %s are its own texts, lower-cased', (_, g) => {
    const items = [item('before', 'b.gif', ['t']), g, item('after', 'a.gif')]
    const chunks = allTexts(items, noTexts(items.length))
    items.forEach((x, i) => {
      expect(textAt(chunks, 'text', i)).toBe(textOf(x))
      expect(textAt(chunks, 'tags', i)).toBe(tagsOf(x))
    })
  })

  it('keep each text its own where a lower case changes the length (İ), across the parts of a large library', () => {
    const items = Array.from({ length: CHUNK + 3 }, (_, i) => item(`T${i}`, `n${i}.gif`, i % 2 ? ['Tag', `K${i}`] : []))
    items[CHUNK + 1] = item('İstanbul', 'SEHİR.gif', ['İ'])
    const texts = noTexts(items.length)
    const chunks = allTexts(items, texts)
    expect(textPart(items, texts, 1)).toBe(chunks[1])
    for (const i of [0, 1, CHUNK - 1, CHUNK, CHUNK + 1, CHUNK + 2]) {
      expect(textAt(chunks, 'text', i)).toBe(textOf(items[i]))
      expect(textAt(chunks, 'tags', i)).toBe(tagsOf(items[i]))
    }
    const hit = new Uint8Array(items.length)
    markMatches(chunks, 'text', 'stanbul', hit)
    markMatches(chunks, 'tags', `k${CHUNK - 1}`, hit)
    expect([...hit.keys()].filter((i) => hit[i])).toEqual([CHUNK - 1, CHUNK + 1])
  })
})
