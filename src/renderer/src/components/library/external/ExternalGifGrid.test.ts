import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import type { ExternalGifItem } from '@/api'
import { i18n } from '@/i18n'
import ExternalGifGrid from './ExternalGifGrid.vue'
import PoweredByGiphyMark from './PoweredByGiphyMark.vue'
import { cardDownloadView, cardImage, externalGridState, listFailure, masonryColumns, sourceAddress } from './externalGridModel'

const opened = vi.hoisted(() => [] as string[])
vi.mock('@/lib/openExternal', () => ({ openExternal: async (address: string) => void opened.push(address) }))

enableAutoUnmount(afterEach)
beforeEach(() => {
  opened.length = 0
})
afterEach(() => {
  vi.restoreAllMocks()
  document.documentElement.classList.remove('dark')
})

const result = (n: number, over: Partial<ExternalGifItem> = {}): ExternalGifItem => ({
  external_id: `id${n}`,
  provider: 'giphy',
  title: `Result ${n}`,
  gif_url: `https://media.giphy.com/media/id${n}/giphy.gif`,
  preview_url: `https://media.giphy.com/media/id${n}/200w_s.gif`,
  width: 200,
  height: 150,
  tags: [],
  source_url: `https://giphy.com/gifs/id${n}`,
  ...over,
})

describe('GIPHY grid model', () => {
  it.each([
    [{ loading: true, error: 'boom', itemCount: 3, showEmptySearchCta: true }, 'loading'],
    [{ loading: false, error: 'boom', itemCount: 3, showEmptySearchCta: true }, 'error'],
    [{ loading: false, error: null, itemCount: 0, showEmptySearchCta: true }, 'empty-search'],
    [{ loading: false, error: '', itemCount: 0, showEmptySearchCta: false }, 'empty'],
    [{ loading: false, error: null, itemCount: 2, showEmptySearchCta: true }, 'cards'],
  ] as const)('%o shows %s', (p, want) => {
    expect(externalGridState(p)).toBe(want)
  })

  it.each([
    ['Giphy API error (429 Too Many Requests): {"meta":{}}', 'library.external.grid.errors.refused', { status: '429 Too Many Requests' }],
    ['GIPHY require API Key. Open settings to create one.', 'library.external.grid.errors.noKey', undefined],
    ['error sending request for url (https://api.giphy.com/v1/gifs/search)', 'library.external.grid.errors.unreachable', undefined],
    ['error decoding response body for url (https://api.giphy.com/v1/gifs/trending)', 'library.external.grid.errors.incomplete', undefined],
    ['something else entirely', 'library.external.grid.errors.failed', undefined],
    [new Error('error sending request for url (https://api.giphy.com/x?api_key=k)'), 'library.external.grid.errors.unreachable', undefined],
  ])('a failed page %j says %s', (error, key, args) => {
    expect(listFailure(error)).toEqual(args ? { key, args } : { key })
  })

  const DL = 'library.external.download'
  it.each([
    [undefined, null],
    [{ kind: 'queued' }, { kind: 'queued', said: { key: `${DL}.queued` }, fraction: null, cancellable: true, retry: false }],
    [{ kind: 'downloading', received: 0, total: null }, { said: { key: `${DL}.downloading` }, fraction: null, cancellable: true }],
    [{ kind: 'downloading', received: 1536, total: null }, { said: { key: `${DL}.downloadingSize`, args: { received: '1.5 kB' } }, fraction: null }],
    [{ kind: 'downloading', received: 300, total: 200 }, { said: { key: `${DL}.downloadingPercent`, args: { percent: '100%' } }, fraction: 1 }],
    [{ kind: 'downloading', received: 2_097_152, total: 0 }, { said: { key: `${DL}.downloadingSize`, args: { received: '2 MB' } }, fraction: null }],
    [{ kind: 'done' }, { said: { key: `${DL}.done` }, cancellable: false, retry: false }],
    [{ kind: 'cancelled' }, { said: { key: `${DL}.cancelled` }, cancellable: false, retry: false }],
    [{ kind: 'failed', failure: 'refused', status: '404 Not Found' }, { said: { key: `${DL}.errors.refused`, args: { status: '404 Not Found' } }, retry: true, cancellable: false }],
  ] as const)('a card with the download %o says %o', (state, want) => {
    const got = cardDownloadView(state, 'en')
    if (want === null) expect(got).toBeNull()
    else expect(got).toMatchObject(want)
  })

  it.each([
    [1400, 4, 220],
    [1001, 4, 220],
    [1000, 3, 180],
    [761, 3, 180],
    [760, 2, 160],
    [400, 2, 160],
  ])('a window %d px wide allows up to %d columns of at least %d px', (width, maxColumns, minWidth) => {
    expect(masonryColumns(width)).toEqual({ maxColumns, minWidth })
  })

  it.each([
    [{ gif_url: 'g', preview_url: 'p' }, false, 'p'],
    [{ gif_url: 'g', preview_url: 'p' }, true, 'g'],
    [{ gif_url: 'g', preview_url: null }, false, 'g'],
    [{ gif_url: 'g', preview_url: '' }, true, 'g'],
  ])('card image of %o (hovered %s) is %s', (item, hovered, want) => {
    expect(cardImage(item, hovered)).toBe(want)
  })

  it.each([
    [{ source_url: 'https://giphy.com/gifs/x', gif_url: 'https://media.giphy.com/x.gif' }, 'https://giphy.com/gifs/x'],
    [{ source_url: null, gif_url: 'https://media.giphy.com/x.gif' }, 'https://media.giphy.com/x.gif'],
    [{ source_url: 'http://example.org/page?a=1', gif_url: '' }, 'http://example.org/page?a=1'],
    [{ source_url: 'javascript:alert(1)', gif_url: 'https://media.giphy.com/x.gif' }, null],
    [{ source_url: 'file:///etc/passwd', gif_url: '' }, null],
    [{ source_url: 'https://', gif_url: '' }, null],
    [{ source_url: 'https://-bad.example', gif_url: '' }, null],
    [{ source_url: 'https://a.example/x y', gif_url: '' }, null],
    [{ source_url: 'https://a.example/\nx', gif_url: '' }, null],
    [{ source_url: 'HTTPS://GIPHY.COM/x', gif_url: '' }, null],
  ])('source link of %o opens %s', (item, want) => {
    expect(sourceAddress(item)).toBe(want)
  })
})

