import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { i18n } from '@/i18n'
import { resetEmojiSprite } from '@/emoji/sprite'
import { toUiGifItem, type UiGifItem } from '@/library/records'
import { gifRecord } from '@/testing/fakeBackend'
import { fakeClientSize } from '@/testing/layout'
import { contextMenuFromKey } from '@/lib/keyboardFocus'
import GifGrid from './GifGrid.vue'
import GifItemMoreMenu from './GifItemMoreMenu.vue'
import TagQuickMenu from './TagQuickMenu.vue'
import { displayName } from './gridModel'

enableAutoUnmount(afterEach)

// The page has no layout here: the scroller reports a 1032 × 600 viewport
// (4 columns of 241 px at size M, rows 337 px apart).
const ROW = 241 + 84 + 12
let restore: (() => void)[] = []
function fakeViewport(): void {
  restore.push(fakeClientSize('lk-grid-scroll', 1032, 600))
}

beforeEach(() => {
  resetEmojiSprite()
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  setActivePinia(createPinia())
  fakeViewport()
})
afterEach(() => {
  for (const undo of restore) undo()
  restore = []
  vi.unstubAllGlobals()
})

const items: UiGifItem[] = Array.from({ length: 200 }, (_, i) =>
  toUiGifItem(gifRecord(i + 1, { file_path: `/lib/g${i}.gif`, file_name: `g${i}.gif`, preview_path: `/data/previews/p${i}.png` })),
)
const grid = (props: Record<string, unknown> = {}) =>
  mount(GifGrid, { props: { items, selectedId: items[41].id, ...props }, global: { plugins: [i18n] }, attachTo: document.body })

async function scrollTo(w: ReturnType<typeof grid>, top: number): Promise<void> {
  const el = w.find('[data-testid="grid-scroll"]').element as HTMLElement
  el.scrollTop = top
  el.dispatchEvent(new Event('scroll'))
  await new Promise((r) => requestAnimationFrame(r))
  await nextTick()
  await nextTick()
}

const cards = (w: ReturnType<typeof grid>) => [...(w.element as HTMLElement).querySelectorAll<HTMLElement>('.lk-card')]
const byId = new Map(items.map((i) => [i.id, i]))

