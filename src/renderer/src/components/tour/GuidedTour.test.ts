import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { settle } from '@/testing/fakeBackend'
import GuidedTour from './GuidedTour.vue'
import { i18n } from '@/i18n'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const props = {
  isVisible: true,
  targetSelector: null,
  title: 'Add your first GIF folder',
  description: '',
  previousLabel: '←',
  closeLabel: 'CLOSE',
  nextLabel: '→',
  stepIndex: 0,
  stepCount: 5,
  canGoPrev: false,
  canGoNext: true,
}

describe('GuidedTour', () => {
  it('a click on the dimmed page closes the tour, but reaches a pass-through control under it instead', async () => {
    const page = document.createElement('div')
    page.innerHTML = '<button data-tour-passthrough><span class="label">Add Folder</span></button><p class="other">text</p>'
    document.body.append(page)
    const clicks: string[] = []
    page.querySelector('button')!.addEventListener('click', () => clicks.push('add-folder'))
    const w = mount(GuidedTour, { global: { plugins: [i18n] }, props, attachTo: document.body })
    await settle()
    const dim = document.querySelector<HTMLElement>('.lk-tour-dim')!
    // The page under the layer, topmost first, as the web view reports it.
    let under: Element[] = []
    Object.defineProperty(document, 'elementsFromPoint', { value: () => under, configurable: true })

    under = [dim, page.querySelector('.label')!, page.querySelector('button')!, page, document.body]
    dim.click()
    expect(clicks).toEqual(['add-folder'])
    expect(w.emitted('close')).toBeUndefined()

    under = [dim, page.querySelector('.other')!, page, document.body]
    dim.click()
    expect(clicks).toEqual(['add-folder'])
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
    delete (document as Partial<Document>).elementsFromPoint
  })
})
