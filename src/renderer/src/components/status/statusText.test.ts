import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { i18n, translate } from '@/i18n'
import { createFormatter } from '@/lib/format'
import IndexingStatusBar from './IndexingStatusBar.vue'
import { fileNameOf, progressPercent, progressText, statusTitle } from './statusText'

describe('status bar texts and percentage', () => {
  it.each([
    [7, 9, 78, '7 / 9'],
    [0, 9, 0, '0 / 9'],
    [9, 9, 100, '9 / 9'],
    [12, 9, 100, '12 / 9'],
    [1, 3, 33, '1 / 3'],
    [5, 0, 0, 'Scanning…'],
    [5, undefined, 0, 'Scanning…'],
    [5, Number.NaN, 0, 'Scanning…'],
    [1234, 40000, 3, '1,234 / 40,000'],
  ])('%s of %s: %i %%, %j', (current, total, percent, text) => {
    expect(progressPercent(current, total)).toBe(percent)
    expect(progressText(current, total, { t: translate, format: createFormatter('en') })).toBe(text)
  })

  it.each([
    ['sync', 'Scanning for new GIFs'],
    ['index', 'Indexing GIFs'],
  ])('mode %s: %s', (mode, title) => expect(translate(statusTitle(mode))).toBe(title))

  it.each([
    ['C:\\GIFs\\cats\\a.gif', 'a.gif'],
    ['/home/me/gifs/b.webp', 'b.webp'],
    ['c.gif', 'c.gif'],
  ])('file %s shows %s', (path, name) => expect(fileNameOf(path)).toBe(name))
})

describe('IndexingStatusBar', () => {
  const props = { isVisible: true, mode: 'index' as const, currentCount: 7, totalCount: 9, currentFolder: '/home/me/gifs', currentFile: 'C:\\GIFs\\cats\\a.gif' }

  it('announces politely, fills the bar and cancels', async () => {
    const w = mount(IndexingStatusBar, { props, global: { plugins: [i18n] } })
    const bar = w.get('[role="status"]')
    expect(bar.attributes('aria-live')).toBe('polite')
    expect(bar.text()).toContain('Indexing GIFs· /home/me/gifs· a.gif')
    expect(w.get('[data-testid="progress-fill"]').attributes('style')).toBe('width: 78%;')
    expect(w.get('[data-testid="progress-count"]').text()).toBe('7 / 9')
    await w.get('[data-testid="status-cancel"]').trigger('click')
    expect(w.emitted('cancel')).toHaveLength(1)
  })

  it('sweeps without a total, and offers no Cancel for a pass that cannot be cancelled', async () => {
    const w = mount(IndexingStatusBar, { props: { ...props, totalCount: 0, cancellable: false }, global: { plugins: [i18n] } })
    expect(w.get('[data-testid="progress-fill"]').classes()).toContain('is-indeterminate')
    expect(w.get('[data-testid="progress-count"]').text()).toBe('Scanning…')
    expect(w.get('[data-testid="status-cancel"]').attributes('disabled')).toBeDefined()
    await w.setProps({ isVisible: false })
    expect(w.find('[role="status"]').exists()).toBe(false)
  })
})
