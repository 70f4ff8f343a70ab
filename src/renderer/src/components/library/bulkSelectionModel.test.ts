import { describe, expect, it } from 'vitest'
import { everySelected, idsStillShown, selectAllOrNone, selectedInViewOrder, toggledIds } from './bulkSelectionModel'

const view = [{ id: 'a' }, { id: 'b' }, { id: 'c' }]

describe('bulk selection rules', () => {
  it.each([
    [[], 'b', ['b']],
    [['c', 'a'], 'b', ['c', 'a', 'b']],
    [['c', 'b', 'a'], 'b', ['c', 'a']],
  ])('toggling %j by %j gives %j', (ids, id, expected) => {
    expect(toggledIds(ids, id)).toEqual(expected)
  })

  it.each([
    ['nothing selected selects all', [], view, ['a', 'b', 'c']],
    ['a part selected selects all', ['b'], view, ['a', 'b', 'c']],
    ['all selected selects none', ['c', 'a', 'b'], view, []],
    ['an empty view selects none', [], [], []],
  ])('select-all: %s', (_name, ids, items, expected) => {
    expect(selectAllOrNone(new Set(ids), items)).toEqual(expected)
    expect(everySelected(new Set(ids), items)).toBe(items.length > 0 && expected.length === 0)
  })

  it('acts on the selected items in the order the view shows them', () => {
    expect(selectedInViewOrder(view, new Set(['c', 'a']))).toEqual([{ id: 'a' }, { id: 'c' }])
  })

  it.each([
    ['items that left the view leave the selection', ['c', 'x', 'a', 'y'], ['c', 'a']],
    ['all gone leaves none', ['x', 'y'], []],
    ['nothing gone changes nothing', ['c', 'a'], null],
    ['an empty selection changes nothing', [], null],
  ])('%s', (_name, ids, expected) => {
    expect(idsStillShown(ids, view)).toEqual(expected)
  })
})
