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
  doneLabel: 'Done',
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

  it('holds the keys as it holds the pointer: Tab goes round the card, Escape closes it from anywhere, the page stays live; the last step ends with Done', async () => {
    const page = document.createElement('div')
    page.innerHTML = '<button id="behind">Add Folder</button>'
    document.body.append(page)
    // Layout is absent here: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList)
    const w = mount(GuidedTour, { global: { plugins: [i18n] }, props: { ...props, stepIndex: 1, canGoPrev: true }, attachTo: document.body })
    await settle()
    const card = document.querySelector<HTMLElement>('.lk-tour-card')!
    expect(card.contains(document.activeElement)).toBe(true)
    const tab = (shiftKey = false) => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true }))
    const buttons = [...card.querySelectorAll('button')]
    buttons.at(-1)!.focus()
    tab()
    expect(document.activeElement).toBe(buttons[0])
    tab(true)
    expect(document.activeElement).toBe(buttons.at(-1))
    expect(page.closest('[inert]')).toBeNull()

    ;(document.getElementById('behind') as HTMLElement).focus()
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    expect(w.emitted('close')).toHaveLength(1)

    const shown = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)
    expect([!!shown('tour-next'), !!shown('tour-done')]).toEqual([true, false])
    await w.setProps({ stepIndex: 4, canGoNext: false })
    shown('tour-done')!.click()
    expect([!!shown('tour-next'), shown('tour-done')!.textContent, w.emitted('next')]).toEqual([false, 'Done', [[]]])
    w.unmount()
  })
})
