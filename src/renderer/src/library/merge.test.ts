import { describe, expect, it } from 'vitest'
import { mergeById } from './merge'
import type { UiGifItem } from './records'
import { uiGifItem } from '@/testing/uiItems'

const item = (id: string, over: Partial<UiGifItem> = {}): UiGifItem => uiGifItem(id, { title: id, indexed: false, ...over })

describe('mergeById', () => {
  // Sent: a b c d. Meanwhile: a re-tagged, b deleted, e imported.
  // Reply: a c (indexed), d gone (removed by the pass), f new.
  const sent = [item('a'), item('b'), item('c'), item('d')]
  const current = [item('e'), item('a', { tags: ['mine'], title: 'Mine', usageCount: 3, isSticker: true }), sent[2], sent[3]]
  const reply = [
    item('a', { indexed: true, width: 10, tags: ['stale'], title: 'stale' }),
    item('b', { indexed: true }),
    item('c', { indexed: true, previewPath: '/p/c.png' }),
    item('f', { indexed: true }),
  ]
  const merged = mergeById(current, sent, reply)

  it('keeps what the user owns, takes the pass’s details, keeps deletions and adds new items', () => {
    expect(merged.map((g) => g.id)).toEqual(['e', 'a', 'c', 'f'])
    expect(merged[1]).toMatchObject({ tags: ['mine'], title: 'Mine', usageCount: 3, isSticker: true, indexed: true, width: 10 })
    expect(merged[2]).toMatchObject({ indexed: true, previewPath: '/p/c.png' })
  })

  it('keeps the object of an item the reply did not change', () => {
    const same = mergeById(current, sent, [{ ...sent[2] }])
    expect(same).toContain(sent[2])
  })

  it('takes a duplicated id in the reply once', () => {
    expect(mergeById([], [], [item('x'), item('x', { title: 'second' })]).map((g) => g.title)).toEqual(['x'])
  })
})
