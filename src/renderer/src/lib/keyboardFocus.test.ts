import { afterEach, describe, expect, it, vi } from 'vitest'
import { contextMenuFromKey } from './keyboardFocus'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('the keyboard’s right-click', () => {
  it.each([
    ['Shift+F10', { key: 'F10', shiftKey: true }, 'row', true],
    ['the Menu key', { key: 'ContextMenu' }, 'row', true],
    ['F10 alone', { key: 'F10' }, 'row', false],
    ['Ctrl+Shift+F10', { key: 'F10', shiftKey: true, ctrlKey: true }, 'row', false],
    ['Shift+F10 in a text field (its own menu)', { key: 'F10', shiftKey: true }, 'field', false],
  ])('%s → a context menu: %s', (_, init, on, opens) => {
    document.body.innerHTML = '<div id="row" tabindex="0"></div><input id="field">'
    const target = document.getElementById(on)!
    vi.spyOn(target, 'getBoundingClientRect').mockReturnValue(new DOMRect(100, 40, 200, 30))
    const menus: MouseEvent[] = []
    const seen = (e: MouseEvent) => menus.push(e)
    document.addEventListener('contextmenu', seen)
    const key = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
    target.dispatchEvent(key)
    const handled = contextMenuFromKey(key)
    document.removeEventListener('contextmenu', seen)
    expect([handled, key.defaultPrevented, menus.map((m) => [m.target, m.clientX, m.clientY])]).toEqual(
      opens ? [true, true, [[target, 200, 55]]] : [false, false, []],
    )
  })
})
