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
})
