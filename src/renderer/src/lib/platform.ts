// Which desktop system the page runs on. Only macOS uses Cmd for shortcuts;
// every other system (Linux included) is a Ctrl system.

export type AppPlatform = 'macos' | 'windows' | 'linux'

interface NavigatorLike {
  platform?: string
  userAgent?: string
}

function currentNavigator(): NavigatorLike {
  return typeof navigator === 'undefined' ? {} : navigator
}

/**
 * The system named by the navigator's platform text, else by its user-agent
 * text (some web views present a Safari-on-macOS agent text on Linux, so the
 * platform text is asked first). "mac" is tested before "win": "Darwin"
 * contains "win".
 */
export function detectPlatform(nav: NavigatorLike = currentNavigator()): AppPlatform {
  for (const text of [nav.platform, nav.userAgent]) {
    const t = (text ?? '').toLowerCase()
    if (!t) continue
    if (t.includes('mac') || t.includes('darwin') || t.includes('iphone') || t.includes('ipad')) return 'macos'
    if (t.includes('win')) return 'windows'
    if (t.includes('linux') || t.includes('x11') || t.includes('bsd')) return 'linux'
  }
  return 'linux'
}

export function isMacPlatform(nav?: NavigatorLike): boolean {
  return detectPlatform(nav) === 'macos'
}

/** The shortcut modifier's name as shortcut texts write it ("Cmd+F", "Ctrl+F"). */
export function primaryModifierName(nav?: NavigatorLike): 'Cmd' | 'Ctrl' {
  return isMacPlatform(nav) ? 'Cmd' : 'Ctrl'
}

/** Whether a key event carries the system's shortcut modifier (Cmd on macOS, Ctrl elsewhere). */
export function hasPrimaryModifier(
  event: Pick<KeyboardEvent, 'ctrlKey' | 'metaKey'>,
  nav?: NavigatorLike,
): boolean {
  return isMacPlatform(nav) ? event.metaKey : event.ctrlKey
}
