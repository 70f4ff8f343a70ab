import { describe, expect, it } from 'vitest'
import type { UiGifItem } from './records'
import { uiGifItem } from '@/testing/uiItems'
import {
  filterGifs,
  hasDownloadTag,
  isDownloadTag,
  isSpecialTag,
  keepNameOrderAhead,
  keepSearchTextsAhead,
  prepareLibrary,
  prepareLibraryInSlices,
  queryLibrary,
  sortedOrder,
} from './query'
import { nameOrderSteps } from './nameOrder'
import { viewOfQuery, viewQuery } from './views'
import { allUserTags } from './tally'

function item(id: string, over: Partial<UiGifItem> = {}): UiGifItem {
  return uiGifItem(id, { title: id, ...over })
}

// One small library that shows every rule.
const library: UiGifItem[] = [
  item('cat', { title: 'Cat', tags: ['funny'], filePath: 'C:\\GIFs\\cat.gif' }),
  item('dog', { fileName: 'dog.webp', title: 'Doggo', tags: ['favorite'], fileType: 'webp', isSticker: true, filePath: 'C:\\GIFs\\sub\\dog.webp' }),
  item('secret', { tags: ['hidden', 'funny'], filePath: 'C:\\GIFs\\secret.gif' }),
  item('sticker', { fileName: 'sticker.webp', fileType: 'webp', isSticker: true, filePath: 'C:\\GIFs2\\sticker.webp' }),
  item('dl', { tags: ['downloaded', 'giphy', 'favorite'] }),
  item('unfav', { tags: ['unfavorite', 'favorites'] }),
  item('category', { tags: ['category'] }),
  item('capital', { tags: ['Hidden'] }),
  item('gifsticker', { isSticker: true, fileType: undefined as unknown as 'gif', title: 'Moving' }),
  item('plain', { fileName: 'plain.webp', fileType: 'webp', title: 'plain' }),
]

const ids = (items: UiGifItem[]) => items.map((g) => g.id).sort()
const everythingShown = ['capital', 'cat', 'category', 'dl', 'dog', 'gifsticker', 'plain', 'sticker', 'unfav']

describe('filteredGifs: query, media filter and sticker setting → items', () => {
  it.each<[string, 'all' | 'gif' | 'webp', boolean, string[]]>([
    ['', 'all', false, everythingShown],
    ['   ', 'all', false, everythingShown],
    ['', 'all', true, ['capital', 'cat', 'category', 'dl', 'plain', 'unfav']],
    ['tag:hidden', 'all', false, ['secret']],
    ['  TAG:Hidden ', 'all', false, ['secret']],
    ['funny', 'all', false, ['cat']],
    ['hidden', 'all', false, ['capital']],
    ['filter:stickers', 'all', true, ['dog', 'gifsticker', 'sticker']],
    ['filter:stickers', 'webp', false, ['dog', 'sticker']],
    // "Hidden" in capitals is a special tag (so no user tag) but not the hidden mark.
    ['FILTER:untagged', 'all', false, ['capital', 'dl', 'dog', 'gifsticker', 'plain', 'sticker']],
    ['filter:downloaded', 'all', false, ['dl']],
    ['tag:', 'all', false, ['capital', 'cat', 'category', 'dl', 'dog', 'unfav']],
    // Special tags are matched exactly: "unfavorite" and "favorites" are not favourites.
    ['tag:favorite', 'all', false, ['dl', 'dog']],
    ['tag:Favorite', 'all', false, ['dl', 'dog']],
    // User tags by containment, as the tag views have it.
    ['tag:cat', 'all', false, ['category']],
    ['tag:fav', 'all', false, ['dl', 'dog', 'unfav']],
    ['folder:C:\\GIFs\\', 'all', false, ['cat', 'dog']],
    ['Folder:C:\\GIFs//', 'all', false, ['cat', 'dog']],
    ['folder:c:\\gifs', 'all', false, []],
    ['folder:C:\\GIFs2', 'all', true, []],
    ['gif', 'all', false, ['capital', 'cat', 'category', 'dl', 'gifsticker', 'unfav']],
    ['', 'gif', false, ['capital', 'cat', 'category', 'dl', 'gifsticker', 'unfav']],
    ['doggo', 'webp', false, ['dog']],
    ['moving', 'all', true, []],
    // A query that spans a title and a file name matches neither.
    ['cat\u0000cat', 'all', false, []],
    // One search runs over all texts joined: no match across two items, and
    // the first and last items are found.
    ['gif\u0001dog', 'all', false, []],
    ['plain.webp', 'all', false, ['plain']],
    ['cat.gif', 'all', false, ['cat']],
  ])('%j, media %s, hide stickers %s', (query, mediaType, hideStickers, expected) => {
    expect(ids(filterGifs(library, { query, mediaType, sort: 'DateAddedDescending', hideStickers }))).toEqual(expected)
  })
})

