// The help window's own few texts (its title bar, search and empty states),
// in the language the main window last used: the articles themselves are
// written in English. Only the catalogs' `help` entries are bundled here.
import { UI_LANGUAGE_STORAGE_KEY, normalizeUiLocale, type UiLanguageCode } from '@/i18n/languages'

type Texts = Readonly<Record<string, string>>

const BY_PATH = import.meta.glob<Texts>('../i18n/locales/*.json', { eager: true, import: 'help' })
const BY_CODE: Record<string, Texts> = Object.fromEntries(
  Object.entries(BY_PATH).map(([path, texts]) => [/([^/]+)\.json$/.exec(path)?.[1] ?? path, texts]),
)

/** The stored language of the main window, else the web view's own, else English. */
export function helpLanguage(): UiLanguageCode {
  let stored: string | null
  try {
    stored = localStorage.getItem(UI_LANGUAGE_STORAGE_KEY)
  } catch {
    stored = null // no storage: a private profile
  }
  const browser = typeof navigator === 'undefined' ? undefined : navigator.language
  return normalizeUiLocale(stored) ?? normalizeUiLocale(browser) ?? 'en'
}

/** A lookup of `help.<name>` in a language, English for what it lacks; `{name}` filled from `args`. */
export function helpTexts(code: string): (name: string, args?: Record<string, string>) => string {
  const own = BY_CODE[code] ?? {}
  const english = BY_CODE.en ?? {}
  return (name, args = {}) =>
    (own[name] ?? english[name] ?? name).replace(/\{([A-Za-z]+)\}/g, (whole, key: string) => args[key] ?? whole)
}
