// Numbers as every screen shows them, in the window's language: counts,
// file sizes and lengths. One place, so a card, the list, the inspector, the
// duplicates view and the sidebar read "69,3 kB" and "40 000" alike.

const KIB = 1024
const UNITS = [
  { unit: 'kilobyte', bytes: KIB },
  { unit: 'megabyte', bytes: KIB * KIB },
  { unit: 'gigabyte', bytes: KIB * KIB * KIB },
] as const

export interface Formatter {
  /** The language tag the texts follow. */
  readonly locale: string
  /** A whole number with the language's grouping: 40000 → "40.000" (de). */
  count(value: number | null | undefined): string
  /** A number with at most `maxFraction` fraction digits. */
  number(value: number, maxFraction: number): string
  /**
   * A file size in kilobytes below 1 MiB, megabytes below 1 GiB, gigabytes
   * above, with at most one fraction digit and the language's unit:
   * 70,963 → "69,3 kB" (sv); 0 or unknown → "0 kB".
   */
  size(bytes: number | null | undefined): string
  /** A number with exactly `digits` fraction digits: 0.5 → "0,50" (de, 2). */
  fixed(value: number, digits: number): string
  /**
   * A length: under a minute the seconds with at most two fraction digits
   * (300 ms → "0,3 s"), so a short GIF never reads as nothing; from a
   * minute on, minutes and two-digit seconds, rounded down (65,400 ms →
   * "1:05"). Unknown or not positive: null, for the caller's "—".
   */
  duration(ms: number | null | undefined): string | null
}

/** How a number of seconds is written around its value; the catalogs' "{value} s". */
export type SecondsText = (value: string) => string

const plainSeconds: SecondsText = (value) => `${value} s`

function numberFormat(locale: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  try {
    return new Intl.NumberFormat(locale, options)
  } catch {
    // An unknown tag: the web view's own language rather than nothing.
    return new Intl.NumberFormat(undefined, options)
  }
}

const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n)

export function createFormatter(locale: string, secondsText: SecondsText = plainSeconds): Formatter {
  const whole = numberFormat(locale, { maximumFractionDigits: 0 })
  const fractions = new Map<number, Intl.NumberFormat>()
  const exact = new Map<number, Intl.NumberFormat>()
  const units = UNITS.map(({ unit, bytes }) => ({
    bytes,
    format: numberFormat(locale, { style: 'unit', unit, maximumFractionDigits: 1 }),
  }))

  function number(value: number, maxFraction: number): string {
    let format = fractions.get(maxFraction)
    if (!format) {
      format = numberFormat(locale, { maximumFractionDigits: maxFraction })
      fractions.set(maxFraction, format)
    }
    return format.format(value)
  }

  function fixed(value: number, digits: number): string {
    let format = exact.get(digits)
    if (!format) {
      format = numberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits })
      exact.set(digits, format)
    }
    return format.format(value)
  }

  function size(bytes: number | null | undefined): string {
    const n = finite(bytes) && bytes > 0 ? bytes : 0
    // The smallest unit whose rounded value stays under 1024 of it, so
    // 1,048,575 bytes reads "1 MB" rather than "1,024 kB".
    let i = 0
    while (i < units.length - 1 && Math.round((n / units[i].bytes) * 10) / 10 >= KIB) i++
    return units[i].format.format(n / units[i].bytes)
  }

  function duration(ms: number | null | undefined): string | null {
    if (!finite(ms) || ms <= 0) return null
    if (ms < 60_000) {
      // Rounded to hundredths; what rounds up to a minute reads as one.
      const seconds = Math.round(ms / 10) / 100
      if (seconds < 60) return secondsText(number(seconds, 2))
    }
    const total = Math.floor(ms / 1000)
    return `${whole.format(Math.floor(total / 60))}:${String(total % 60).padStart(2, '0')}`
  }

  return {
    locale,
    count: (value) => whole.format(finite(value) ? value : 0),
    number,
    fixed,
    size,
    duration,
  }
}

const cache = new Map<string, Formatter>()

/** A formatter per language and seconds form, made once. */
export function formatterFor(locale: string, secondsText?: SecondsText): Formatter {
  if (secondsText) return createFormatter(locale, secondsText)
  let f = cache.get(locale)
  if (!f) {
    f = createFormatter(locale)
    cache.set(locale, f)
  }
  return f
}
