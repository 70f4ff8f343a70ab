import { describe, expect, it } from 'vitest'
import { type AppNotification, admit, shownAt } from './grouping'

let nextId = 1
function note(title: string, over: Partial<AppNotification> = {}): AppNotification {
  return { id: nextId++, type: 'info', title, duration: 3000, dismissible: true, position: 'top-right', step: 1, ...over }
}

/** Each notice admitted in turn: the list after each, as "title#id.step". */
function run(...incoming: AppNotification[]): string[][] {
  let list: AppNotification[] = []
  return incoming.map((n) => {
    list = admit(list, n).list
    return list.map((x) => `${x.title}#${x.id}.${x.step}`)
  })
}

describe('admitting a notice', () => {
  it('the steps of one story share its toast: the id stays, the step counts, the toast comes to the top', () => {
    nextId = 1
    const lists = run(
      note('Indexing new folder in background...', { story: 'add-folder' }),
      note('Copied to clipboard'),
      note('Folder Added', { story: 'add-folder', type: 'success' }),
      note('Indexing complete', { story: 'add-folder', type: 'success' }),
      note('Scanning...', { story: 'refresh' }),
    )
    expect(lists).toEqual([
      ['Indexing new folder in background...#1.1'],
      ['Indexing new folder in background...#1.1', 'Copied to clipboard#2.1'],
      ['Copied to clipboard#2.1', 'Folder Added#1.2'],
      ['Copied to clipboard#2.1', 'Indexing complete#1.3'],
      ['Copied to clipboard#2.1', 'Indexing complete#1.3', 'Scanning...#5.1'],
    ])
  })

  it('a step takes on everything of its own: type, texts, time, place', () => {
    const first = note('Indexing new GIFs', { story: 's', duration: 2500 })
    const { list, shown } = admit(
      [first],
      note('Failed to scan new folder', { story: 's', type: 'error', message: 'disk gone', duration: 5000, position: 'bottom-left' }),
    )
    expect(list).toEqual([shown])
    expect(shown).toMatchObject({ id: first.id, step: 2, type: 'error', title: 'Failed to scan new folder', message: 'disk gone', duration: 5000, position: 'bottom-left' })
  })

  it.each([
    // [what comes, in order; dropped after the last; shown at the top right, newest first]
    ['three timed ones all show', ['a', 'b', 'c'], [], ['c', 'b', 'a']],
    ['a fourth timed one drops the oldest at once, so it never comes back', ['a', 'b', 'c', 'd'], ['a'], ['d', 'c', 'b']],
    ['one that stays waits behind the newer ones', ['stay:a', 'b', 'c', 'd'], [], ['d', 'c', 'b']],
    ['only the timed ones past the room go', ['stay:a', 'b', 'c', 'd', 'e'], ['b'], ['e', 'd', 'c']],
    ['another place has room of its own', ['a', 'b', 'c', 'left:d'], [], ['c', 'b', 'a']],
  ])('%s', (_what, titles, droppedTitles, shown) => {
    const titleOf = new Map<number, string>()
    let list: AppNotification[] = []
    let dropped: number[] = []
    for (const t of titles) {
      const n = note(t, {
        duration: t.startsWith('stay:') ? 0 : 3000,
        position: t.startsWith('left:') ? 'bottom-left' : 'top-right',
      })
      titleOf.set(n.id, t)
      ;({ list, dropped } = admit(list, n))
    }
    expect(dropped.map((id) => titleOf.get(id))).toEqual(droppedTitles)
    expect(list.some((n) => dropped.includes(n.id))).toBe(false)
    expect(shownAt(list, 'top-right').map((n) => n.title)).toEqual(shown)
  })

  it('a story’s next step is no newcomer: it pushes nothing out', () => {
    const story = note('Marked as sticker', { story: 'bulk-stickers' })
    let { list } = admit([], story)
    for (const t of ['b', 'c']) list = admit(list, note(t)).list
    const r = admit(list, note('Added to Stickers', { story: 'bulk-stickers' }))
    expect(r.dropped).toEqual([])
    expect(shownAt(r.list, 'top-right').map((n) => `${n.title}.${n.step}`)).toEqual(['Added to Stickers.2', 'c.1', 'b.1'])
  })
})
