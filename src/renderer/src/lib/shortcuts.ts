// Keyboard shortcut texts ("CmdOrCtrl+Alt+1", "Ctrl+Shift+F", "Cmd + K"):
// their display form in the toolbar and matching them against key presses.
//
// "CmdOrCtrl" (also "CommandOrControl") is the system's shortcut modifier:
// Cmd on macOS, Ctrl elsewhere. "Cmd" ("Command", "Meta", "Super") alone is
// the Command key on macOS and the Super key elsewhere.

const EITHER = /\b(?:cmdorctrl|commandorcontrol|cmdorcontrol|commandorctrl)\b/gi

/**
 * The toolbar's display form: trimmed, the either-modifier named for this
 * system first ("Ctrl", or "⌘" on macOS), every "command" and "cmd" as "⌘",
 * no blanks around "+". Blank text is shown unchanged.
 */
export function shortcutDisplayText(text: string, mac: boolean): string {
  const trimmed = text.trim()
  if (trimmed === '') return text
  return trimmed
    .replace(EITHER, mac ? '⌘' : 'Ctrl')
    .replace(/command|cmd/gi, '⌘')
    .replace(/\s*\+\s*/g, '+')
}

export interface Shortcut {
  ctrl: boolean
  alt: boolean
  shift: boolean
  meta: boolean
  /** The key, lower-cased ("f", "1", ",", "escape"). */
  key: string
}

/** Parses a shortcut text for this system; null when it names no key. */
export function parseShortcut(text: string, mac: boolean): Shortcut | null {
  if (typeof text !== 'string') return null
  // "+" as the key itself: "Ctrl++".
  const raw = text.trim().replace(/\+\s*\+$/, '+plus')
  const parts = raw.split('+').map((p) => p.trim()).filter((p) => p !== '')
  if (parts.length === 0) return null
  const key = parts[parts.length - 1].toLowerCase()
  const shortcut: Shortcut = { ctrl: false, alt: false, shift: false, meta: false, key: key === 'plus' ? '+' : key }
  for (const part of parts.slice(0, -1)) {
    switch (part.toLowerCase()) {
      case 'cmdorctrl':
      case 'commandorcontrol':
      case 'cmdorcontrol':
      case 'commandorctrl':
        if (mac) shortcut.meta = true
        else shortcut.ctrl = true
        break
      case 'ctrl':
      case 'control':
        shortcut.ctrl = true
        break
      case 'alt':
      case 'option':
        shortcut.alt = true
        break
      case 'shift':
        shortcut.shift = true
        break
      case 'cmd':
      case 'command':
      case 'meta':
      case 'super':
        shortcut.meta = true
        break
      default:
        return null
    }
  }
  return shortcut
}

export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>

// The key a press names independently of the layout and of Alt or Shift
// changing the character ("Alt+1" types "¡" on some layouts).
function physicalKey(code: string | undefined): string | undefined {
  if (!code) return undefined
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase()
  if (/^Digit[0-9]$/.test(code)) return code.slice(5)
  if (/^Numpad[0-9]$/.test(code)) return code.slice(6)
  return undefined
}

/** Whether a key press is the shortcut: the same key and exactly the same modifiers. */
export function matchesShortcut(event: KeyPress, shortcut: Shortcut | null): boolean {
  if (!shortcut) return false
  if (event.ctrlKey !== shortcut.ctrl || event.altKey !== shortcut.alt || event.metaKey !== shortcut.meta) return false
  const key = (event.key ?? '').toLowerCase()
  // Shift is part of the character for keys like "+" or "?": only letters,
  // digits and named keys ask for it exactly.
  const printable = key.length === 1 && !/[a-z0-9]/.test(key)
  if (!printable && event.shiftKey !== shortcut.shift) return false
  if (key === shortcut.key) return true
  if (shortcut.key === 'esc' && key === 'escape') return true
  return physicalKey(event.code) === shortcut.key
}
