// Locale module of the main window: one text set for the whole page, English
// always present and used as fallback, other catalogs registered on first use.
import { computed, type ComputedRef } from 'vue'
import { createI18n, useI18n } from 'vue-i18n'
import { formatterFor, type Formatter } from '@/lib/format'
import { UI_LANGUAGE_CODES, UI_LANGUAGE_STORAGE_KEY, normalizeUiLocale, type UiLanguageCode } from './languages'

export type Catalog = { [key: string]: string | Catalog }

/** A text lookup by dotted key with named arguments, as `t` and `translate` are. */
export type Translate = (key: string, args?: Record<string, unknown>) => string

/** What a screen's texts are made with: the lookup and the number formats of its language. */
export interface ScreenTexts {
  t: Translate
  format: Formatter
}

export interface UiLanguage {
  code: string
  label: string
}

export { UI_LANGUAGE_CODES, UI_LANGUAGE_STORAGE_KEY, normalizeUiLocale, type UiLanguageCode } from './languages'

const LOCALE_PATH = /\/([^/]+)\.json$/

/** The language code a catalog's file path names: the part between the last "/" and ".json". */
export function localeCodeFromPath(path: string): string {
  const match = LOCALE_PATH.exec(path)
  if (!match) {
    throw new Error(`Could not infer locale code from path: ${path}`)
  }
  return match[1]
}

/** Maps bundled catalog modules (keyed by file path) to their language codes. */
export function catalogsFromModules(modules: Record<string, Catalog>): Record<string, Catalog> {
  const catalogs: Record<string, Catalog> = {}
  for (const [path, messages] of Object.entries(modules)) {
    catalogs[localeCodeFromPath(path)] = messages
  }
  return catalogs
}

/** Which language a `language` setting selects, given the web view's own language. */
export function resolveUiLocale(
  setting: string | null | undefined,
  browserLanguage: string | null | undefined,
): UiLanguageCode {
  // Anything but a text (a damaged settings record) counts as no choice.
  const choice = typeof setting === 'string' ? setting.trim().toLowerCase() : ''
  const followsSystem = choice === '' || choice === 'system'
  if (!followsSystem) return normalizeUiLocale(setting) ?? 'en'
  return normalizeUiLocale(browserLanguage) ?? 'en'
}

/** A language's name in that language, first letter upper-cased; the code when the web view knows none. */
export function languageSelfName(code: string): string {
  let name: string | undefined
  try {
    name = new Intl.DisplayNames([code], { type: 'language' }).of(code)
  } catch {
    name = undefined
  }
  if (!name || name === code) return code
  return name.charAt(0).toLocaleUpperCase(code) + name.slice(1)
}

function orderedCodes(): string[] {
  const others = UI_LANGUAGE_CODES.filter((code) => code !== 'en').sort((a, b) => a.localeCompare(b))
  return ['en', ...others]
}

export interface UiLocaleOptions {
  /** Every compiled-in catalog by code; must hold "en". */
  catalogs: Record<string, Catalog>
  /** The web view's language; read at each call. */
  browserLanguage?: () => string | null | undefined
  /** The element whose `lang` attribute follows the language. */
  rootElement?: () => { lang: string } | null | undefined
}

export function createUiLocale(options: UiLocaleOptions) {
  const { catalogs } = options
  const english = catalogs.en
  if (!english) throw new Error('Missing locale messages for "en"')
  const browserLanguage =
    options.browserLanguage ?? (() => (typeof navigator === 'undefined' ? undefined : navigator.language))
  const rootElement =
    options.rootElement ?? (() => (typeof document === 'undefined' ? undefined : document.documentElement))

  const i18n = createI18n({
    legacy: false,
    locale: 'en',
    fallbackLocale: 'en',
    // Typed by string codes: catalogs beyond English are registered later.
    messages: { en: english } as Record<string, Catalog>,
    // Falling back to English is the design, not a fault worth a console line.
    missingWarn: false,
    fallbackWarn: false,
    // Catalog texts are plain text; nothing in them is markup.
    warnHtmlMessage: false,
  })

  const registered = new Set<string>(['en'])

  function setUiLocale(setting: string | null | undefined): UiLanguageCode {
    const code = resolveUiLocale(setting, browserLanguage())
    if (!registered.has(code)) {
      const messages = catalogs[code]
      if (!messages) throw new Error(`Missing locale messages for "${code}"`)
      i18n.global.setLocaleMessage(code, messages)
      registered.add(code)
    }
    i18n.global.locale.value = code
    const root = rootElement()
    if (root) root.lang = code
    return code
  }

  const availableUiLanguages: readonly UiLanguage[] = Object.freeze(
    orderedCodes().map((code) => Object.freeze({ code, label: languageSelfName(code) })),
  )

  /** Lookup for code outside components; follows the language in force. */
  function translate(key: string, args: Record<string, unknown> = {}): string {
    return i18n.global.t(key, args)
  }

  /** Counts, sizes and lengths in the language in force; made once per language. */
  const formatters = new Map<string, Formatter>()
  function formatter(): Formatter {
    const code = i18n.global.locale.value
    let f = formatters.get(code)
    if (!f) {
      f = formatterFor(code, (value) => translate('duplicates.secondsValue', { value }))
      formatters.set(code, f)
    }
    return f
  }

  return {
    i18n,
    setUiLocale,
    availableUiLanguages,
    translate,
    formatter,
    registeredLocales: (): string[] => [...registered],
  }
}

/** Every catalog compiled into the main script, by language code. */
export const uiCatalogs: Readonly<Record<string, Catalog>> = catalogsFromModules(
  import.meta.glob<Catalog>('./locales/*.json', { eager: true, import: 'default' }),
)

const uiLocale = createUiLocale({ catalogs: uiCatalogs })

/** The application's text set; install it with `app.use(i18n)` after `setUiLocale`. */
export const i18n = uiLocale.i18n
/**
 * Switches the application's texts; the language is also kept in local
 * storage, where the help window (a page without commands) reads it.
 */
export function setUiLocale(setting: string | null | undefined): UiLanguageCode {
  const code = uiLocale.setUiLocale(setting)
  try {
    localStorage.setItem(UI_LANGUAGE_STORAGE_KEY, code)
  } catch {
    // No storage (a private profile): the help follows the web view's language.
  }
  return code
}
export const availableUiLanguages = uiLocale.availableUiLanguages
export const translate = uiLocale.translate
/** The number formatter of the language in force, for code outside components. */
export const currentFormatter = uiLocale.formatter

/**
 * The catalogs hold no plural forms: a text about one thing has its own
 * key, the plural one's with "One" after it ("foundNew" / "foundNewOne").
 */
export const countKey = (key: string, count: number): string => (count === 1 ? `${key}One` : key)

/** `translate` of the count's key, with the count formatted as `{count}`. */
export function translateCount(key: string, count: number, args: Record<string, unknown> = {}): string {
  return translate(countKey(key, count), { ...args, count: currentFormatter().count(count) })
}

/**
 * A component's number formatter: follows the language of its text set (the
 * application's, or a test's own), redrawn at a switch like its texts.
 */
export function useFormatter(): ComputedRef<Formatter> {
  const { t, locale } = useI18n()
  const made = new Map<string, Formatter>()
  return computed(() => {
    const code = locale.value
    let f = made.get(code)
    if (!f) {
      f = formatterFor(code, (value) => t('duplicates.secondsValue', { value }))
      made.set(code, f)
    }
    return f
  })
}
export const registeredUiLocales = uiLocale.registeredLocales
