import { describe, expect, it } from 'vitest'
import { type KeyPress, matchesShortcut, parseShortcut, shortcutDisplayText } from './shortcuts'

describe('shortcut display form in the toolbar', () => {
  it.each([
    ['Cmd + K', false, '⌘+K'],
    ['Ctrl+Shift+F', false, 'Ctrl+Shift+F'],
    ['CmdOrCtrl+F', false, 'Ctrl+F'],
    ['CmdOrCtrl+F', true, '⌘+F'],
    ['CommandOrControl + Alt + 1', false, 'Ctrl+Alt+1'],
    ['commandorcontrol+r', true, '⌘+r'],
    ['Command+Shift+P', false, '⌘+Shift+P'],
    ['  Ctrl + F  ', false, 'Ctrl+F'],
    ['⌘F', true, '⌘F'],
    ['   ', false, '   '],
    ['', false, ''],
  ])('%j (macOS %s) → %j', (text, mac, want) => expect(shortcutDisplayText(text, mac)).toBe(want))
})

const press = (key: string, mods: Partial<KeyPress> = {}, code = ''): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
})

describe('shortcut matching', () => {
  it.each([
    ['CmdOrCtrl+F', false, press('f', { ctrlKey: true }, 'KeyF'), true],
    ['CmdOrCtrl+F', false, press('F', { ctrlKey: true, shiftKey: true }, 'KeyF'), false],
    ['CmdOrCtrl+F', true, press('f', { metaKey: true }, 'KeyF'), true],
    ['CmdOrCtrl+F', true, press('f', { ctrlKey: true }, 'KeyF'), false],
    ['Ctrl+F', false, press('f', { ctrlKey: true, altKey: true }, 'KeyF'), false],
    // Alt changes the character on some layouts: the physical key decides.
    ['CmdOrCtrl+Alt+1', false, press('¡', { ctrlKey: true, altKey: true }, 'Digit1'), true],
    ['CmdOrCtrl+Alt+2', false, press('1', { ctrlKey: true, altKey: true }, 'Digit1'), false],
    ['CmdOrCtrl+R', false, press('r', { ctrlKey: true }, 'KeyR'), true],
    ['CmdOrCtrl+,', false, press(',', { ctrlKey: true }, 'Comma'), true],
    ['Cmd+K', false, press('k', { metaKey: true }, 'KeyK'), true],
    ['Cmd+K', false, press('k', { ctrlKey: true }, 'KeyK'), false],
    ['Ctrl+Shift+F', false, press('F', { ctrlKey: true, shiftKey: true }, 'KeyF'), true],
    ['Ctrl+F', false, press('f', {}, 'KeyF'), false],
  ])('%s (macOS %s)', (text, mac, event, want) => expect(matchesShortcut(event, parseShortcut(text, mac))).toBe(want))

  it.each(['', '+', 'Hyper+F'])('%j names no usable shortcut', (text) => expect(parseShortcut(text, false)).toBeNull())
})