const grid = (props: Record<string, unknown>) => mount(ExternalGifGrid, { props: { items: [], ...props }, global: { plugins: [i18n] } })

describe('ExternalGifGrid', () => {
  it('with loading and an error set, the loading text wins; then the failure in plain words, as text, with a retry', async () => {
    const w = grid({ items: [result(1)], loading: true, error: 'Giphy API error (403 <b>no</b>): {"message":"x"}' })
    expect(w.text()).toBe('Loading external GIFs…')
    await w.setProps({ loading: false })
    expect(w.find('[data-testid="external-error"]').text()).toBe('GIPHY refused the request (403 <b>no</b>).')
    expect(w.find('[data-testid="external-error"] b').exists()).toBe(false)
    expect(w.findAll('[data-testid="external-card"]')).toHaveLength(0)
    await w.get('[data-testid="external-retry"]').trigger('click')
    expect(w.emitted('retry')).toHaveLength(1)
  })

  it('a card shows its download: no second Download while it runs, a cancel, a retry once it failed', async () => {
    const items = [result(1), result(2), result(3), result(4), result(5)]
    const downloads = new Map([
      ['giphy:id1', { kind: 'queued' }],
      ['giphy:id2', { kind: 'downloading', received: 512, total: 2048 }],
      ['giphy:id3', { kind: 'failed', failure: 'timedOut', status: null }],
      ['giphy:id4', { kind: 'done' }],
    ])
    const w = grid({ items, downloads })
    const cards = w.findAll('[data-testid="external-card"]')
    const state = (i: number) => cards[i].find('[data-testid="external-download-state"]')
    const said = (i: number) => state(i).get('.lk-external-download-text').text()
    expect(cards.map((c) => c.find('[data-testid="external-download"]').exists())).toEqual([false, false, true, false, true])
    expect(cards.map((_, i) => (state(i).exists() ? state(i).attributes('data-state') : null))).toEqual(['queued', 'downloading', 'failed', 'done', null])
    expect(said(0)).toBe('Waiting to download…')
    expect(said(1)).toBe('Downloading… 25%')
    expect(said(2)).toBe('The download stopped: no data arrived for a while.')
    expect(said(3)).toBe('In your library')
    expect(state(1).get('.lk-external-download-bar > div').attributes('style')).toContain('width: 25%')
    await state(1).get('[data-testid="external-download-cancel"]').trigger('click')
    await state(0).get('[data-testid="external-download-cancel"]').trigger('click')
    expect(w.emitted('cancel-download')).toEqual([[items[1]], [items[0]]])
    expect(state(3).find('[data-testid="external-download-cancel"]').exists()).toBe(false)
    await state(2).get('[data-testid="external-download-retry"]').trigger('click')
    expect(w.emitted('import')).toEqual([[items[2]]])
    expect(w.emitted('select')).toBeUndefined()
  })

  it('empty: the call to action emits empty-search; without it a plain line', async () => {
    const w = grid({ showEmptySearchCta: true })
    expect(w.text()).toContain('Search all the GIFs and Stickers')
    await w.get('button[aria-label="Search GIPHY"]').trigger('click')
    expect(w.emitted('empty-search')).toHaveLength(1)
    await w.setProps({ showEmptySearchCta: false })
    expect(w.text()).toBe('No external GIFs yet.')
  })

  it('cards keep the items order; an untitled one says "Untitled GIF" with the alternative text "External GIF"', () => {
    // The back end names an untitled result "Untitled GIF"; the page may also get a blank title.
    const w = grid({ items: [result(2), result(1, { title: '' }), result(3, { title: 'Untitled GIF' })], selectedKey: 'giphy:id1' })
    const cards = w.findAll('[data-testid="external-card"]')
    expect(cards.map((c) => c.attributes('data-key'))).toEqual(['giphy:id2', 'giphy:id1', 'giphy:id3'])
    for (const card of cards.slice(1)) {
      expect(card.get('[data-testid="external-title"]').text()).toBe('Untitled GIF')
      expect(card.get('[data-testid="external-title"]').attributes('title')).toBe('Untitled GIF')
      expect(card.get('img').attributes('alt')).toBe('External GIF')
    }
    expect(cards[0].get('img').attributes('alt')).not.toBe('External GIF')
    expect(cards[1].classes()).toContain('is-active')
    expect(cards[0].classes()).not.toContain('is-active')
  })

  it('the image animates only under the pointer', async () => {
    const w = grid({ items: [result(1)] })
    const card = w.get('[data-testid="external-card"]')
    expect(card.get('img').attributes('src')).toContain('200w_s.gif')
    await card.trigger('mouseenter')
    expect(card.get('img').attributes('src')).toContain('/giphy.gif')
    await card.trigger('mouseleave')
    expect(card.get('img').attributes('src')).toContain('200w_s.gif')
  })

  it('download emits import without selecting; a card click selects', async () => {
    const item = result(1)
    const w = grid({ items: [item] })
    await w.get('[data-testid="external-download"]').trigger('click')
    expect(w.emitted('import')).toEqual([[item]])
    expect(w.emitted('select')).toBeUndefined()
    await w.get('[data-testid="external-card"]').trigger('click')
    expect(w.emitted('select')).toEqual([[item]])
  })

  it('the link button opens an http(s) source through the opener and ignores anything else with a console line', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const w = grid({ items: [result(1), result(2, { source_url: 'javascript:alert(1)' }), result(3, { source_url: null })] })
    const buttons = w.findAll('[data-testid="external-open-source"]')
    for (const b of buttons) await b.trigger('click')
    expect(opened).toEqual(['https://giphy.com/gifs/id1', 'https://media.giphy.com/media/id3/giphy.gif'])
    expect(warn).toHaveBeenCalledTimes(1)
    expect(w.emitted('select')).toBeUndefined()
  })

  it('stickers stand on a checkerboard; load more emits its provider', async () => {
    const w = grid({ items: [result(1)], contentType: 'stickers', showLoadMore: true, loadMoreProvider: 'giphy' })
    expect(w.get('[data-testid="external-grid"]').attributes('data-content-type')).toBe('stickers')
    expect(w.get('.lk-external-media').classes()).toContain('is-checkerboard')
    await w.get('[data-testid="external-load-more"]').trigger('click')
    expect(w.emitted('load-more')).toEqual([['giphy']])
    await w.setProps({ contentType: 'gifs', showLoadMore: false })
    expect(w.get('.lk-external-media').classes()).not.toContain('is-checkerboard')
    expect(w.find('[data-testid="external-load-more"]').exists()).toBe(false)
  })
})

describe('PoweredByGiphyMark', () => {
  it('uses the variant of the theme in effect and swaps it when the theme changes', async () => {
    const { useTheme } = await import('@/theme/useTheme')
    const theme = useTheme()
    theme.setTheme('light')
    const w = mount(PoweredByGiphyMark, { props: { compact: true } })
    expect(w.get('img').attributes('alt')).toBe('Powered by GIPHY')
    expect(w.get('img').attributes('data-variant')).toBe('light')
    expect(w.classes()).toContain('is-compact')
    theme.setTheme('dark')
    await w.vm.$nextTick()
    expect(w.get('img').attributes('data-variant')).toBe('dark')
    expect(w.get('img').attributes('src')).not.toBe('')
  })
})
