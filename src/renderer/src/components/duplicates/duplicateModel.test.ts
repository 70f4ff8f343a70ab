import { describe, expect, it } from 'vitest'
import type { DuplicateRules } from '@/api'
import type { UiGifItem } from '@/library/records'
import { uiGifItem } from '@/testing/uiItems'
import { createFormatter } from '@/lib/format'
import {
  canSelect,
  deleteQuestion,
  deletionMessage,
  detailsLine,
  findDuplicateGroupsLocally,
  folderRelativePath,
  followLibrary,
  groupsOfIds,
  guardSelection,
  nameKey,
  pruneGroups,
  sortGroups,
  trashFailureText,
  type UiDuplicateGroup,
} from './duplicateModel'

const item = (id: string, over: Partial<UiGifItem> = {}): UiGifItem =>
  uiGifItem(id, { fileSize: 1000, width: 10, height: 10, frameCount: 5, durationMs: 500, ...over })
const group = (id: string, ...items: UiGifItem[]): UiDuplicateGroup => ({ id, items })
const ids = (groups: UiDuplicateGroup[]) => groups.map((g) => g.id)

const NO_RULES: DuplicateRules = {
  similar_file_name: false,
  same_frames: false,
  same_fps: false,
  same_dimensions: false,
  same_length: false,
  same_file_size: false,
  same_file_type: false,
}
const only = (over: Partial<DuplicateRules>): DuplicateRules => ({ ...NO_RULES, ...over })
const DEFAULTS = only({ same_frames: true, same_dimensions: true, same_length: true, same_file_size: true, same_file_type: true })

