// The interface languages, apart from the catalogs, for pages that carry
// only a few texts of their own (the help window).

/** The interface languages, in the order the language select lists them. */
export const UI_LANGUAGE_CODES = ['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv'] as const
export type UiLanguageCode = (typeof UI_LANGUAGE_CODES)[number]

/** Where the main window keeps the language in force, for the other pages of the origin. */
export const UI_LANGUAGE_STORAGE_KEY = 'loop-keep-ui-language'

/** Trim, lower-case, cut at the first "-" or "_"; only one of the interface codes is accepted. */
export function normalizeUiLocale(value: string | null | undefined): UiLanguageCode | undefined {
  if (typeof value !== 'string') return undefined
  const text = value.trim().toLowerCase()
  if (!text) return undefined
  const base = text.split(/[-_]/, 1)[0]
  return (UI_LANGUAGE_CODES as readonly string[]).includes(base) ? (base as UiLanguageCode) : undefined
}
