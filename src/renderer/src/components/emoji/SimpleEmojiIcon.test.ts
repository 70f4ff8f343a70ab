import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { EMOJI_PART_NAMES } from 'virtual:emoji-sprite-parts'
import SimpleEmojiIcon from './SimpleEmojiIcon.vue'
import { loadedPartNames, NO_ROOT_ERROR, resetEmojiSprite } from '@/emoji/sprite'

const SVG = '<svg xmlns="http://www.w3.org/2000/svg"><symbol id="s" viewBox="0 0 128 128"/></svg>'
let fetchMock: ReturnType<typeof vi.fn>

function answer(text: string, ok = true) {
  return Promise.resolve({ ok, status: ok ? 200 : 404, text: () => Promise.resolve(text) } as Response)
}

enableAutoUnmount(afterEach)

beforeEach(() => {
  resetEmojiSprite()
  fetchMock = vi.fn(() => answer(SVG))
  vi.stubGlobal('fetch', fetchMock)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('SimpleEmojiIcon', () => {
  it('shows the emoji as text until its part is in the page, then draws the symbol', async () => {
    let release: (r: Response) => void = () => {}
    fetchMock.mockImplementationOnce(() => new Promise<Response>((r) => (release = r)))
    const w = mount(SimpleEmojiIcon, { props: { emoji: '©️' }, attachTo: document.body })
    const span = w.get('span.lk-emoji-icon')
    expect(span.attributes()).toMatchObject({ role: 'img', 'aria-label': '©️' })
    expect(w.find('svg').exists()).toBe(false)
    expect(span.text()).toBe('©️')
    await flushPromises()
    expect(fetchMock).toHaveBeenCalledTimes(1)
    expect(w.find('svg').exists()).toBe(false)

    release({ ok: true, status: 200, text: () => Promise.resolve(SVG) } as Response)
    await flushPromises()
    const svg = w.get('svg')
    expect(svg.attributes()).toMatchObject({ viewBox: '0 0 128 128', 'aria-hidden': 'true', focusable: 'false' })
    expect(svg.get('use').attributes('href')).toBe('#emoji-symbol-emoji_u00a9')
    expect(span.text()).toBe('')
    expect(String(fetchMock.mock.calls[0][0])).toMatch(/^http:\/\/.+\.svg$/)
  })

  it('puts only the loaded parts into one hidden root, and loads a part once for all its icons', async () => {
    // 😀 and 🚗 (tab emoji) share the common part; 😃 is in the first of the smileys.
    const ws = ['😀', '😃', '😀', '🚗', '😃'].map((emoji) => mount(SimpleEmojiIcon, { props: { emoji }, attachTo: document.body }))
    await flushPromises()
    expect(fetchMock).toHaveBeenCalledTimes(2)
    const root = document.getElementById('emoji-symbol-sprite')!
    expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg')
    expect(root.parentElement).toBe(document.body)
    expect(root.getAttribute('aria-hidden')).toBe('true')
    expect(root.getAttribute('style')).toBe('position:absolute;width:0;height:0;overflow:hidden;pointer-events:none')
    const groups = [...root.children].map((g) => g.getAttribute('data-emoji-part'))
    expect(groups).toEqual(['common', 'smileys-1'])
    expect(loadedPartNames()).toEqual(groups)
    expect(ws.every((w) => w.find('svg use').exists())).toBe(true)
    expect(EMOJI_PART_NAMES.length).toBeGreaterThan(100)
  })

  it.each([
    ['an empty emoji as 🆕', '', '🆕', true],
    ['text the sprite cannot draw as it is', 'ab', 'ab', false],
  ])('shows %s', async (_, emoji, shown, fetched) => {
    const w = mount(SimpleEmojiIcon, { props: { emoji }, attachTo: document.body })
    await flushPromises()
    expect(w.get('span').attributes('aria-label')).toBe(shown)
    expect(fetchMock.mock.calls.length > 0).toBe(fetched)
    if (!fetched) expect(w.text()).toBe(shown)
  })

  it.each([
    ['a file that is not an svg', () => answer('<html><body>not found</body></html>'), NO_ROOT_ERROR],
    ['a failed request', () => answer('', false), 'HTTP 404'],
    ['a network error', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
  ])('keeps the text after %s, and the next icon tries again', async (_, failure, message) => {
    fetchMock.mockImplementationOnce(failure)
    const first = mount(SimpleEmojiIcon, { props: { emoji: '🔥' }, attachTo: document.body })
    await flushPromises()
    expect(first.find('svg').exists()).toBe(false)
    expect(first.text()).toBe('🔥')
    expect(console.error).toHaveBeenCalledWith('Failed to load emoji sprite:', expect.objectContaining({ message }))

    const second = mount(SimpleEmojiIcon, { props: { emoji: '🔥' }, attachTo: document.body })
    await flushPromises()
    expect(fetchMock).toHaveBeenCalledTimes(2)
    expect(second.find('svg').exists()).toBe(true)
    // The first icon draws too once the part is in.
    expect(first.find('svg').exists()).toBe(true)
  })

  it('redraws when its emoji changes, and reloads after the root was removed from the page', async () => {
    const w = mount(SimpleEmojiIcon, { props: { emoji: '😀' }, attachTo: document.body })
    await flushPromises()
    await w.setProps({ emoji: '🐶' })
    await flushPromises()
    expect(w.get('use').attributes('href')).toBe('#emoji-symbol-emoji_u1f436')
    document.getElementById('emoji-symbol-sprite')!.remove()
    const again = mount(SimpleEmojiIcon, { props: { emoji: '😀' }, attachTo: document.body })
    await flushPromises()
    expect(again.find('svg').exists()).toBe(true)
    expect(document.getElementById('emoji-symbol-sprite')?.children).toHaveLength(1)
  })
})