// A fake catalog that shows which key and values were used.
const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ''}`

describe('group order', () => {
  const big = (id: string, n: number, size: number) =>
    group(id, ...Array.from({ length: n }, (_, i) => item(`${id}${i}`, { fileSize: size, fileName: `${id}.gif` })))
  it.each([
    ['count descending: equal counts by id, ascending', 'count', true, [big('b', 3, 1), big('a', 3, 9), big('c', 2, 1)], ['a', 'b', 'c']],
    ['count ascending: ties still by id ascending', 'count', false, [big('b', 3, 1), big('a', 3, 9), big('c', 2, 1)], ['c', 'a', 'b']],
    ['size descending by total bytes', 'size', true, [big('a', 2, 10), big('b', 2, 30), big('c', 3, 10)], ['b', 'c', 'a']],
    ['size ties by id', 'size', true, [big('z', 2, 10), big('m', 2, 10)], ['m', 'z']],
    ['name ascending, case ignored', 'name', false, [group('1', item('x', { fileName: 'Zebra.gif' })), group('2', item('y', { fileName: 'apple.gif' }))], ['2', '1']],
    ['name ties by id whatever the direction', 'name', true, [group('9', item('x', { fileName: 'A.gif' })), group('3', item('y', { fileName: 'a.gif' }))], ['3', '9']],
  ] as const)('%s', (_name, key, descending, groups, expected) => {
    expect(ids(sortGroups(groups, key, descending))).toEqual(expected)
  })
})

describe('pruning after a deletion', () => {
  const a = item('a')
  const b = item('b')
  const c = item('c')
  it.each([
    ['one file of a two-file group: the group disappears', [group('g', a, b)], ['a'], [] as string[][]],
    ['one file of three: the group stays with two', [group('g', a, b, c)], ['b'], [['a', 'c']]],
    ['nothing deleted: groups untouched', [group('g', a, b)], [], [['a', 'b']]],
    ['ids of other groups only touch their own', [group('g', a, b), group('h', c, item('d'))], ['d'], [['a', 'b']]],
  ])('%s', (_name, groups, removed, expected) => {
    expect(pruneGroups(groups, new Set(removed)).map((g) => g.items.map((i) => i.id))).toEqual(expected)
  })
})

describe('following the library', () => {
  const a = item('a')
  const b = item('b')
  const c = item('c')
  const d = item('d')
  const e = item('e')
  const files = (groups: UiDuplicateGroup[]) => groups.map((g) => g.items.map((i) => i.id))
  it.each([
    ['a folder removed: its files leave every group, a group left with one goes', [a, b, c, d], [['a', 'b', 'c']], true],
    ['one file of three gone: the group stays with two', [a, c, d, e], [['a', 'c'], ['d', 'e']], true],
    ['nothing of the groups left', [item('x')], [], true],
    ['a file changed: the group shows the new record, and asks for a new search', [a, b, { ...c, fileSize: 7 }, d, e], [['a', 'b', 'c'], ['d', 'e']], false],
  ])('%s', (_name, library, expected, sameFiles) => {
    const followed = followLibrary([group('g', a, b, c), group('h', d, e)], library)
    expect(files(followed.groups)).toEqual(expected)
    expect(followed.sameFiles).toBe(sameFiles)
  })

  it('the same records: the same groups, so nothing is drawn again', () => {
    const groups = [group('g', a, b)]
    expect(followLibrary(groups, [c, b, a]).groups).toBe(groups)
  })

  it('a changed record replaces the old one in its group', () => {
    const bigger = { ...b, fileSize: 5000 }
    const [g] = followLibrary([group('g', a, b)], [a, bigger]).groups
    expect(g.items[1]).toBe(bigger)
  })
  // The back end's group ids give the same groups as its groups with their
  // files would: in its order, files in member order as the library holds them.
  it.each([
    ['every file there: each group in reply order, files in member order', ['c:a:b', 'e:d'], [a, b, c, d, e], ['c:a:b', 'e:d'], [['c', 'a', 'b'], ['e', 'd']]],
    ['one file of three gone: the group keeps its id and two files', ['a:b:c'], [a, c], ['a:b:c'], [['a', 'c']]],
    ['one file of two gone: the group goes', ['a:b', 'd:e'], [a, d, e], ['d:e'], [['d', 'e']]],
    ['no group', [], [a, b], [], []],
  ])('%s', (_name, groupIds, library, expectedIds, expected) => {
    const groups = groupsOfIds(groupIds, library)
    expect(ids(groups)).toEqual(expectedIds)
    expect(files(groups)).toEqual(expected)
    for (const g of groups) for (const f of g.items) expect(library).toContain(f)
  })

  it('a group of ids is the library\'s first record of each, as for a group with its files', () => {
    const twin = { ...b, fileSize: 5000 }
    const [g] = groupsOfIds(['a:b'], [a, b, twin])
    expect(g.items[1]).toBe(b)
    expect(followLibrary([group('a:b', a, { ...b })], [a, b, twin]).groups[0].items).toEqual(g.items)
  })
})

describe('why a file stayed out of the Trash', () => {
  it.each([
    ['no longer in the library', 'GIF not found', 'duplicates.trashReasons.notInLibrary'],
    ['its file is gone', 'File does not exist: /lib/a.gif', 'duplicates.trashReasons.gone'],
    ['a folder has its name', 'Path is not a file: /lib/a.gif', 'duplicates.trashReasons.notAFile'],
    ['a read-only drive', 'Failed to move file to trash: Error moving file: Read-only file system', 'duplicates.trashReasons.readOnly'],
    ['no right to move it', 'Failed to move file to trash: Permission denied', 'duplicates.trashReasons.permission'],
    ['a drive without a Trash', 'Failed to move file to trash: Unable to find or create trash directory', 'duplicates.trashReasons.noTrash'],
  ])('%s', (_name, error, key) => {
    expect(trashFailureText(error, t)).toBe(`duplicates.trashFailed${JSON.stringify({ error: key })}`)
  })

  it('an unknown reason is told as it came', () => {
    expect(trashFailureText('Something else', t)).toBe('duplicates.trashFailed{"error":"Something else"}')
  })
})

describe('a group always keeps one file', () => {
  const g = group('g', item('a'), item('b'), item('c'))
  it.each([
    ['a first file may be ticked', [], 'a', true],
    ['a second file too', ['a'], 'b', true],
    ['the last unselected file may not', ['a', 'b'], 'c', false],
    ['a selected file may always be unticked', ['a', 'b'], 'a', true],
  ])('%s', (_name, selected, id, expected) => {
    expect(canSelect(g, id, new Set(selected))).toBe(expected)
  })

  it.each([
    ['a fully selected group gives its first file back', [group('g', item('a'), item('b'))], ['a', 'b'], ['b']],
    ['ids in no group are dropped', [group('g', item('a'), item('b'))], ['a', 'gone'], ['a']],
    ['a partial selection stays', [group('g', item('a'), item('b'), item('c'))], ['b', 'c'], ['b', 'c']],
  ])('%s', (_name, groups, selected, expected) => {
    expect([...guardSelection(groups, new Set(selected))].sort()).toEqual(expected)
  })
})

describe('messages and texts', () => {
  it.each([
    ['one failure of three', { deleted_ids: ['a', 'b'], failures: [{ id: 'c', error: 'x' }] }, 'duplicates.deletePartial{"deleted":2,"failed":1}'],
    ['all moved', { deleted_ids: ['a', 'b'], failures: [] }, 'duplicates.deleteSuccess{"count":2}'],
    ['every one failed', { deleted_ids: [], failures: [{ id: 'a', error: 'x' }] }, 'duplicates.deletePartial{"deleted":0,"failed":1}'],
    // One file is never "1 files".
    ['one moved', { deleted_ids: ['a'], failures: [] }, 'notifications.bulkDeleteSuccess.title'],
    ['one moved, two failed', { deleted_ids: ['a'], failures: [{ id: 'b', error: 'x' }, { id: 'c', error: 'x' }] }, 'notifications.bulkDeleteSuccess.title: 1 · notifications.bulkDeleteError.title: 2'],
  ])('deletion message: %s', (_name, reply, expected) => {
    expect(deletionMessage(reply, t)).toBe(expected)
  })

  it.each([
    [1, { title: 'dialogs.deleteGif.title', description: 'dialogs.deleteGif.description' }],
    [2, { title: 'duplicates.deleteTitle{"count":2}', description: 'duplicates.deleteDescription{"count":2,"size":"9 kB"}' }],
  ])('the question for %d files', (count, expected) => {
    expect(deleteQuestion(count, '9 kB', t)).toEqual(expected)
  })

  it('details: only the known parts, seconds to two digits', () => {
    const texts = { t, format: createFormatter('en') }
    expect(detailsLine(item('a', { durationMs: 1234, frameCount: 1500 }), texts)).toBe(
      '10 × 10 · duplicates.framesValue{"count":"1,500"} · duplicates.secondsValue{"value":"1.23"} · 1 kB',
    )
    expect(detailsLine(item('a', { durationMs: 75_500 }), { t, format: createFormatter('de') })).toBe(
      '10 × 10 · duplicates.framesValue{"count":"5"} · duplicates.secondsValue{"value":"75,5"} · 1 kB',
    )
    expect(detailsLine(item('a', { width: undefined, frameCount: undefined, durationMs: undefined }), texts)).toBe('1 kB')
  })

  it.each([
    ['display name', '/home/me/Memes/cats/a.gif', [{ path: '/home/me/Memes', displayName: 'Memes' }], 'Memes/cats/a.gif'],
    ['longest folder wins', '/m/x/y/a.gif', [{ path: '/m' }, { path: '/m/x/' }], 'x/y/a.gif'],
    ['a prefix that is not a folder boundary', '/m/xy/a.gif', [{ path: '/m/x' }], '/m/xy/a.gif'],
    ['backslashes', 'C:\\gifs\\a.gif', [{ path: 'C:\\gifs', displayName: 'Stash' }], 'Stash/a.gif'],
    ['cloud service name', '/home/me/Dropbox/a.gif', [{ path: '/home/me/Dropbox' }], 'Dropbox/a.gif'],
    ['no folder: unchanged', '/else/a.gif', [{ path: '/m' }], '/else/a.gif'],
  ])('folder-relative path: %s', (_name, path, folders, expected) => {
    expect(folderRelativePath(path, folders)).toBe(expected)
  })
})

describe('the finder without the desktop program', () => {
  it.each([
    ['Funny Cat (copy 2).gif', 'funnycat'],
    ['copy cat.gif', 'cat'],
    ['IMG_0001.GIF', 'img'],
    ['2024.gif', ''],
    ['.gif', ''],
    ['no-extension', 'noextension'],
  ])('name key of %s is %j', (name, key) => {
    expect(nameKey(name)).toBe(key)
  })

  const cases: [string, UiGifItem[], DuplicateRules, string[][]][] = [
    ['no rule: nothing', [item('a'), item('b')], NO_RULES, []],
    ['defaults: equal files group, the odd one out stays out', [item('a'), item('b'), item('c', { fileSize: 2 })], DEFAULTS, [['a', 'b']]],
    ['unknown frames never match', [item('a', { frameCount: undefined }), item('b', { frameCount: undefined })], only({ same_frames: true }), []],
    ['type from the name when missing, any case', [item('a', { fileType: '' as 'gif', fileName: 'a.GIF' }), item('b')], only({ same_file_type: true }), [['a', 'b']]],
    ['same rate from different counts', [item('a', { frameCount: 10, durationMs: 1000 }), item('b', { frameCount: 20, durationMs: 2000 })], only({ same_fps: true }), [['a', 'b']]],
    ['a zero duration has no rate', [item('a', { durationMs: 0 }), item('b', { durationMs: 0 })], only({ same_fps: true }), []],
    ['similar names (kitten, sitten)', [item('a', { fileName: 'kitten.gif' }), item('b', { fileName: 'sitten.gif' })], only({ similar_file_name: true }), [['a', 'b']]],
    ['dissimilar names (kitten, sittin)', [item('a', { fileName: 'kitten.gif' }), item('b', { fileName: 'sittin.gif' })], only({ similar_file_name: true }), []],
    [
      'files in a group by name, not library order',
      [item('c', { fileName: 'x.gif', fileSize: 3, width: 2 }), item('b', { fileName: 'y.gif', fileSize: 2, width: 2 }), item('a', { fileName: 'z.gif', fileSize: 2, width: 1 })],
      only({ same_file_size: true }),
      [['b', 'a']],
    ],
  ]
  it.each(cases)('%s', (_name, items, rules, expected) => {
    const groups = findDuplicateGroupsLocally(items, rules)
    expect(groups.map((g) => g.items.map((i) => i.id))).toEqual(expected)
    for (const g of groups) expect(g.id).toBe(g.items.map((i) => i.id).join(':'))
  })

  it('links through a third item: connected sets, not cliques', () => {
    const a = item('a', { fileName: 'catdog.gif' })
    const b = item('b', { fileName: 'catdot.gif' })
    const c = item('c', { fileName: 'cotdot.gif' })
    const groups = findDuplicateGroupsLocally([a, c, b], only({ similar_file_name: true }))
    expect(groups.map((g) => g.items.map((i) => i.id))).toEqual([['a', 'b', 'c']])
  })
})
