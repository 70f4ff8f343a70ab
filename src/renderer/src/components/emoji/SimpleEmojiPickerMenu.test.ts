import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import SimpleEmojiPickerMenu from './SimpleEmojiPickerMenu.vue'
import { EMOJI_PART_NAMES, EMOJI_PART_URLS } from 'virtual:emoji-sprite-parts'
import { partOfSymbol, resetEmojiSprite } from '@/emoji/sprite'
import { symbolStemFor } from '@/emoji/symbols'
import { EMOJI_BY_CATEGORY } from '@/emoji/table'
import { i18n } from '@/i18n'

const MENU = { width: 344, height: 420 }
const tick = () => new Promise((r) => setTimeout(r, 0))

function setWindow(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width })
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height })
}

enableAutoUnmount(afterEach)

beforeEach(() => {
  resetEmojiSprite()
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  setWindow(1200, 800)
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    // The popup that holds the picker has its size.
    const size = this.querySelector(':scope > .lk-emoji-picker') ? MENU : { width: 0, height: 0 }
    return { ...size, x: 0, y: 0, top: 0, left: 0, right: size.width, bottom: size.height, toJSON: () => ({}) } as DOMRect
  })
  HTMLElement.prototype.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
    if (typeof options === 'object') this.scrollTop = options.top ?? 0
  } as typeof HTMLElement.prototype.scrollTo
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function openPicker(props: Record<string, unknown> = {}): Promise<VueWrapper> {
  const w = mount(SimpleEmojiPickerMenu, { global: { plugins: [i18n] },
    props: { visible: true, position: { x: 100, y: 100 }, selectedDecoration: '', ...props },
    attachTo: document.body,
  })
  await flushPromises()
  await allBuilt(w)
  return w
}

/** Waits for the categories the picker builds one per frame. */
async function allBuilt(w: VueWrapper): Promise<void> {
  // However long a busy machine takes over the frames.
  await vi.waitFor(() => expect(w.findAll('.lk-emoji-section')).toHaveLength(8), { timeout: 15000, interval: 20 })
  await flushPromises()
}

const menuStyle = (w: VueWrapper) => (w.get('.lk-emoji-picker').element.parentElement as HTMLElement).style
const cell = (w: VueWrapper, name: string) => w.findAll('.lk-emoji-cell').filter((c) => c.attributes('title') === name)

