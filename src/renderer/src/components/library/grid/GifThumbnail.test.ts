import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { resetEmojiSprite } from '@/emoji/sprite'
import { toUiGifItem } from '@/library/records'
import { useGifStore } from '@/stores/gif'
import { gifRecord } from '@/testing/fakeBackend'
import GifThumbnail from './GifThumbnail.vue'
import { i18n } from '@/i18n'

enableAutoUnmount(afterEach)

beforeEach(() => {
  resetEmojiSprite()
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  setActivePinia(createPinia())
})
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

const item = (over: Parameters<typeof gifRecord>[1] = {}) => toUiGifItem(gifRecord(1, { file_path: '/lib/a.gif', ...over }))
const thumb = (props: Record<string, unknown>) => mount(GifThumbnail, { global: { plugins: [i18n] }, props: { item: item(), ...props } })
const src = (w: ReturnType<typeof thumb>, cls: string) => w.element.querySelector(cls)?.getAttribute('src') ?? undefined
/** The still preview arrives. */
const arrive = (w: ReturnType<typeof thumb>) => w.get('.lk-thumbnail-still').trigger('load')

describe('GifThumbnail', () => {
  it('an item not yet indexed shows "Need to be indexed" and asks for no image until it is', async () => {
    const w = thumb({ item: item({ indexed: false }) })
    expect(w.attributes('data-state')).toBe('idle')
    expect(w.text()).toBe('🔄Need to be indexed')
    expect(w.find('img').exists()).toBe(false)
    await w.setProps({ item: item({ indexed: true, preview_path: '/data/p.png' }) })
    expect(src(w, '.lk-thumbnail-still')).toBe('asset://localhost/%2Fdata%2Fp.png')
    expect(w.attributes('data-state')).toBe('loading')
  })

  it.each([
    [{ preview_url: '/data/u.gif', preview_path: '/data/p.png' }, 'asset://localhost/%2Fdata%2Fu.gif'],
    [{ preview_path: '/data/p.png' }, 'asset://localhost/%2Fdata%2Fp.png'],
    [{}, 'asset://localhost/%2Flib%2Fa.gif'],
    // A web address (which an imported library may carry) is never fetched.
    [{ preview_url: 'https://media.example/p.gif', preview_path: '/data/p.png' }, undefined],
  ])('the still preview of %j is %s', (over, address) => {
    const w = thumb({ item: item(over) })
    expect(src(w, '.lk-thumbnail-still')).toBe(address)
    if (address === undefined) expect(w.text()).toContain('Preview unavailable')
  })

  it('shows "Loading..." until the still preview arrives, then the preview alone', async () => {
    const w = thumb({ item: item({ preview_path: '/data/p.png' }), size: 'large' })
    expect(w.classes()).toEqual(expect.arrayContaining(['size-large', 'is-loading']))
    expect(w.text()).toContain('Loading...')
    // Busy while it fills in: the hand-over waits for the previews in view.
    expect(w.attributes('aria-busy')).toBe('true')
    await arrive(w)
    expect(w.attributes('data-state')).toBe('loaded')
    expect(w.classes()).toContain('is-loaded')
    expect(w.classes()).not.toContain('is-loading')
    expect(w.attributes('aria-busy')).toBeUndefined()
  })

  it('with a 500 ms hover delay, leaving after 300 ms shows no animation; staying shows it at 500 ms', async () => {
    vi.useFakeTimers()
    useGifStore().appSettings.gif_hover_delay_ms = 500
    const w = thumb({ item: item({ preview_path: '/data/p.png' }) })
    await arrive(w)
    await w.trigger('mouseenter')
    vi.advanceTimersByTime(300)
    await w.trigger('mouseleave')
    vi.advanceTimersByTime(1000)
    await w.vm.$nextTick()
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(false)
    await w.trigger('mouseenter')
    vi.advanceTimersByTime(499)
    await w.vm.$nextTick()
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(false)
    vi.advanceTimersByTime(1)
    await w.vm.$nextTick()
    expect(src(w, '.lk-thumbnail-animated')).toBe('asset://localhost/%2Flib%2Fa.gif')
    expect(w.classes()).toContain('is-playing')
  })

  it('a still preview that fails before it arrives gives "Preview unavailable" and no animation', async () => {
    const w = thumb({ item: item({ preview_path: '/data/missing.png' }) })
    await w.get('.lk-thumbnail-still').trigger('error')
    expect(w.attributes('data-state')).toBe('error')
    expect(w.text()).toContain('Preview unavailable')
    expect(w.find('img').exists()).toBe(false)
  })

  it('a still preview that fails once shown gives way to the animation; a broken animation then gives "Preview unavailable"', async () => {
    const w = thumb({ item: item({ preview_path: '/data/p.png' }) })
    await arrive(w)
    await w.get('.lk-thumbnail-still').trigger('error')
    expect(w.get('.lk-thumbnail-animated').isVisible()).toBe(true)
    await w.get('.lk-thumbnail-animated').trigger('error')
    expect(w.attributes('data-state')).toBe('error')
    expect(w.text()).toContain('Preview unavailable')
  })

  it('in "gif" mode shows the file at once; a broken file falls back to the preview, or to "Preview unavailable" without one', async () => {
    const withPreview = thumb({ item: item({ preview_path: '/data/p.png' }), mode: 'gif' })
    expect(withPreview.attributes('data-state')).toBe('loaded')
    expect(src(withPreview, '.lk-thumbnail-animated')).toBe('asset://localhost/%2Flib%2Fa.gif')
    await withPreview.get('.lk-thumbnail-animated').trigger('error')
    expect(withPreview.find('.lk-thumbnail-animated').exists()).toBe(false)
    expect(src(withPreview, '.lk-thumbnail-still')).toBe('asset://localhost/%2Fdata%2Fp.png')
    expect(withPreview.attributes('data-state')).toBe('loaded')

    const bare = thumb({ mode: 'gif' })
    await bare.get('.lk-thumbnail-animated').trigger('error')
    expect(bare.attributes('data-state')).toBe('error')
  })

  // A card scrolled out is handed an item scrolled in: the thumbnail stays, its item changes.
  it.each([
    ['an indexed item', { file_path: '/lib/b.gif', preview_path: '/data/q.png' }, 'loading', 'asset://localhost/%2Fdata%2Fq.png', 'Loading...'],
    ['an item not yet indexed', { file_path: '/lib/b.gif', indexed: false }, 'idle', undefined, 'Need to be indexed'],
    ['an item with a web preview address', { file_path: '/lib/b.gif', preview_url: 'https://media.example/q.gif' }, 'error', undefined, 'Preview unavailable'],
  ])('handed %s, a played thumbnail shows that item, never the old one\'s image', async (_, over, state, still, text) => {
    const w = thumb({ item: item({ preview_path: '/data/p.png' }) })
    await arrive(w)
    await w.trigger('mouseenter')
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(true)
    await w.trigger('mouseleave')
    await w.setProps({ item: item(over) })
    expect(w.attributes('data-state')).toBe(state)
    expect(w.classes()).toContain(`is-${state}`)
    expect(w.classes()).not.toContain('is-playing')
    expect(src(w, '.lk-thumbnail-still')).toBe(still)
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(false)
    expect(w.text()).toContain(text)
    expect(w.html()).not.toMatch(/p\.png|a\.gif/)
  })

  it('a run of new items keeps the same placeholder and image elements, each item reaching its own preview', async () => {
    const w = thumb({ item: item({ preview_path: '/data/p0.png' }) })
    const loading = w.get('.lk-thumbnail-loading').element
    const still = w.get('.lk-thumbnail-still').element
    for (const n of [1, 2, 3]) {
      await arrive(w)
      expect(w.attributes('data-state')).toBe('loaded')
      await w.setProps({ item: item({ file_path: `/lib/${n}.gif`, preview_path: `/data/p${n}.png` }) })
      expect(w.attributes('data-state')).toBe('loading')
      expect(w.get('.lk-thumbnail-loading').element).toBe(loading)
      expect(w.get('.lk-thumbnail-still').element).toBe(still)
      expect(still.getAttribute('src')).toBe(`asset://localhost/%2Fdata%2Fp${n}.png`)
    }
  })

  it('a new file path starts again from the still preview', async () => {
    const w = thumb({ item: item({ preview_path: '/data/p.png' }), autoplay: true })
    await arrive(w)
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(true)
    await w.setProps({ item: item({ file_path: '/lib/b.gif', preview_path: '/data/q.png' }), autoplay: false })
    expect(w.find('.lk-thumbnail-animated').exists()).toBe(false)
    expect(src(w, '.lk-thumbnail-still')).toBe('asset://localhost/%2Fdata%2Fq.png')
  })
})
