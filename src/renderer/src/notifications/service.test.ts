import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createNotificationService } from './service'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('notification service', () => {
  it('numbers notifications, drops each after its time plus the grace, keeps those of no time', () => {
    const s = createNotificationService()
    const a = s.success('Saved')
    const b = s.add({ type: 'error', title: 'Library not loaded', duration: 0, dismissible: false })
    const c = s.error('Copy failed', 'File missing: /a.gif')
    expect([a, b, c]).toEqual([1, 2, 3])
    expect(s.notifications.map((n) => [n.type, n.duration, n.dismissible, n.position])).toEqual([
      ['success', 3000, true, 'top-right'],
      ['error', 0, false, 'top-right'],
      ['error', 5000, true, 'top-right'],
    ])
    vi.advanceTimersByTime(3499)
    expect(s.notifications).toHaveLength(3)
    vi.advanceTimersByTime(1)
    expect(s.notifications.map((n) => n.id)).toEqual([2, 3])
    vi.advanceTimersByTime(60000)
    expect(s.notifications.map((n) => n.id)).toEqual([2])
    s.remove(2)
    expect(s.notifications).toHaveLength(0)
  })

  it('has the shorthands’ default times', () => {
    const s = createNotificationService()
    s.warning('w')
    s.info('i')
    expect(s.notifications.map((n) => n.duration)).toEqual([4000, 3000])
    s.clear()
    expect(s.notifications).toHaveLength(0)
  })

  it('a story’s next step takes its toast and its time starts again; a toast pushed out is gone for good', () => {
    const s = createNotificationService()
    const first = s.add({ type: 'info', title: 'Indexing new folder in background...', duration: 3000, story: 'add-folder' })
    vi.advanceTimersByTime(2000)
    const next = s.add({ type: 'success', title: 'Folder Added', duration: 3000, story: 'add-folder' })
    expect(next).toBe(first)
    expect(s.notifications.map((n) => [n.id, n.title, n.step])).toEqual([[first, 'Folder Added', 2]])
    // The first step's time would have ended here.
    vi.advanceTimersByTime(1500)
    expect(s.notifications).toHaveLength(1)
    vi.advanceTimersByTime(2000)
    expect(s.notifications).toHaveLength(0)

    for (const t of ['a', 'b', 'c', 'd']) s.info(t)
    expect(s.notifications.map((n) => n.title)).toEqual(['b', 'c', 'd'])
    vi.advanceTimersByTime(60000)
    expect(s.notifications).toHaveLength(0)
  })
})