describe('search texts in lower case', () => {
  // A chunk's texts are lower-cased whole: a letter whose lower case is
  // longer (İ) or depends on what follows it (a final Σ) reads as in each
  // text on its own.
  const cased = [
    item('turkish', { title: 'İstanbul İzmir', fileName: 'İSTANBUL İZMİR.gif', tags: ['Köprü'] }),
    item('sigma', { title: 'ΟΔΟΣ', fileName: 'odos.gif', tags: ['ΧΑΟΣ', 'ΣΑ'] }),
    item('plain', { title: 'Clip', fileName: 'clip.gif' }),
  ]
  it.each([
    ['i̇stanbul', ['turkish']],
    ['köprü', ['turkish']],
    ['οδος', ['sigma']],
    ['χαος', ['sigma']],
    ['tag:σα', ['sigma']],
    // The end of the text after one that grows in lower case.
    ['σα', ['sigma']],
    ['p.gif', ['plain']],
    ['clip', ['plain']],
    ['CLIP.GIF', ['plain']],
  ])('%j', (query, expected) => {
    for (const size of [cased.length, 5000]) {
      // Past one chunk of texts too, with the cased items at its end.
      const items = [...Array.from({ length: size - cased.length }, (_, i) => item(`x${i}`)), ...cased]
      expect(ids(filterGifs(items, { query, mediaType: 'all', sort: 'DateAddedDescending', hideStickers: false }))).toEqual(expected)
    }
  })
})