describe('GifGrid cards as the window moves', () => {
  it('a scroll hands the cards that left to the items that came, each showing its own item, preview and selection', async () => {
    const w = grid()
    const first = cards(w).find((c) => c.dataset.id === items[0].id)!
    expect(first).toBeDefined()
    await scrollTo(w, 10 * ROW)
    // The card that showed the first item is still in the page, now with an item of rows 7–14.
    expect(first.isConnected).toBe(true)
    expect(Number(first.dataset.index)).toBeGreaterThanOrEqual(28)
    for (const card of cards(w)) {
      const item = byId.get(card.dataset.id!)!
      expect(items.indexOf(item)).toBe(Number(card.dataset.index))
      expect(card.querySelector('.lk-card-name')!.textContent).toBe(displayName(item, (key) => key))
      expect(card.querySelector('.lk-thumbnail-still')!.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent(item.previewPath!)}`)
      expect(card.classList.contains('is-selected')).toBe(item.id === items[41].id)
    }
  })

  it('a handed-over card jumps to its place; a card keeping its item glides when the order changes', async () => {
    const w = grid()
    await scrollTo(w, 10 * ROW)
    const recycled = cards(w).find((c) => Number(c.dataset.index) >= 48)!
    expect(recycled.style.transition).toBe('none')
    const keep = cards(w).find((c) => c.dataset.id === items[41].id)!
    const place = keep.style.transform
    // Items 41 and 46 change places, both staying in the window.
    const swapped = [...items]
    ;[swapped[41], swapped[46]] = [swapped[46], swapped[41]]
    await w.setProps({ items: swapped })
    expect(keep.isConnected).toBe(true)
    expect(keep.dataset.id).toBe(items[41].id)
    expect(keep.style.transform).not.toBe(place)
    expect(keep.style.transition).toBe('')
    // Laid out at another width (the window's, the grid size) the cards jump: only an order glides.
    await w.setProps({ items: swapped, columns: 5 })
    expect(keep.isConnected).toBe(true)
    expect(keep.style.width).not.toBe('')
    expect(keep.style.transition).toBe('none')
  })

  it('a scroll within the rows that exist renders nothing again; one past them does', async () => {
    const w = grid()
    // Rows 8–14 exist from 16 px past row 10's top (the padding) to 74 px further.
    await scrollTo(w, 10 * ROW + 16)
    const tree = w.vm.$.subTree
    await scrollTo(w, 10 * ROW + 16 + 70)
    expect(w.vm.$.subTree).toBe(tree)
    await scrollTo(w, 10 * ROW + 16 + 80)
    expect(w.vm.$.subTree).not.toBe(tree)
  })

  it('a selection step renders the cards it changes, not the closed menus', async () => {
    const w = grid({ selectedId: items[0].id })
    await nextTick()
    const menus = [w.findComponent(GifItemMoreMenu), w.findComponent(TagQuickMenu)].map((m) => [m, m.vm.$.subTree] as const)
    await w.setProps({ selectedId: items[1].id })
    expect(cards(w).find((c) => c.classList.contains('is-selected'))!.dataset.id).toBe(items[1].id)
    for (const [menu, tree] of menus) expect(menu.vm.$.subTree).toBe(tree)
  })

  it('a scroll passing every row that exists at each step keeps the rows in view alone, and those either side once it rests', async () => {
    const w = grid()
    await nextTick()
    const rows = () => [...new Set(cards(w).map((c) => Math.floor(Number(c.dataset.index) / 4)))].sort((a, b) => a - b)
    const range = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => first + i)
    // A lone jump keeps the rows either side.
    await scrollTo(w, 10 * ROW + 16)
    expect(rows()).toEqual(range(8, 14))
    await scrollTo(w, 30 * ROW + 16)
    expect(rows()).toEqual(range(30, 32))
    await scrollTo(w, 40 * ROW + 16)
    expect(rows()).toEqual(range(40, 42))
    await new Promise((r) => requestAnimationFrame(r))
    await nextTick()
    expect(rows()).toEqual(range(40, 42))
    await new Promise((r) => requestAnimationFrame(r))
    await new Promise((r) => requestAnimationFrame(r))
    await nextTick()
    expect(rows()).toEqual(range(38, 44))
  })

  it('items joining the view while a scroll passes leave the rows either side to come back once it rests', async () => {
    const w = grid()
    await nextTick()
    const rows = () => [...new Set(cards(w).map((c) => Math.floor(Number(c.dataset.index) / 4)))].sort((a, b) => a - b)
    await scrollTo(w, 10 * ROW + 16)
    await scrollTo(w, 30 * ROW + 16)
    await scrollTo(w, 40 * ROW + 16)
    const joined = toUiGifItem(gifRecord(999, { file_path: '/lib/new.gif', file_name: 'new.gif' }))
    await w.setProps({ items: [...items, joined] })
    for (let f = 0; f < 3; f++) await new Promise((r) => requestAnimationFrame(r))
    await nextTick()
    expect(rows()).toEqual([38, 39, 40, 41, 42, 43, 44])
  })

  it('the hover moves with the pointer to the item a card under it is handed', async () => {
    const w = grid()
    const card = cards(w)[0]
    card.dispatchEvent(new MouseEvent('mouseenter'))
    await nextTick()
    expect(card.classList.contains('is-hovered')).toBe(true)
    await scrollTo(w, 10 * ROW)
    const hovered = cards(w).filter((c) => c.classList.contains('is-hovered'))
    expect(hovered).toEqual([card])
    expect(card.dataset.id).not.toBe(items[0].id)
  })
})

describe('GifGrid arrow steps out of view', () => {
  // `frames`: the animation frames that pass before the step (2 unless said).
  type Step = { at: number; repeat?: boolean; frames?: number }
  // From the first card at the top, each ArrowDown selects the card a row
  // below; the second row is shown from 90 px, the third a row further. Each
  // step says how the grid scrolled, to where, and whether the selection ring
  // left the old card and came to the new one with its fade or at once.
  const cases: { name: string; steps: Step[]; scrolls: string[] }[] = [
    { name: 'a lone step glides to the card', steps: [{ at: 1000 }], scrolls: ['smooth 90 fade'] },
    { name: 'a held key jumps', steps: [{ at: 1000, repeat: true }], scrolls: ['jump 90 snap'] },
    {
      name: 'steps in quick succession jump by one row after the first',
      steps: [{ at: 1000 }, { at: 1050 }, { at: 1100 }],
      scrolls: ['smooth 90 fade', 'jump 427 snap', 'jump 764 snap'],
    },
    { name: 'steps far apart each glide', steps: [{ at: 1000 }, { at: 2000 }], scrolls: ['smooth 90 fade', 'smooth 427 fade'] },
    {
      name: 'steps in the next frames jump however far apart in time (a busy page)',
      steps: [{ at: 1000 }, { at: 2000, frames: 1 }, { at: 3000, frames: 1 }],
      scrolls: ['smooth 90 fade', 'jump 427 snap', 'jump 764 snap'],
    },
  ]

  it.each(cases)('$name', async ({ steps, scrolls }) => {
    const glides: number[] = []
    const scrollTo = vi.fn(function (this: HTMLElement, options: ScrollToOptions) {
      glides.push(options.top!)
      this.scrollTop = options.top!
    })
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { configurable: true, value: scrollTo })
    restore.push(() => delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo)
    const now = vi.spyOn(performance, 'now')
    restore.push(() => now.mockRestore())

    const w = grid({ selectedId: items[0].id })
    // The grid's first render, at its measured size.
    await nextTick()
    const el = w.find('[data-testid="grid-scroll"]').element as HTMLElement
    const seen: string[] = []
    const ring = (id: string) => (cards(w).find((c) => c.dataset.id === id)!.style.transition === 'none' ? 'snap' : 'fade')
    for (const step of steps) {
      for (let f = 0; f < (step.frames ?? 2); f++) await new Promise((r) => requestAnimationFrame(r))
      now.mockReturnValue(step.at)
      const before = glides.length
      const left = w.props('selectedId') as string
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', repeat: step.repeat ?? false, bubbles: true, cancelable: true }))
      const chosen = w.emitted<[UiGifItem]>('select')!.at(-1)![0]
      await w.setProps({ selectedId: chosen.id })
      await nextTick()
      const rings = new Set([ring(left), ring(chosen.id)])
      seen.push(`${glides.length > before ? 'smooth' : 'jump'} ${el.scrollTop} ${[...rings].join('/')}`)
      for (const call of scrollTo.mock.calls.slice(before)) expect(call[0].behavior).toBe('smooth')
      // The rows follow the jump at once, with no scroll event: the chosen card and the row entering below exist.
      const shownIndexes = cards(w).map((c) => Number(c.dataset.index))
      expect(shownIndexes).toContain(items.indexOf(chosen))
      expect(Math.max(...shownIndexes)).toBeGreaterThanOrEqual(items.indexOf(chosen) + 4)
    }
    expect(seen).toEqual(scrolls)
  })
  it('the hover waits for quick steps to rest before it comes to the card under a resting pointer', async () => {
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { configurable: true, value: () => {} })
    restore.push(() => delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo)
    let clock = 900
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock)
    restore.push(() => now.mockRestore())
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    restore.push(() => vi.useRealTimers())

    const w = grid({ selectedId: items[0].id })
    await nextTick()
    const card = (i: number) => cards(w).find((c) => c.dataset.id === items[i].id)!
    const hovered = () => cards(w).filter((c) => c.classList.contains('is-hovered')).map((c) => items.indexOf(byId.get(c.dataset.id!)!))
    const step = async (at: number) => {
      clock = at
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }))
      await w.setProps({ selectedId: w.emitted<[UiGifItem]>('select')!.at(-1)![0].id })
    }
    card(1).dispatchEvent(new MouseEvent('mouseenter'))
    await nextTick()
    expect(hovered()).toEqual([1])
    await step(1000)
    await step(1050)
    // The cards moved under the pointer: it leaves one and enters the next.
    card(1).dispatchEvent(new MouseEvent('mouseleave'))
    card(5).dispatchEvent(new MouseEvent('mouseenter'))
    await nextTick()
    expect(hovered()).toEqual([])
    await step(1100)
    clock = 1260
    vi.advanceTimersByTime(200)
    await nextTick()
    expect(hovered()).toEqual([])
    // The walk rests: its time is up and frames have passed since its last step.
    for (let f = 0; f < 2; f++) await new Promise((r) => requestAnimationFrame(r))
    clock = 1300
    vi.advanceTimersByTime(40)
    await nextTick()
    expect(hovered()).toEqual([5])
    // At rest, the hover follows the pointer at once again.
    card(5).dispatchEvent(new MouseEvent('mouseleave'))
    card(6).dispatchEvent(new MouseEvent('mouseenter'))
    await nextTick()
    expect(hovered()).toEqual([6])
  })
})

describe('GifGrid bulk selection', () => {
  it('items that leave the view (a bulk hide) leave the selection, its count and its bar', async () => {
    const picked = [items[3].id, items[5].id, items[7].id]
    const w = grid({ bulkSelectMode: true, bulkSelectedIds: picked })
    w.setProps({ 'onUpdate:bulkSelectedIds': (ids: string[]) => w.setProps({ bulkSelectedIds: ids }) })
    await nextTick()
    expect(w.find('[data-testid="bulk-bar"]').text()).toContain('3 selected')

    await w.setProps({ items: items.filter((i) => i.id !== items[3].id && i.id !== items[7].id) })
    await nextTick()
    expect(w.emitted('update:bulkSelectedIds')).toEqual([[[items[5].id]]])
    expect(w.find('[data-testid="bulk-bar"]').text()).toContain('1 selected')

    await w.setProps({ items: items.slice(10) })
    await nextTick()
    expect(w.find('[data-testid="bulk-bar"]').exists()).toBe(false)
    w.unmount()
  })
})

describe('GifGrid when a search or a sort changes the view', () => {
  const shownIds = (w: ReturnType<typeof grid>, only: (c: HTMLElement) => boolean) => cards(w).filter(only).map((c) => c.dataset.id!).sort()
  const other: UiGifItem[] = Array.from({ length: 40 }, (_, i) =>
    toUiGifItem(gifRecord(1000 + i, { file_path: `/lib/o${i}.gif`, file_name: `o${i}.gif` })),
  )
  const reversed = [...items].reverse()

  // From the first list to the next one: whether any card in the page fades in.
  it.each([
    { name: 'a sort (the same items in another order)', from: items, to: reversed, fades: false },
    { name: 'a narrower search', from: items, to: items.filter((_, i) => i % 3 === 0), fades: false },
    { name: 'a search for other items', from: items.slice(0, 30), to: other, fades: true },
    { name: 'a wider search', from: items.filter((_, i) => i % 2 === 0), to: items.slice(0, 60), fades: true },
    { name: 'a list more than 500 longer', from: items.slice(0, 10), to: [...items, ...Array.from({ length: 400 }, (_, i) => toUiGifItem(gifRecord(5000 + i)))], fades: false },
  ])('$name fades in the cards of items new to the view, and only those, for a moment', async ({ from, to, fades }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const w = grid({ items: from, selectedId: null })
      await w.setProps({ items: to })
      const before = new Set(from.map((i) => i.id))
      const fresh = shownIds(w, (c) => !before.has(c.dataset.id!))
      if (fades) expect(fresh.length).toBeGreaterThan(0)
      expect(shownIds(w, (c) => c.classList.contains('is-entering'))).toEqual(fades ? fresh : [])
      vi.advanceTimersByTime(400)
      await nextTick()
      expect(shownIds(w, (c) => c.classList.contains('is-entering'))).toEqual([])
    } finally {
      vi.useRealTimers()
    }
  })

  it('a change that brings many at once ends the fade of the one just before', async () => {
    const w = grid({ items: items.slice(0, 30), selectedId: null })
    await w.setProps({ items: other })
    expect(shownIds(w, (c) => c.classList.contains('is-entering')).length).toBeGreaterThan(0)
    await w.setProps({ items: [...other, ...Array.from({ length: 600 }, (_, i) => toUiGifItem(gifRecord(7000 + i)))] })
    expect(shownIds(w, (c) => c.classList.contains('is-entering'))).toEqual([])
  })

  it('keeps the selection through a sort and a search: its card is marked and the keys act on it', async () => {
    // A copy would pin the card where it stood: not this test's matter.
    const w = grid({ selectedId: items[5].id, freezeReorderOnCopy: false })
    const key = (k: string) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }))
    for (const view of [reversed, items.filter((_, i) => i % 5 === 0)]) {
      await w.setProps({ items: view })
      const at = view.indexOf(items[5])
      await scrollTo(w, Math.floor(at / 4) * ROW)
      expect(shownIds(w, (c) => c.classList.contains('is-selected'))).toEqual([items[5].id])
      key('Enter')
      expect(w.emitted('copy')!.at(-1)).toEqual([items[5]])
      key('ArrowRight')
      expect(w.emitted('select')!.at(-1)).toEqual([view[at + 1]])
    }
  })
})

describe('GifGrid keyboard focus', () => {
  beforeEach(() => {
    Object.defineProperty(HTMLElement.prototype, 'scrollTo', { configurable: true, value: () => {} })
    restore.push(() => delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo)
  })
  const key = (k: string, init: KeyboardEventInit = {}) => {
    ;(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }))
  }
  const stops = (w: ReturnType<typeof grid>) => cards(w).filter((c) => c.tabIndex === 0).map((c) => Number(c.dataset.index))
  const focusedIndex = () => Number((document.activeElement as HTMLElement).dataset.index ?? -1)
  // The parent follows the grid's selection, as the main view does.
  const following = (props: Record<string, unknown> = {}) => {
    const w = grid(props)
    w.setProps({ onSelect: (item: UiGifItem) => w.setProps({ selectedId: item.id }) })
    return w
  }

  it('the cards are one Tab stop, the selected card, else the first in view; the arrows take the focus and the selection along', async () => {
    const w = following({ selectedId: null })
    await nextTick()
    expect(stops(w)).toEqual([0])
    cards(w)[0].focus()
    // With nothing selected, the first arrow selects the focused card.
    for (const [k, want] of [['ArrowRight', 0], ['ArrowRight', 1], ['ArrowDown', 5], ['ArrowLeft', 4], ['ArrowUp', 0]] as const) {
      key(k)
      await nextTick()
      await nextTick()
      expect([k, focusedIndex(), items.indexOf(byId.get(w.props('selectedId') as string)!), stops(w)]).toEqual([k, want, want, [want]])
    }
  })

  it('in bulk mode the arrows move the focus alone, and Space on a card ticks it as a click does', async () => {
    const w = grid({ selectedId: null, bulkSelectMode: true })
    w.setProps({ 'onUpdate:bulkSelectedIds': (ids: string[]) => w.setProps({ bulkSelectedIds: ids }) })
    await nextTick()
    cards(w)[0].focus()
    key('ArrowRight')
    await nextTick()
    await nextTick()
    expect([focusedIndex(), w.emitted('select')]).toEqual([1, undefined])
    key(' ')
    await nextTick()
    expect(w.props('bulkSelectedIds')).toEqual([items[1].id])
    // The cards' ticks are no Tab stops of their own.
    expect(cards(w).some((c) => c.querySelector<HTMLElement>('.lk-card-check')!.tabIndex >= 0)).toBe(false)
  })

  it('the keyboard’s right-click opens the focused card’s menu, which gives the focus back to the card', async () => {
    document.addEventListener('keydown', contextMenuFromKey)
    restore.push(() => document.removeEventListener('keydown', contextMenuFromKey))
    const w = following({ selectedId: items[2].id })
    await nextTick()
    cards(w).find((c) => c.dataset.index === '2')!.focus()
    key('F10', { shiftKey: true })
    await flushPromises()
    const menu = w.findComponent(GifItemMoreMenu)
    expect(menu.props('visible')).toBe(true)
    expect(document.activeElement?.closest('[data-testid="item-more-menu"]')).not.toBeNull()
    key('Escape')
    await flushPromises()
    expect([menu.props('visible'), focusedIndex()]).toEqual([false, 2])
  })
})
