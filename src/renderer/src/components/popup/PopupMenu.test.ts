import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import PopupMenu from './PopupMenu.vue'
import { menuKeyTarget } from './popupModel'
import { openDialogLayer, useModalLayer } from '@/components/dialogs/dialogStack'
import type { Size, WindowSize } from '@/lib/menuPlacement'

enableAutoUnmount(afterEach)

let menuSize: Size = { width: 200, height: 120 }
function setWindow(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width })
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height })
}

beforeEach(() => {
  setWindow(1200, 800)
  menuSize = { width: 200, height: 120 }
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const size = this.classList.contains('lk-popup') ? menuSize : { width: 0, height: 0 }
    return { ...size, x: 0, y: 0, top: 0, left: 0, right: size.width, bottom: size.height, toJSON: () => ({}) } as DOMRect
  })
  // As in the web view: a focus on an element of a popup still hidden is ignored.
  const focus = HTMLElement.prototype.focus
  vi.spyOn(HTMLElement.prototype, 'focus').mockImplementation(function (this: HTMLElement, options?: FocusOptions) {
    if (this.closest<HTMLElement>('.lk-popup')?.style.visibility === 'hidden') return
    focus.call(this, options)
  })
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

type Place = (size: Size, win: WindowSize) => { left: number; top: number }

/** An opener button and a three-item menu (the middle one disabled) behind it. */
function harness(place: Place = () => ({ left: 100, top: 100 })) {
  const Host = defineComponent({
    setup() {
      const open = ref(false)
      const closes = ref(0)
      return () => [
        h('button', { id: 'opener', onClick: () => (open.value = true) }, 'open'),
        h('input', { id: 'elsewhere' }),
        h(
          PopupMenu,
          {
            open: open.value,
            place,
            onClose: () => {
              closes.value++
              open.value = false
            },
          },
          () =>
            h('div', { class: 'lk-menu', role: 'menu' }, [
              h('button', { role: 'menuitem', id: 'a' }, 'A'),
              h('button', { role: 'menuitem', id: 'b', disabled: true }, 'B'),
              h('div', { role: 'separator' }),
              h('button', { role: 'menuitemradio', id: 'c' }, 'C'),
              h('button', { role: 'menuitem', id: 'd', onClick: () => document.getElementById('elsewhere')!.focus() }, 'D'),
            ]),
        ),
        h('output', { id: 'closes' }, String(closes.value)),
      ]
    },
  })
  const w = mount(Host, { attachTo: document.body })
  const opener = document.getElementById('opener') as HTMLButtonElement
  return {
    w,
    async open() {
      opener.focus()
      opener.click()
      await flushPromises()
    },
    closes: () => document.getElementById('closes')!.textContent,
    popup: () => document.querySelector<HTMLElement>('.lk-popup'),
    backdrop: () => document.querySelector<HTMLElement>('.lk-menu-backdrop'),
    focused: () => document.activeElement?.id ?? '',
    opener,
  }
}

const key = (k: string) => {
  document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }))
  return flushPromises()
}

