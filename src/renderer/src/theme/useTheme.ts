// The colour mode of a page: light, dark or following the system. A change
// is stored, announced to the app's other windows and mirrored in the window
// icon; a change made in another window is applied here without being
// written back or announced again.
import { computed, readonly, ref, type Ref } from 'vue'
import { call, isNativeShell } from '@/api'
import { PREPAINT_DARK_BG, PREPAINT_LIGHT_BG, THEME_STORAGE_KEY } from '@/styles/prepaint'

export type ThemeMode = 'light' | 'dark' | 'system'
export const THEME_CHANNEL = 'loop-keep-theme'
export const ICON_WARN_AFTER_MS = 2000

interface ChannelLike {
  postMessage(message: unknown): void
  onmessage: ((event: MessageEvent) => void) | null
}

export interface ThemeEnvironment {
  storage: () => Pick<Storage, 'getItem' | 'setItem'> | null
  /** The "(prefers-color-scheme: dark)" query, when the page has one. */
  colorSchemeQuery: () => Pick<MediaQueryList, 'matches' | 'addEventListener'> | null
  openChannel: () => ChannelLike | null
  /** Where storage changes of other windows arrive. */
  eventTarget: () => Pick<Window, 'addEventListener'> | null
  root: () => HTMLElement | null
  setWindowIcon: (isDark: boolean) => Promise<unknown>
  randomId: () => string
  warn: (message: string, detail?: unknown) => void
}

function randomSourceId(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  } catch {
    // fall through
  }
  return `theme-${Date.now()}-${Math.random().toString(16).slice(2)}`
}

export const browserThemeEnvironment: ThemeEnvironment = {
  storage: () => (typeof localStorage === 'undefined' ? null : localStorage),
  colorSchemeQuery: () =>
    typeof window === 'undefined' || typeof window.matchMedia !== 'function'
      ? null
      : window.matchMedia('(prefers-color-scheme: dark)'),
  openChannel: () => (typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(THEME_CHANNEL)),
  eventTarget: () => (typeof window === 'undefined' ? null : window),
  root: () => (typeof document === 'undefined' ? null : document.documentElement),
  setWindowIcon: (isDark) => (isNativeShell() ? call('set_window_icon', { isDark }) : Promise.resolve(null)),
  randomId: randomSourceId,
  warn: (message, detail) => (detail === undefined ? console.warn(message) : console.warn(message, detail)),
}

/** A stored text as a mode: anything but the three names counts as "system". */
export function themeModeOf(value: unknown): ThemeMode {
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'system'
}

export interface ThemeService {
  theme: Readonly<Ref<ThemeMode>>
  isDark: Readonly<Ref<boolean>>
  setTheme(mode: ThemeMode, options?: unknown): void
  getSavedTheme(): ThemeMode
}

export function createThemeService(env: ThemeEnvironment): ThemeService {
  const theme = ref<ThemeMode>('system')
  const systemDark = ref(false)
  const sourceId = env.randomId()
  let channel: ChannelLike | null = null
  const isDark = computed(() => (theme.value === 'system' ? systemDark.value : theme.value === 'dark'))

  function getSavedTheme(): ThemeMode {
    try {
      return themeModeOf(env.storage()?.getItem(THEME_STORAGE_KEY))
    } catch {
      return 'system'
    }
  }

  function updateIcon(dark: boolean): void {
    let settled = false
    const timer = setTimeout(() => {
      if (!settled) env.warn('Window icon update timed out')
    }, ICON_WARN_AFTER_MS)
    env
      .setWindowIcon(dark)
      .catch((error) => env.warn('Failed to update window icon:', error))
      .finally(() => {
        settled = true
        clearTimeout(timer)
      })
  }

  function apply(mode: ThemeMode, how: { store: boolean; announce: boolean }): void {
    theme.value = mode
    if (mode === 'system') systemDark.value = env.colorSchemeQuery()?.matches === true
    const dark = isDark.value
    const root = env.root()
    if (root) {
      root.classList.toggle('dark', dark)
      // The pre-paint step set these; keep them with the mode.
      root.style.backgroundColor = dark ? PREPAINT_DARK_BG : PREPAINT_LIGHT_BG
      const body = root.ownerDocument?.body
      if (body) body.style.backgroundColor = root.style.backgroundColor
    }
    updateIcon(dark)
    if (how.store) {
      try {
        env.storage()?.setItem(THEME_STORAGE_KEY, mode)
      } catch {
        // The mode still applies for this page.
      }
    }
    if (how.announce) {
      try {
        channel?.postMessage({ theme: mode, sourceId })
      } catch {
        // Other windows follow through the storage event.
      }
    }
  }

  const quiet = { store: false, announce: false }

  // Set up once, when the service is made.
  const query = env.colorSchemeQuery()
  systemDark.value = query?.matches === true
  query?.addEventListener('change', (event) => {
    systemDark.value = event.matches
    if (theme.value === 'system') apply('system', quiet)
  })
  env.eventTarget()?.addEventListener('storage', (event: StorageEvent) => {
    if (event.key !== THEME_STORAGE_KEY || !event.newValue) return
    const mode = themeModeOf(event.newValue)
    if (mode !== theme.value) apply(mode, quiet)
  })
  try {
    channel = env.openChannel()
  } catch {
    channel = null
  }
  if (channel) {
    channel.onmessage = (event: MessageEvent) => {
      const data = event.data as { theme?: unknown; sourceId?: unknown } | null
      if (!data || data.sourceId === sourceId) return
      const mode = themeModeOf(data.theme)
      if (mode !== theme.value) apply(mode, quiet)
    }
  }
  apply(getSavedTheme(), quiet)

  return {
    theme: readonly(theme),
    isDark,
    setTheme: (mode) => apply(themeModeOf(mode), { store: true, announce: true }),
    getSavedTheme,
  }
}

let pageTheme: ThemeService | undefined

/** The page's colour-mode service, made on first use. */
export function useTheme(): ThemeService {
  return (pageTheme ??= createThemeService(browserThemeEnvironment))
}
