import { afterEach, describe, expect, it, vi } from 'vitest'
import { folderRecord, gifRecord, settingsRecord, snapshotRecord } from '@/testing/fakeBackend'
import { type UiGifItem, defaultAppSettings, toUiFolder, toUiGifItem } from './records'
import { keepItemTextsAhead, narrowJsonText, parseLibraryText, saveArgumentsText } from './libraryText'
import { type SaveState, fromLoadedSnapshotInSlices, saveArguments, saveBody } from './snapshot'

function state(gifs: UiGifItem[], over: Partial<SaveState> = {}): SaveState {
  return {
    gifs,
    folders: [toUiFolder(folderRecord(1))],
    sortOption: 'NameAscending',
    autoplayEnabled: false,
    viewPreferences: { All: { viewMode: 'list', listColumns: ['name', 'size'] } },
    query: 'cat',
    filterMode: 'Tag:cat',
    tagColors: { cat: 'emoji:🐱' },
    settings: defaultAppSettings('Ctrl'),
    tagSortPreference: 'recent',
    ...over,
  }
}

const items = (n: number, over: (i: number) => Parameters<typeof gifRecord>[1] = () => ({})) =>
  Array.from({ length: n }, (_, i) => toUiGifItem(gifRecord(i + 1, over(i + 1))))

