import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, withDirectives } from 'vue'
import { osDirective, osOptions } from './os'

describe('v-os', () => {
  it('puts the template’s options over the app’s, scrollbars merged key by key', () => {
    expect(osOptions({ scrollbars: { autoHide: 'never' }, overflow: { x: 'hidden' } })).toEqual({
      scrollbars: { theme: 'os-theme-loop-keep', autoHide: 'never', autoHideDelay: 350, clickScroll: true },
      overflow: { x: 'hidden' },
    })
    expect(osOptions(null).scrollbars).toEqual({ theme: 'os-theme-loop-keep', autoHide: 'leave', autoHideDelay: 350, clickScroll: true })
  })

  it('attaches the scrollbars, reports scrolling as "os-scroll" and lets go on unmount', async () => {
    const Scroller = defineComponent({
      setup: () => () => withDirectives(h('div', { class: 'area' }, [h('p', 'content')]), [[osDirective]]),
    })
    const w = mount(Scroller, { attachTo: document.body })
    const host = w.find('.area').element as HTMLElement
    expect(host.hasAttribute('data-overlayscrollbars')).toBe(true)
    const seen: unknown[] = []
    host.addEventListener('os-scroll', (e) => seen.push((e as CustomEvent).detail))
    const viewport = host.querySelector('[data-overlayscrollbars-viewport]') ?? host
    viewport.dispatchEvent(new Event('scroll'))
    expect(seen).toEqual([{ scrollTop: 0, scrollLeft: 0 }])
    w.unmount()
    expect(host.hasAttribute('data-overlayscrollbars')).toBe(false)
  })
})
