import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, nextTick, ref, shallowRef } from 'vue'
import { toUiGifItem, type UiGifItem } from '@/library/records'
import { gifRecord } from '@/testing/fakeBackend'
import { usePinnedOrder } from './usePinnedOrder'

const [a, b, c] = [1, 2, 3].map((n) => toUiGifItem(gifRecord(n)))
const names = (list: readonly UiGifItem[]) => list.map((i) => [a, b, c].indexOf(i))

function host() {
  const items = shallowRef<readonly UiGifItem[]>([a, b, c])
  const enabled = ref(true)
  const changes: [number[], number[]][] = []
  let api!: ReturnType<typeof usePinnedOrder>
  const w = mount(
    defineComponent({
      setup() {
        api = usePinnedOrder({ items: () => items.value, enabled: () => enabled.value, changed: (x, y) => changes.push([names(x), names(y)]) })
        return () => null
      },
    }),
  )
  return { w, items, enabled, changes, api }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('usePinnedOrder', () => {
  it('a pinned item holds its place while the order changes, until the pin ends some seconds after the last copy', async () => {
    const h = host()
    h.api.pin(c.id)
    h.items.value = [c, a, b]
    await nextTick()
    expect(names(h.api.shown.value)).toEqual([0, 1, 2])
    vi.advanceTimersByTime(2000)
    h.api.pin(c.id)
    vi.advanceTimersByTime(2000)
    expect(names(h.api.shown.value)).toEqual([0, 1, 2])
    vi.advanceTimersByTime(1000)
    expect(names(h.api.shown.value)).toEqual([2, 0, 1])
    expect(h.changes).toEqual([[[0, 1, 2], [0, 1, 2]]])
  })

  it('without pins the items show as they come; turning pinning off, or leaving, ends the pins at once', async () => {
    const h = host()
    h.items.value = [b, a, c]
    await nextTick()
    expect(names(h.api.shown.value)).toEqual([1, 0, 2])
    h.api.pin(a.id)
    h.items.value = [c, b, a]
    await nextTick()
    // The pinned item keeps its slot; the others take theirs in the new order.
    expect(names(h.api.shown.value)).toEqual([2, 0, 1])
    h.enabled.value = false
    await nextTick()
    expect(names(h.api.shown.value)).toEqual([2, 1, 0])
    h.api.pin(b.id)
    h.w.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