describe('SimpleEmojiPickerMenu', () => {
  it('shows its first category at once and builds the others one per frame', async () => {
    const w = mount(SimpleEmojiPickerMenu, { global: { plugins: [i18n] }, props: { visible: true, position: { x: 0, y: 0 } }, attachTo: document.body })
    await flushPromises()
    expect(w.findAll('.lk-emoji-heading').map((h) => h.text())).toEqual(['Smileys & Emotion'])
    // A tab asks for its category at once.
    await w.findAll('.lk-emoji-tab')[3].trigger('click')
    expect(w.findAll('.lk-emoji-heading').map((h) => h.text())).toEqual([
      'Smileys & Emotion',
      'People & Body',
      'Animals & Nature',
      'Food & Drink',
    ])
    await allBuilt(w)
    expect(w.findAll('.lk-emoji-heading')).toHaveLength(8)
  })

  it('asks for the parts of a category’s first rows with the opening and with its tab, before any cell reports being in view', async () => {
    vi.stubGlobal('IntersectionObserver', class {
      observe() {}
      unobserve() {}
      disconnect() {}
    })
    const fetched = () =>
      new Set(vi.mocked(fetch).mock.calls.map(([url]) => EMOJI_PART_NAMES[EMOJI_PART_URLS.findIndex((u: string) => String(url).endsWith(u))]))
    const partsOf = (category: string, from: number, to: number) =>
      new Set(EMOJI_BY_CATEGORY.get(category)!.slice(from, to).map((e) => EMOJI_PART_NAMES[partOfSymbol(symbolStemFor(e.emoji)!)!]))
    const w = mount(SimpleEmojiPickerMenu, { global: { plugins: [i18n] }, props: { visible: true, position: { x: 0, y: 0 } }, attachTo: document.body })
    const first = partsOf('Smileys & Emotion', 0, 80)
    expect(first.size).toBeGreaterThan(1)
    expect(fetched()).toEqual(first)
    // The category's last symbols wait for their cells.
    for (const part of partsOf('Smileys & Emotion', 110, 136)) if (!first.has(part)) expect(fetched()).not.toContain(part)
    await w.findAll('.lk-emoji-tab')[6].trigger('click')
    for (const part of partsOf('Objects', 0, 80)) expect(fetched()).toContain(part)
    expect(fetched()).not.toContain(EMOJI_PART_NAMES[partOfSymbol(symbolStemFor('🍔')!)!])
  })

  it('lays out tabs, search, tone row and every category with its heading', async () => {
    const w = await openPicker()
    const tabs = w.findAll('.lk-emoji-tab')
    expect(tabs.map((t) => t.attributes('title'))).toEqual([
      'Smileys & Emotion',
      'People & Body',
      'Animals & Nature',
      'Food & Drink',
      'Travel & Places',
      'Activities',
      'Objects',
      'Symbols',
    ])
    expect(tabs[0].classes()).toContain('active')
    expect(w.get('input').attributes('placeholder')).toBe('Search emojis...')
    expect(w.findAll('.lk-emoji-tone').map((t) => t.attributes('title'))).toEqual([
      'Default',
      'Light',
      'Medium-Light',
      'Medium',
      'Medium-Dark',
      'Dark',
    ])
    expect(w.findAll('.lk-emoji-tone')[0].classes()).toContain('active')
    expect(w.findAll('.lk-emoji-heading').map((h) => h.text())).toHaveLength(8)
    expect(w.findAll('.lk-emoji-cell')).toHaveLength(1189)
    expect(cell(w, 'Grinning Face')[0].attributes('aria-label')).toBe('Select Grinning Face')
  })

  it('marks the stored decoration as the current choice', async () => {
    const w = await openPicker({ selectedDecoration: 'emoji:🔥:color:#f00' })
    const marked = w.findAll('.lk-emoji-cell.active').map((c) => c.attributes('title'))
    expect(marked).toEqual(['Fire', 'Fire'])
    const none = await openPicker({ selectedDecoration: '' })
    expect(none.findAll('.lk-emoji-cell.active').map((c) => c.attributes('title'))).toEqual(['NEW Button'])
  })

  it('a pick in the categories carries the chosen tone; a search result does not', async () => {
    const w = await openPicker()
    await w.findAll('.lk-emoji-tone')[3].trigger('click') // Medium
    expect(cell(w, 'Thumbs Up')[0].get('[role="img"]').attributes('aria-label')).toBe('👍🏽')
    await cell(w, 'Thumbs Up')[0].trigger('click')
    expect(w.emitted('select')).toEqual([[{ kind: 'emoji', emoji: '👍🏽' }]])
    expect(w.emitted('close')).toHaveLength(1)

    await w.get('input').setValue('thumbs up')
    expect(w.find('.lk-emoji-tones').exists()).toBe(false)
    await cell(w, 'Thumbs Up')[0].trigger('click')
    expect(w.emitted('select')?.[1]).toEqual([{ kind: 'emoji', emoji: '👍' }])
  })

  it('searches by score, says when nothing matches, and a blank query shows the categories', async () => {
    const w = await openPicker()
    await w.get('input').setValue('fire')
    expect(w.findAll('.lk-emoji-cell').slice(0, 3).map((c) => c.attributes('title'))).toEqual([
      'Fire',
      'Firefighter',
      'Fire Engine',
    ])
    expect(w.findAll('.lk-emoji-tab.active')).toHaveLength(0)
    await w.get('input').setValue('qqqqq')
    expect(w.get('.lk-emoji-empty').text()).toBe('No emojis found')
    await w.get('input').setValue('   ')
    expect(w.findAll('.lk-emoji-cell')).toHaveLength(1189)
    expect(w.find('.lk-emoji-tones').exists()).toBe(true)
  })

  it('stays open after the click that opened it; closes on a click outside (its backdrop), not inside, and on Escape', async () => {
    const Opener = defineComponent({
      setup() {
        const open = ref(false)
        const closes = ref(0)
        return () => [
          h('button', { id: 'opener', onClick: () => (open.value = true) }, 'open'),
          h(SimpleEmojiPickerMenu, {
            visible: open.value,
            position: { x: 10, y: 10 },
            onClose: () => {
              closes.value++
              open.value = false
            },
          }),
          h('output', { id: 'closes' }, String(closes.value)),
        ]
      },
    })
    const w = mount(Opener, { global: { plugins: [i18n] }, attachTo: document.body })
    const closes = () => w.get('#closes').text()
    document.getElementById('opener')!.click()
    await flushPromises()
    await tick()
    expect(closes()).toBe('0')
    expect(w.get('.lk-emoji-picker').isVisible()).toBe(true)
    await w.get('.lk-emoji-search').trigger('click')
    expect(closes()).toBe('0')
    const backdrop = () => document.querySelector<HTMLElement>('[data-testid="emoji-picker-backdrop"]')
    backdrop()!.click()
    await flushPromises()
    expect(closes()).toBe('1')
    expect(backdrop()).toBeNull() // a closed picker catches no click

    document.getElementById('opener')!.click()
    await tick()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(closes()).toBe('2')
  })

  it('closing clears the query, the choice and the tab; the tone stays; each opening puts the focus in the search field', async () => {
    const w = await openPicker({ selectedDecoration: 'emoji:🚗' })
    expect(document.activeElement).toBe(w.get('input').element)
    await w.findAll('.lk-emoji-tone')[5].trigger('click')
    await w.findAll('.lk-emoji-tab')[4].trigger('click')
    await flushPromises()
    expect(w.findAll('.lk-emoji-tab')[4].classes()).toContain('active')
    await w.get('input').setValue('car')
    await w.setProps({ visible: false })
    ;(document.activeElement as HTMLElement).blur()
    await w.setProps({ visible: true, selectedDecoration: '' })
    await flushPromises()
    expect(document.activeElement).toBe(w.get('input').element)
    expect((w.get('input').element as HTMLInputElement).value).toBe('')
    expect(w.findAll('.lk-emoji-tab')[0].classes()).toContain('active')
    expect(w.findAll('.lk-emoji-tone')[5].classes()).toContain('active')
    expect(w.findAll('.lk-emoji-cell.active').map((c) => c.attributes('title'))).toEqual(['NEW Button'])
  })

  it('a tab click scrolls its heading to the top of the emoji area', async () => {
    const w = await openPicker()
    const sections = w.findAll('.lk-emoji-section')
    sections.forEach((s, i) => Object.defineProperty(s.element, 'offsetTop', { configurable: true, value: i * 1000 }))
    await w.findAll('.lk-emoji-tab')[6].trigger('click')
    await flushPromises()
    expect(w.get('.lk-emoji-area').element.scrollTop).toBe(6000)
    expect(w.findAll('.lk-emoji-tab')[6].classes()).toContain('active')
  })

  it('scrolling makes active the last category whose heading is within 50 px of the top', async () => {
    const w = await openPicker()
    const sections = w.findAll('.lk-emoji-section')
    sections.forEach((s, i) => Object.defineProperty(s.element, 'offsetTop', { configurable: true, value: i * 1000 }))
    const area = w.get('.lk-emoji-area')
    for (const [top, active] of [
      [0, 0],
      [949, 0],
      [950, 1],
      [2500, 2],
      [7000, 7],
    ] as const) {
      area.element.scrollTop = top
      await area.trigger('scroll')
      expect(w.findAll('.lk-emoji-tab').findIndex((t) => t.classes('active'))).toBe(active)
    }
  })

  it.each([
    ['top-left', 0, 0, 12, 12],
    ['top-right', 1195, 5, 844, 12],
    ['bottom-left', 5, 795, 12, 368],
    ['bottom-right', 1195, 795, 844, 368],
  ])('opened at the %s corner it lies inside the window with 12 px to spare', async (_, x, y, left, top) => {
    const w = await openPicker({ position: { x, y } })
    const style = menuStyle(w)
    expect([style.left, style.top, style.maxHeight, style.visibility]).toEqual([`${left}px`, `${top}px`, '776px', ''])
  })

  it('is hidden until it is measured and placed, and places again on a move or a resize', async () => {
    const w = mount(SimpleEmojiPickerMenu, { global: { plugins: [i18n] },
      props: { visible: true, position: { x: 50, y: 60 } },
      attachTo: document.body,
    })
    expect(menuStyle(w).visibility).toBe('hidden')
    await flushPromises()
    expect([menuStyle(w).left, menuStyle(w).top]).toEqual(['50px', '60px'])
    await w.setProps({ position: { x: 2000, y: 60 } })
    await flushPromises()
    expect(menuStyle(w).left).toBe('844px')
    setWindow(600, 300)
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect([menuStyle(w).left, menuStyle(w).top, menuStyle(w).maxHeight]).toEqual(['244px', '12px', '276px'])
  })
})
