import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { resetEmojiSprite } from '@/emoji/sprite'
import { toUiGifItem } from '@/library/records'
import { useGifStore } from '@/stores/gif'
import { gifRecord } from '@/testing/fakeBackend'
import GifThumbnail from './GifThumbnail.vue'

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
const thumb = (props: Record<string, unknown>) => mount(GifThumbnail, { props: { item: item(), ...props } })
const src = (w: ReturnType<typeof thumb>, cls: string) => w.find(cls).attributes('src')

describe('GifThumbnail', () => {
  it('an item not yet indexed shows "Need to be indexed" and asks for no image until it is', async () => {
    const w = thumb({ item: item({ indexed: false }) })
    expect(w.text()).toContain('Need to be indexed')
    expect(w.find('img').exists()).toBe(false)
    await w.setProps({ item: item({ indexed: true, preview_path: '/data/p.png' }) })
    expect(src(w, '.lk-thumb-still')).toBe('asset://localhost/%2Fdata%2Fp.png')
  })

  it.each([
    [{ preview_url: 'https://media.example/p.gif', preview_path: '/data/p.png' }, 'https://media.example/p.gif'],
    [{ preview_path: '/data/p.png' }, 'asset://localhost/%2Fdata%2Fp.png'],
    [{}, 'asset://localhost/%2Flib%2Fa.gif'],
  ])('the still preview of %j is %s', (over, address) => {
    expect(src(thumb({ item: item(over) }), '.lk-thumb-still')).toBe(address)
  })

  it('with a 500 ms hover delay, leaving after 300 ms shows no animation; staying shows it at 500 ms', async () => {
    vi.useFakeTimers()
    useGifStore().appSettings.gif_hover_delay_ms = 500
    const w = thumb({ item: item({ preview_path: '/data/p.png' }) })
    await w.trigger('mouseenter')
    vi.advanceTimersByTime(300)
    await w.trigger('mouseleave')
    vi.advanceTimersByTime(1000)
    await w.vm.$nextTick()
    expect(w.find('.lk-thumb-animated').exists()).toBe(false)
    await w.trigger('mouseenter')
    vi.advanceTimersByTime(499)
    await w.vm.$nextTick()
    expect(w.find('.lk-thumb-animated').exists()).toBe(false)
    vi.advanceTimersByTime(1)
    await w.vm.$nextTick()
    expect(src(w, '.lk-thumb-animated')).toBe('asset://localhost/%2Flib%2Fa.gif')
  })

  it('a broken still preview gives way to the animation; a broken animation then gives "Preview unavailable"', async () => {
    const w = thumb({ item: item({ preview_path: '/data/missing.png' }) })
    await w.get('.lk-thumb-still').trigger('error')
    expect(w.find('.lk-thumb-still').exists()).toBe(false)
    expect(w.get('.lk-thumb-animated').isVisible()).toBe(true)
    await w.get('.lk-thumb-animated').trigger('error')
    expect(w.attributes('data-state')).toBe('error')
    expect(w.text()).toContain('Preview unavailable')
  })

  it('a new file path starts again from the still preview', async () => {
    const w = thumb({ item: item({ preview_path: '/data/p.png' }), autoplay: true })
    expect(w.find('.lk-thumb-animated').exists()).toBe(true)
    await w.setProps({ item: item({ file_path: '/lib/b.gif', preview_path: '/data/q.png' }), autoplay: false })
    expect(w.find('.lk-thumb-animated').exists()).toBe(false)
    expect(src(w, '.lk-thumb-still')).toBe('asset://localhost/%2Fdata%2Fq.png')
  })
})