describe('sorting', () => {
  const opts = (sort: string) => ({ query: '', mediaType: 'all' as const, sort, hideStickers: false })

  it('orders by date newest first, by the instant, ties in library order', () => {
    const items = [
      item('a', { dateAdded: '2024-01-01T00:00:00.000000001Z' }),
      item('b', { dateAdded: '2024-01-01T02:00:00+02:00' }),
      item('c', { dateAdded: '2024-01-01T00:00:00.000000002Z' }),
      item('d', { dateAdded: '2024-01-01T00:00:00Z' }),
      item('e', { dateAdded: 'not a date' }),
      item('f', { dateAdded: '2023-12-31 23:59:59.5Z' }),
    ]
    expect(filterGifs(items, opts('DateAddedDescending')).map((g) => g.id)).toEqual(['c', 'a', 'b', 'd', 'f', 'e'])
    expect(filterGifs(items, opts('SomethingElse')).map((g) => g.id)).toEqual(['c', 'a', 'b', 'd', 'f', 'e'])
    expect(items.map((g) => g.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f'])
  })

  it('orders by usage highest first, equal counts in library order', () => {
    const items = [item('a', { usageCount: 1 }), item('b', { usageCount: 5 }), item('c', { usageCount: 1 }), item('d', { usageCount: 5 })]
    expect(filterGifs(items, opts('UsageCountDescending')).map((g) => g.id)).toEqual(['b', 'd', 'a', 'c'])
  })

  it('orders names as the locale-aware comparison does', () => {
    const names = ['clip9.gif', 'Zebra.gif', 'clip10.gif', 'ápple.gif', 'apple.gif', 'banana.gif', 'Apple.gif']
    const items = names.map((n, i) => item(String(i), { fileName: n }))
    const expected = [...names].sort((a, b) => a.localeCompare(b))
    expect(filterGifs(items, opts('NameAscending')).map((g) => g.fileName)).toEqual(expected)
  })

  it('keeps a sorted order across changes that do not touch its key, and sorts again when they do', () => {
    const items = [item('a', { dateAdded: '2024-01-02T00:00:00Z' }), item('b', { dateAdded: '2024-01-01T00:00:00Z' })]
    const first = prepareLibrary(items)
    const dateOrder = sortedOrder(first, 'DateAddedDescending')
    const tagged = prepareLibrary([{ ...items[0], tags: ['x'] }, items[1]], first)
    expect(sortedOrder(tagged, 'DateAddedDescending')).toBe(dateOrder)
    const redated = prepareLibrary([{ ...items[0], dateAdded: '2023-01-01T00:00:00Z' }, items[1]], tagged)
    expect(sortedOrder(redated, 'DateAddedDescending')).not.toBe(dateOrder)
    expect(queryLibrary(redated, opts('DateAddedDescending')).map((g) => g.id)).toEqual(['b', 'a'])
    const shorter = prepareLibrary([items[1]], redated)
    expect(queryLibrary(shorter, opts('DateAddedDescending')).map((g) => g.id)).toEqual(['b'])
  })
})

describe('preparing in slices', () => {
  // Past several sorted runs, with many equal keys: ties must still come in library order.
  const many = Array.from({ length: 9000 }, (_, i) =>
    item(`i${i}`, {
      dateAdded: `2024-01-0${1 + (i % 7)}T00:00:00.${String((i * 37) % 5).padStart(9, '0')}Z`,
      usageCount: (i * 13) % 11,
      fileName: `clip${(i * 7919) % 500}.gif`,
      tags: i % 3 ? ['funny'] : ['hidden'],
    }),
  )

  it.each(['DateAddedDescending', 'NameAscending', 'UsageCountDescending'])('gives the list a single piece gives (%s)', async (sort) => {
    const options = { query: '', mediaType: 'all' as const, sort, hideStickers: false }
    const sliced = await prepareLibraryInSlices(many, sort)
    expect(queryLibrary(sliced, options)).toEqual(filterGifs(many, options))
    expect(queryLibrary(sliced, { ...options, query: 'clip4' })).toEqual(filterGifs(many, { ...options, query: 'clip4' }))
    // The same list again keeps all of it; another order is made on demand.
    expect(prepareLibrary(many, sliced)).toBe(sliced)
    const other = sort === 'NameAscending' ? 'UsageCountDescending' : 'NameAscending'
    expect(queryLibrary(sliced, { ...options, sort: other })).toEqual(filterGifs(many, { ...options, sort: other }))
    // The other order's search texts, taken from the first's.
    for (const query of ['clip4', 'tag:fun', 'i1', 'clip49.gif\u0000']) {
      expect(queryLibrary(sliced, { ...options, sort: other, query })).toEqual(filterGifs(many, { ...options, sort: other, query }))
    }
  })

  it('searches the texts a load made, and an edited item by its new texts', async () => {
    const options = { query: 'clip4', mediaType: 'all' as const, sort: 'DateAddedDescending', hideStickers: false }
    const loaded = await prepareLibraryInSlices(many, options.sort)
    expect(queryLibrary(loaded, options)).toEqual(filterGifs(many, options))
    // Items far apart, in different parts of the texts: one retagged, one renamed, one untagged.
    const edited = many.map((g, i) =>
      i === 10 ? { ...g, tags: ['Clip4-Tag'] } : i === 8000 ? { ...g, fileName: 'other.gif', title: 'Other' } : i === 4500 ? { ...g, tags: [] } : g,
    )
    const next = prepareLibrary(edited, loaded)
    for (const query of ['clip4', 'tag:clip4', 'other', 'funny', 'tag:hidden', 'clip49']) {
      for (const sort of ['DateAddedDescending', 'NameAscending']) {
        const o = { ...options, query, sort }
        expect(queryLibrary(next, o)).toEqual(filterGifs(edited, o))
      }
    }
  })
})

describe('made ahead of need', () => {
  const many = Array.from({ length: 20000 }, (_, i) =>
    item(`i${i}`, { fileName: `${['cat', 'Dog', 'émile', 'a-b'][i % 4]}-${(i * 7919) % 997}.gif`, tags: i % 5 ? [] : ['Funny'] }),
  )
  const options = (sort: string, query = '') => ({ query, mediaType: 'all' as const, sort, hideStickers: false })

  it('the order by name in steps is the one made at once, and a sort part of the way through finishes it', async () => {
    const steps = nameOrderSteps(many.map((g) => g.fileName), new Intl.Collator())
    let taken = 0
    while (!steps.next().done) taken++
    expect(taken).toBeGreaterThan(3)

    const lib = await prepareLibraryInSlices(many, 'DateAddedDescending')
    let current = lib
    const ahead = keepNameOrderAhead(() => current)
    // A tag edit goes on with the same steps; a sort then takes what is left of them.
    current = prepareLibrary(many.map((g, i) => (i === 3 ? { ...g, tags: ['new'] } : g)), lib)
    expect(current.nameSteps).toBe(lib.nameSteps)
    const sorted = queryLibrary(current, options('NameAscending'))
    await ahead
    expect(sorted).toEqual(filterGifs(current.items, options('NameAscending')))
  })

  it('keeps the order made ahead for the library it was made for, and none for one whose names changed', async () => {
    const lib = await prepareLibraryInSlices(many, 'DateAddedDescending')
    let current = lib
    const ahead = keepNameOrderAhead(() => current)
    const renamed = many.map((g, i) => (i === 7 ? { ...g, fileName: 'zzz.gif' } : g))
    current = prepareLibrary(renamed, lib)
    expect(current.nameSteps).toBeUndefined()
    await ahead
    expect(queryLibrary(current, options('NameAscending'))).toEqual(filterGifs(renamed, options('NameAscending')))

    const kept = await prepareLibraryInSlices(many, 'DateAddedDescending')
    await keepNameOrderAhead(() => kept)
    expect(kept.orders.has('name')).toBe(true)
    expect(kept.views.has('name')).toBe(true)
    expect(queryLibrary(kept, options('NameAscending'))).toEqual(filterGifs(many, options('NameAscending')))
  })

  it('a search finds with the texts made ahead what it finds with those it makes itself', async () => {
    // Stopped before any part: the search makes them all.
    const lib = await prepareLibraryInSlices(many, 'NameAscending')
    await keepSearchTextsAhead(() => undefined)
    expect(lib.texts.every((t) => t === undefined)).toBe(true)
    for (const query of ['cat-9', 'tag:fun', 'émile']) expect(queryLibrary(lib, options('NameAscending', query))).toEqual(filterGifs(many, options('NameAscending', query)))
    const whole = await prepareLibraryInSlices(many, 'DateAddedDescending')
    await keepSearchTextsAhead(() => whole)
    expect(whole.texts.every((t) => t !== undefined)).toBe(true)
    expect(queryLibrary(whole, options('DateAddedDescending', 'dog'))).toEqual(filterGifs(many, options('DateAddedDescending', 'dog')))
  })
})

describe('special tags and derived lists', () => {
  it.each([
    ['hidden', true, false],
    [' Favorite ', true, false],
    ['DOWNLOADED', true, true],
    ['giphy', true, true],
    ['favorites', false, false],
    ['funny', false, false],
  ])('%j: special %s, download %s', (tag, special, download) => {
    expect(isSpecialTag(tag)).toBe(special)
    expect(isDownloadTag(tag)).toBe(download)
  })

  it('hasDownloadTag looks at every tag', () => {
    expect(hasDownloadTag(['x', ' Giphy'])).toBe(true)
    expect(hasDownloadTag(['x'])).toBe(false)
  })

  it('lists the distinct user tags in code-unit order', () => {
    const items = [item('a', { tags: ['b', 'Favorite', 'B', 'a'] }), item('b', { tags: ['a', 'hidden', 'Ä'] })]
    expect(allUserTags(items)).toEqual(['B', 'a', 'b', 'Ä'])
  })

  it.each([
    ['all', { query: '' }],
    ['recent-added', { query: '', sort: 'DateAddedDescending' }],
    ['favorites', { query: 'tag:favorite' }],
    ['stickers', { query: 'filter:stickers' }],
    ['untagged', { query: 'filter:untagged' }],
    ['hidden', { query: 'tag:hidden' }],
    ['external:downloaded', { query: 'filter:downloaded' }],
    ['tag:cats', { query: 'tag:cats' }],
    ['folder:/home/me/GIFs', { query: 'folder:/home/me/GIFs' }],
  ])('view %s sets %j', (view, selection) => {
    expect(viewQuery(view)).toEqual(selection)
  })

  describe('the view a query shows', () => {
    const known = { tags: ['cats', 'funny'], folderPaths: ['/home/me/My GIFs', 'C:\\Clips\\'] }
    it.each([
      // query, open view, view shown
      ['folder:/home/me/My GIFs', 'folder:/home/me/My GIFs', 'folder:/home/me/My GIFs'],
      ['  FOLDER:/home/me/My GIFs/ ', 'folder:/home/me/My GIFs', 'folder:/home/me/My GIFs'],
      ['', 'folder:/home/me/My GIFs', 'all'],
      ['party', 'folder:/home/me/My GIFs', 'all'],
      ['folder:/home/me/my gifs', 'folder:/home/me/My GIFs', 'all'],
      ['folder:/home/me/My GIFs', 'all', 'folder:/home/me/My GIFs'],
      ['folder:c:\\clips', 'all', 'all'],
      ['folder:C:\\Clips', 'all', 'folder:C:\\Clips\\'],
      ['', 'recent-added', 'recent-added'],
      ['cat', 'recent-added', 'all'],
      ['tag:favorite', 'all', 'favorites'],
      ['Tag:Hidden', 'all', 'hidden'],
      ['filter:stickers', 'untagged', 'stickers'],
      ['filter:downloaded', 'all', 'external:downloaded'],
      ['tag:cats', 'tag:cats', 'tag:cats'],
      ['tag:ca', 'tag:cats', 'all'],
      ['TAG: Funny', 'all', 'tag:funny'],
      ['tag:dogs', 'all', 'all'],
      ['', 'all', 'all'],
      ['', 'duplicates', 'all'],
      ['', 'external:search', 'all'],
    ])('%j in %s shows %s', (query, open, shown) => {
      expect(viewOfQuery(query, open, known)).toBe(shown)
    })
  })
})
