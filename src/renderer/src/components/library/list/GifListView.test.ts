import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { i18n } from '@/i18n'
import { toUiGifItem, type UiGifItem } from '@/library/records'
import { contextMenuFromKey } from '@/lib/keyboardFocus'
import { gifRecord } from '@/testing/fakeBackend'
import { fakeClientSize } from '@/testing/layout'
import GifListView from './GifListView.vue'

enableAutoUnmount(afterEach)

// The page has no layout here: the scroller reports a 900 × 600 viewport.
let restore: (() => void)[] = []
beforeEach(() => {
  setActivePinia(createPinia())
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  restore.push(fakeClientSize('lk-list-scroll', 900, 600))
  Object.defineProperty(HTMLElement.prototype, 'scrollTo', {
    configurable: true,
    value(this: HTMLElement, options: ScrollToOptions) {
      this.scrollTop = options.top ?? this.scrollTop
      this.dispatchEvent(new Event('scroll'))
    },
  })
  restore.push(() => delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo)
  document.addEventListener('keydown', contextMenuFromKey)
  restore.push(() => document.removeEventListener('keydown', contextMenuFromKey))
})
afterEach(() => {
  for (const undo of restore) undo()
  restore = []
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

const items: UiGifItem[] = Array.from({ length: 40 }, (_, i) => toUiGifItem(gifRecord(i + 1, { file_path: `/lib/g${i}.gif`, file_name: `g${i}.gif` })))

/** The list, its parent following its selection as the main view does. */
function list(selectedId: string | null = null) {
  const w = mount(GifListView, { props: { items, selectedId, viewTitle: 'All GIFs' }, global: { plugins: [i18n] }, attachTo: document.body })
  w.setProps({ onSelect: (item: UiGifItem | null) => w.setProps({ selectedId: item?.id ?? null }) })
  return w
}
const rows = () => [...document.querySelectorAll<HTMLElement>('.lk-list-body .lk-list-row')]
const row = (i: number) => rows().find((r) => r.dataset.id === items[i].id)!
const indexOf = (el: Element | null) => items.findIndex((i) => i.id === (el as HTMLElement | null)?.dataset.id)
const key = async (k: string, init: KeyboardEventInit = {}) => {
  ;(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }))
  // A step out of view scrolls: its rows come with the next frame.
  await new Promise((r) => requestAnimationFrame(r))
  await nextTick()
  await nextTick()
}
/** The elements Tab reaches among the rows. */
const stops = () => rows().flatMap((r) => [r, ...r.querySelectorAll<HTMLElement>('button')]).filter((el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled)

describe('GifListView keyboard', () => {
  it('the rows are one Tab stop, not a "…" per row; the arrows, Home and End take the focus and the selection along', async () => {
    const w = list()
    await nextTick()
    expect(rows().length).toBeGreaterThan(10)
    expect(stops().map(indexOf)).toEqual([0])
    row(0).focus()
    for (const [k, want] of [['ArrowDown', 1], ['ArrowDown', 2], ['ArrowUp', 1], ['End', 39], ['Home', 0]] as const) {
      await key(k)
      const selected = items.findIndex((i) => i.id === w.props('selectedId'))
      expect([k, indexOf(document.activeElement), selected, stops().map(indexOf)]).toEqual([k, want, want, [want]])
    }
  })

  it('in selection mode the arrows move the focus alone, Space ticks the row, and the ticks are no Tab stops', async () => {
    const w = list(items[0].id)
    await nextTick()
    await w.get('[data-testid="list-selection-toggle"]').trigger('click')
    row(0).focus()
    await key('ArrowDown')
    await key(' ')
    expect([indexOf(document.activeElement), w.props('selectedId')]).toEqual([1, items[1].id])
    expect(row(1).classList.contains('is-checked')).toBe(true)
    expect(stops().map(indexOf)).toEqual([1])
  })

  it.each([
    ['the keyboard’s right-click', () => key('F10', { shiftKey: true })],
    ['the Menu key', () => key('ContextMenu')],
    ['a right-click', async () => {
      row(3).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
      await nextTick()
    }],
  ])('%s on a row opens its actions, which give the focus back to the row', async (_, open) => {
    list(items[3].id)
    await nextTick()
    row(3).focus()
    await open()
    await flushPromises()
    expect(document.querySelector('[data-testid="row-menu"]')).not.toBeNull()
    expect(document.activeElement?.closest('[data-testid="row-menu"]')).not.toBeNull()
    await key('Escape')
    await flushPromises()
    expect([document.querySelector('[data-testid="row-menu"]'), indexOf(document.activeElement)]).toEqual([null, 3])
  })
})