// What the shell would otherwise have made of the arguments, each character
// past U+00FF written as its escape.
const plainText = (s: SaveState) =>
  JSON.stringify({ snapshot: saveBody(s) }).replace(/[\u0100-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`)

afterEach(() => {
  vi.restoreAllMocks()
})

describe('narrowJsonText', () => {
  it.each([
    ['ASCII', '{"a":"plain"}', '{"a":"plain"}'],
    ['Latin-1, which is one byte a character already', '["café","ünï"]', '["café","ünï"]'],
    ['past U+00FF', '["— 漢字"]', '["\\u2014 \\u6f22\\u5b57"]'],
    ['past U+FFFF, as a surrogate pair', '{"emoji:😂":1}', '{"emoji:\\ud83d\\ude02":1}'],
  ])('keeps the JSON value, for %s', (_, text, narrow) => {
    expect(narrowJsonText(text)).toBe(narrow)
    expect(JSON.parse(narrow)).toEqual(JSON.parse(text))
  })
})

describe('the save arguments as text', () => {
  it.each([
    ['an empty library', state([], { folders: [], viewPreferences: {}, tagColors: {}, filterMode: 'All', tagSortPreference: '' })],
    ['one item', state(items(1))],
    ['items without their optional details', state(items(3))],
    [
      'items with every detail',
      state(items(3, (i) => ({ width: 10 * i, height: 5, frame_count: i, duration_ms: 40 * i, preview_path: `/p/${i}.png`, preview_url: `asset://localhost/p${i}`, has_transparency: i === 2, is_sticker: i === 3 }))),
    ],
    [
      'texts that need escapes and characters past ASCII',
      state(items(2, (i) => ({ title: `"quoted" \\ back\nslash ${i} — café 😂`, tags: ['ünï', 'tab\there', '\u2028'] }))),
    ],
  ])('is the text JSON.stringify gives, past U+00FF escaped, for %s', async (_, s) => {
    expect(await saveArgumentsText(saveBody(s), s.gifs)).toBe(plainText(s))
  })

  it('carries a replaced item as it is now and the others as before', async () => {
    const gifs = items(4)
    await saveArgumentsText(saveBody(state(gifs)), gifs)
    const next = gifs.map((g, i) => (i === 2 ? { ...g, tags: ['new'], usageCount: 9 } : g))
    const text = await saveArgumentsText(saveBody(state(next)), next)
    expect(text).toBe(plainText(state(next)))
    expect(JSON.parse(text).snapshot.gifs[2]).toMatchObject({ tags: ['new'], usage_count: 9 })
  })

  it('lets the page run between slices of a large library', async () => {
    // A clock that moves 20 ms at each look: a slice runs out after a few looks.
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 20))
    const gifs = items(5000)
    let turns = 0
    const tick = () => {
      turns++
      if (!done) setTimeout(tick, 0)
    }
    let done = false
    setTimeout(tick, 0)
    const text = await saveArgumentsText(saveBody(state(gifs)), gifs)
    const turnsBeforeDone = turns
    done = true
    expect(turnsBeforeDone).toBeGreaterThan(0)
    expect(JSON.parse(text).snapshot.gifs).toHaveLength(5000)
  })

  it.each([
    ['kept ahead while the list is current', true],
    ['left alone once the list was replaced', false],
  ])("a loaded library's item texts are %s", async (_, current) => {
    vi.useFakeTimers()
    try {
      const gifs = items(6, (i) => ({ tags: [`t${i} 😂`] }))
      const ahead = keepItemTextsAhead(gifs, () => current)
      await vi.runAllTimersAsync()
      await ahead
      // The store never changes an item in place; one changed so here shows
      // which text the save carries: the one kept ahead, or one made now.
      const asLoaded = plainText(state(gifs))
      Object.assign(gifs[3], { title: 'changed in place' })
      const text = await saveArgumentsText(saveBody(state(gifs)), gifs)
      expect(text).toBe(current ? asLoaded : plainText(state(gifs)))
    } finally {
      vi.useRealTimers()
    }
  })

  // As it comes: whole, or in pieces of so many units that item cuts fall across them.
  it.each([0, 7, 100])('right after a load in parts, carries the reply\'s own text of each item it would write the same (pieces of %i units)', async (size) => {
    const records = Array.from({ length: 60 }, (_, i) =>
      gifRecord(i + 1, { title: `clip — ${i} 😂`, tags: ['café', `t${i}`], width: i, preview_path: `/p/${i}.png` }),
    )
    // Written otherwise by the page: a file type it does not keep, and a flag it fills in.
    records[5] = { ...records[5], file_type: 'GIF' }
    records[9] = { ...records[9], indexed: undefined } as unknown as typeof records[9]
    const library = snapshotRecord({ indexed_folders: [folderRecord(1)], gifs: records, settings: settingsRecord() })
    // As a long reply comes: every character past ASCII escaped.
    const reply = JSON.stringify(library).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`)
    const pieces = size ? Array.from({ length: Math.ceil(reply.length / size) }, (_, i) => Promise.resolve(reply.slice(i * size, (i + 1) * size))) : reply
    const loaded = await fromLoadedSnapshotInSlices((await parseLibraryText(pieces, 256)) as typeof library)
    // One item edited since: a new object, made into text again.
    const gifs = loaded.snapshot.gifs.map((g, i) => (i === 20 ? { ...g, usageCount: 7 } : g))
    const text = await saveArgumentsText(saveBody(state(gifs)), gifs)
    expect(JSON.parse(text)).toEqual(JSON.parse(plainText(state(gifs))))
    // The reply's texts keep its escapes ("caf\u00e9"), the texts made again the character itself.
    const itemText = (i: number) => {
      const at = text.indexOf(records[i].id)
      return text.slice(at, text.indexOf('}', at))
    }
    const fromReply = records.map((_, i) => itemText(i).includes('caf\\u00e9'))
    // Made again: the two the page writes otherwise and the edited one; the
    // rest, but for the list's last part (read with the rest of the
    // document), carry the reply's own text.
    for (const i of [5, 9, 20]) {
      expect(itemText(i)).toContain('café')
      expect(fromReply[i]).toBe(false)
    }
    expect(fromReply.slice(0, 5)).toEqual([true, true, true, true, true])
    expect(fromReply.filter(Boolean).length).toBeGreaterThan(50)
  })

  it('gives whoever reads the arguments the same body as saveBody', async () => {
    const s = state(items(3, (i) => ({ tags: [`t${i}`] })))
    const args = saveArguments(s)
    expect(JSON.parse(JSON.stringify(args))).toEqual(JSON.parse(plainText(s)))
    expect(args.snapshot.gifs.map((g) => g.tags)).toEqual([['t1'], ['t2'], ['t3']])
  })
})

describe('reading a library reply in parts', () => {
  // Titles and tags that look like the places the text is cut at, as they stand inside strings.
  const tricky = ['},{"id":"x', '"gifs":[', '}]', '\\', 'emoji 🐱', '"}', '},{\\"id\\":\\"']
  const library = snapshotRecord({
    indexed_folders: [folderRecord(1), folderRecord(2)],
    gifs: Array.from({ length: 40 }, (_, i) => gifRecord(i + 1, { title: tricky[i % tricky.length], tags: [tricky[(i + 3) % tricky.length]] })),
    tag_colors: { __proto__x: 'a', ['__proto__']: 'b', cat: 'emoji:🐱' },
    settings: settingsRecord(),
  })
  const text = JSON.stringify(library)

  it.each([
    ['a library, in parts', text],
    ['a library in one part', text.slice(0)],
    ['no item list', JSON.stringify({ version: 'V2', indexed_folders: [folderRecord(1)] })],
    ['an item list inside another member', JSON.stringify({ version: 'V2', nested: { gifs: library.gifs }, gifs: [] })],
    ['a list of other records', JSON.stringify({ gifs: library.gifs.map((g) => [g]) })],
  ])('gives what JSON.parse gives: %s', async (what, t) => {
    const parts = what === 'a library in one part' ? 1 << 20 : 64
    const parse = vi.spyOn(JSON, 'parse')
    const read = await parseLibraryText(t, parts)
    // A library is never read whole when it is cut into parts.
    expect(parse.mock.calls.some(([arg]) => arg === t)).toBe(what !== 'a library, in parts')
    parse.mockRestore()
    expect(read).toEqual(JSON.parse(t))
    // Members in the same order, none made a prototype.
    expect(JSON.stringify(read)).toBe(t)
  })

  it('refuses a text that is no JSON as JSON.parse does', async () => {
    const broken = text.slice(0, text.length - 1)
    await expect(parseLibraryText(broken, 64)).rejects.toThrow(SyntaxError)
    await expect(parseLibraryText(cut(broken, 100), 64)).rejects.toThrow(SyntaxError)
  })

  // The text in pieces of `size` units: cuts fall inside names, strings and emoji.
  const cut = (t: string, size: number) =>
    Array.from({ length: Math.ceil(t.length / size) }, (_, i) => Promise.resolve(t.slice(i * size, (i + 1) * size)))

  it.each([1, 7, 100, 333, text.length])('reads a reply in pieces of %i units as JSON.parse reads it whole', async (size) => {
    const parse = vi.spyOn(JSON, 'parse')
    const read = await parseLibraryText(cut(text, size), 64)
    expect(parse.mock.calls.some(([arg]) => arg === text)).toBe(false)
    parse.mockRestore()
    expect(JSON.stringify(read)).toBe(text)
  })

  it('fails as the piece that fails', async () => {
    const pieces = cut(text, 100)
    pieces[3] = Promise.reject('invalid message: no such piece of a reply is held for this page')
    // As the command layer hands them over: a piece no one reaches is no unhandled failure.
    pieces[3].catch(() => {})
    await expect(parseLibraryText(pieces, 64)).rejects.toBe('invalid message: no such piece of a reply is held for this page')
  })
})