describe('popup placement', () => {
  it.each<[string, [number, number], Size, Place, [number, number]]>([
    ['where the rule puts it, when it fits', [1200, 800], { width: 200, height: 120 }, () => ({ left: 300, top: 200 }), [300, 200]],
    // The sidebar's last folder at 1200×800: the context menu's own limit (height − 50) leaves a 120 px menu past the bottom.
    ['moved up by its measured height', [1200, 800], { width: 200, height: 120 }, () => ({ left: 20, top: 750 }), [20, 672]],
    ['moved left at the right edge', [800, 600], { width: 260, height: 120 }, () => ({ left: 700, top: 40 }), [532, 40]],
    ['the rule flips it above its point when it does not fit below', [1200, 800], { width: 200, height: 300 },
      (size, win) => ({ left: 50, top: 600 + size.height > win.height ? 600 - size.height : 600 }), [50, 300]],
    ['larger than the window: its corner stays inside', [400, 300], { width: 500, height: 400 }, () => ({ left: 100, top: 100 }), [8, 8]],
  ])('%s', async (_, [width, height], size, place, [left, top]) => {
    setWindow(width, height)
    menuSize = size
    const m = harness(place)
    await m.open()
    const style = m.popup()!.style
    expect([style.left, style.top, style.visibility]).toEqual([`${left}px`, `${top}px`, ''])
    expect(style.maxHeight).toBe(`${height - 16}px`)
  })

  it('is placed again when its content changes size, without hiding it (the focus stays in it)', async () => {
    let boxChanged = () => {}
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private callback: (entries: unknown[]) => void) {}
        observe(target: Element) {
          boxChanged = () => this.callback([{ target, contentRect: { width: 0, height: 0 } }])
        }
        unobserve() {}
        disconnect() {}
      },
    )
    const m = harness(() => ({ left: 20, top: 700 }))
    await m.open()
    expect(m.popup()!.style.top).toBe('672px')
    const seen: string[] = []
    new MutationObserver(() => seen.push(m.popup()!.style.visibility)).observe(m.popup()!, { attributes: true })
    menuSize = { width: 200, height: 300 }
    boxChanged()
    await flushPromises()
    expect([m.popup()!.style.top, m.focused()]).toEqual(['492px', 'a'])
    expect(seen.filter((v) => v === 'hidden')).toEqual([])
    vi.unstubAllGlobals()
  })

  it('is placed again when the window is resized', async () => {
    const m = harness(() => ({ left: 1000, top: 700 }))
    await m.open()
    expect([m.popup()!.style.left, m.popup()!.style.top]).toEqual(['992px', '672px'])
    setWindow(800, 600)
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect([m.popup()!.style.left, m.popup()!.style.top]).toEqual(['592px', '472px'])
  })
})

describe('popup keys and focus', () => {
  it.each([
    ['ArrowDown', 'a', 'c'],
    ['ArrowDown', 'd', 'a'],
    ['ArrowUp', 'a', 'd'],
    ['ArrowUp', 'c', 'a'],
    ['End', 'a', 'd'],
    ['Home', 'd', 'a'],
  ])('%s from item %s goes to %s, past the disabled one and the separator', async (k, from, to) => {
    const m = harness()
    await m.open()
    expect(m.focused()).toBe('a') // a menu opens with its first item focused
    document.getElementById(from)!.focus()
    await key(k)
    expect(m.focused()).toBe(to)
  })

  it.each([
    ['Escape', async () => key('Escape')],
    ['a click on the backdrop', async (m: ReturnType<typeof harness>) => {
      m.backdrop()!.click()
      await flushPromises()
    }],
  ])('%s closes it and gives the focus back to the opener', async (_, close) => {
    const m = harness()
    await m.open()
    document.getElementById('c')!.focus()
    await close(m)
    expect([m.closes(), m.popup(), m.backdrop(), m.focused()]).toEqual(['1', null, null, 'opener'])
  })

  it('laid out again while it opens (the window resized), it still takes the focus once shown', async () => {
    const m = harness()
    m.opener.focus()
    m.opener.click()
    // The opening has started its layout; a resize starts another before the first is done.
    await nextTick()
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect([m.popup()!.style.visibility, m.focused()]).toEqual(['', 'a'])
  })

  it('Tab from an item closes the menu with the focus on its button, where the browser goes on from', async () => {
    const m = harness()
    await m.open()
    document.getElementById('c')!.focus()
    await key('Tab')
    expect([m.closes(), m.popup(), m.focused()]).toEqual(['1', null, 'opener'])
  })

  it('a panel with a field marked to take the focus has it once placed', async () => {
    const w = mount(PopupMenu, {
      props: { open: false, place: () => ({ left: 10, top: 10 }) },
      slots: { default: () => h('div', { role: 'dialog' }, [h('button', 'Close'), h('input', { id: 'field', 'data-autofocus': '' })]) },
      attachTo: document.body,
    })
    await w.setProps({ open: true })
    await flushPromises()
    expect(document.activeElement?.id).toBe('field')
  })

  it('leaves the focus where an action sent it', async () => {
    const m = harness()
    await m.open()
    document.getElementById('d')!.click()
    m.backdrop()!.click()
    await flushPromises()
    expect(m.focused()).toBe('elsewhere')
  })

  it('a dialog opened above it takes Escape first', async () => {
    const m = harness()
    await m.open()
    let dialogEscapes = 0
    const dialog = openDialogLayer(() => dialogEscapes++)
    await key('Escape')
    expect([dialogEscapes, m.closes()]).toEqual([1, '0'])
    dialog.close()
    await key('Escape')
    expect(m.closes()).toBe('1')
  })

  it('keeps the browser menu off its backdrop and itself, not off a text field', async () => {
    const m = harness()
    await m.open()
    const menu = (el: Element) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
      el.dispatchEvent(event)
      return event.defaultPrevented
    }
    expect(menu(document.getElementById('a')!)).toBe(true)
    const field = document.createElement('input')
    m.popup()!.firstElementChild!.appendChild(field)
    expect(menu(field)).toBe(false)
    expect(menu(m.backdrop()!)).toBe(true)
    await flushPromises()
    expect(m.closes()).toBe('1')
  })
})

