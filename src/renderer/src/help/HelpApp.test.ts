import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { osDirective } from '@/directives/os'
import type { ArticleLoader } from './articles'
import HelpApp from './HelpApp.vue'
import { SCREENSHOTS } from './screenshots'
import { articleKey } from './tree'

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
})

const text = (t: string): ArticleLoader => () => Promise.resolve({ default: t })
const failing: ArticleLoader = () => Promise.reject(new Error('chunk failed'))

function mountHelp(loaders: Record<string, ArticleLoader>) {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  wrapper = mount(HelpApp, { props: { loaders }, global: { directives: { os: osDirective } }, attachTo: document.body })
  return wrapper
}

const content = (w: VueWrapper) => w.get('[data-testid="help-content"]').text()

describe('HelpApp', () => {
  it.each([
    ['every article fails', { [articleKey('overview')]: failing, [articleKey('settings')]: failing }, 'No article found.'],
    ['no article at all', {}, 'No article found.'],
    ['the first fails, a later one loads', { [articleKey('overview')]: failing, [articleKey('search')]: text('# Search\r\nFind it') }, 'Find it'],
  ])('%s: loading ends and shows %j', async (_, loaders, shown) => {
    const w = mountHelp(loaders)
    expect(content(w)).toBe('Loading…')
    await flushPromises()
    expect(content(w)).toContain(shown)
    expect(content(w)).not.toContain('Loading…')
  })

  it('starts with only the overview section open, toggles sections, shows results for a search and the tree for blanks', async () => {
    const w = mountHelp({ [articleKey('overview')]: text('# Overview\r\nHello'), [articleKey('refresh')]: text('# Refresh\r\nRescan **now**') })
    await flushPromises()
    const expanded = () => w.findAll('.lk-help-section-header[aria-expanded="true"]').map((b) => b.attributes('data-section'))
    expect(expanded()).toEqual(['overview'])
    await w.get('[data-section="manage-gifs"]').trigger('click')
    await w.get('[data-section="overview"]').trigger('click')
    expect(expanded()).toEqual(['manage-gifs'])
    await w.get('button[data-article="refresh"]').trigger('click')
    expect(w.get('.lk-help-article').attributes('data-article')).toBe('refresh')

    await w.get('[data-testid="help-search"]').setValue('now')
    expect(w.get('.lk-help-sidebar h2').text()).toBe('Search Results')
    expect(w.findAll('.lk-help-result').map((r) => r.text())).toEqual(['RefreshRescan now'])
    await w.get('[data-testid="help-search"]').setValue('zzz')
    expect(w.findAll('.lk-help-result')).toHaveLength(0)
    expect(w.get('.lk-help-sidebar h2').text()).toBe('Search Results')
    expect(w.get('[data-testid="help-no-results"]').text()).toBe('No articles match “zzz”.')
    await w.get('[data-testid="help-search"]').setValue('now')
    expect(w.find('[data-testid="help-no-results"]').exists()).toBe(false)
    await w.get('[data-testid="help-search"]').setValue('   ')
    expect(w.find('[data-testid="help-results"]').exists()).toBe(false)
    expect(w.find('[data-section="overview"]').exists()).toBe(true)
  })

  it('opens the preview from an image, closes it with Escape, Close or the backdrop; Escape alone does nothing', async () => {
    const url = SCREENSHOTS['./images/search.png']
    const w = mountHelp({ [articleKey('overview')]: text('# Overview\r\n![The field](../images/search.png)') })
    await flushPromises()
    const preview = () => w.find('[data-testid="help-preview"]')
    const link = w.get('.lk-help-image-link').element as HTMLElement
    const open = async () => {
      link.focus()
      await w.get('.lk-help-image-link img').trigger('click')
      await flushPromises()
      expect(preview().attributes('aria-label')).toBe('Image preview')
      expect(preview().get('img').attributes()).toMatchObject({ src: url, alt: 'The field' })
    }
    // A key goes to the focused element and bubbles up from it.
    const escape = async () => {
      ;(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
      await flushPromises()
    }
    await escape()
    expect(preview().exists()).toBe(false)

    // Modal: the focus on its Close button, the page behind inert, and the focus back on the image when it closes.
    await open()
    expect(document.activeElement).toBe(w.get('[data-testid="help-preview-close"]').element)
    expect(w.get('.lk-help-main').attributes('inert')).toBe('')
    await escape()
    expect(preview().exists()).toBe(false)
    expect(w.get('.lk-help-main').attributes('inert')).toBeUndefined()
    expect(document.activeElement).toBe(link)

    await open()
    await w.get('[data-testid="help-preview-close"]').trigger('click')
    expect(preview().exists()).toBe(false)

    await open()
    await preview().get('img').trigger('click')
    expect(preview().exists()).toBe(true)
    await preview().trigger('click')
    expect(preview().exists()).toBe(false)
  })

  it('keeps the window on the help page when an outside link is clicked', async () => {
    const w = mountHelp({ [articleKey('overview')]: text('# Overview\r\n[GIPHY](https://giphy.com/terms) [page](/index.html) [here](#here)') })
    await flushPromises()
    const clicks = ['https://giphy.com/terms', '/index.html', '#here'].map((href) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true })
      w.get(`.lk-help-article a[href="${href}"]`).element.dispatchEvent(event)
      return event.defaultPrevented
    })
    expect(clicks).toEqual([true, true, false])
  })
})