describe('the focus after an item ran', () => {
  /**
   * A button's menu whose item opens a dialog (and the menu closes as it
   * runs), or opens a second menu; the dialog closes by its Cancel.
   */
  function chain() {
    const Dialog = defineComponent({
      props: { show: Boolean },
      emits: ['cancel'],
      setup(props, { emit }) {
        const panel = ref<HTMLElement | null>(null)
        useModalLayer(() => props.show, () => panel.value, () => emit('cancel'))
        return () => (props.show ? h('div', { ref: panel, tabindex: -1 }, [h('button', { id: 'cancel', onClick: () => emit('cancel') }, 'Cancel')]) : null)
      },
    })
    const Host = defineComponent({
      setup() {
        const menu = ref(false)
        const second = ref(false)
        const dialog = ref(false)
        const items = (ids: string[], run: (id: string) => void) => () =>
          h('div', { role: 'menu' }, ids.map((id) => h('button', { role: 'menuitem', id, onClick: () => run(id) }, id)))
        return () => [
          h('button', { id: 'opener', onClick: () => (menu.value = true) }, 'open'),
          h(PopupMenu, { open: menu.value, place: () => ({ left: 10, top: 10 }), onClose: () => (menu.value = false) }, items(['ask', 'more'], (id) => {
            menu.value = false
            if (id === 'ask') dialog.value = true
            else second.value = true
          })),
          h(PopupMenu, { open: second.value, place: () => ({ left: 10, top: 10 }), onClose: () => (second.value = false) }, items(['ask2'], () => {
            second.value = false
            dialog.value = true
          })),
          h(Dialog, { show: dialog.value, onCancel: () => (dialog.value = false) }),
        ]
      },
    })
    mount(Host, { attachTo: document.body })
    return {
      async click(id: string) {
        const el = document.getElementById(id)!
        el.focus()
        el.click()
        await flushPromises()
      },
      focused: () => document.activeElement?.id ?? '',
    }
  }

  it.each([
    ['a dialog an item opened', ['opener', 'ask', 'cancel']],
    ['a dialog opened from a menu an item opened', ['opener', 'more', 'ask2', 'cancel']],
  ])('cancelling %s gives the focus back to the button the first menu came from', async (_, clicks) => {
    const c = chain()
    for (const id of clicks) await c.click(id)
    expect(c.focused()).toBe('opener')
  })

  it('a focus moved for the keys shows the ring, one moved after the pointer does not', async () => {
    const m = harness()
    const focus = vi.mocked(HTMLElement.prototype.focus)
    const ring = () => (focus.mock.calls.at(-1)?.[0] as FocusOptions | undefined)?.focusVisible
    m.opener.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await m.open()
    expect([m.focused(), ring()]).toEqual(['a', false])
    await key('ArrowDown')
    expect([m.focused(), ring()]).toEqual(['c', true])
    await key('Escape')
    expect([m.focused(), ring()]).toEqual(['opener', true])
  })
})

describe('menu keys', () => {
  it.each([
    ['ArrowDown', -1, 3, 0],
    ['ArrowDown', 2, 3, 0],
    ['ArrowUp', -1, 3, 2],
    ['ArrowUp', 0, 3, 2],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowDown', -1, 0, null],
    ['Enter', 1, 3, null],
  ])('%s from %i of %i items goes to %s', (k, current, count, want) => expect(menuKeyTarget(k, current, count)).toBe(want))
})
