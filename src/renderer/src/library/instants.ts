// The date an item was added, read from its RFC 3339 text to the nanosecond:
// the date sort compares these instants, one read per item at a load.

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|([+-])(\d{2}):(\d{2}))$/

// The digits at `at`…`at + n - 1` as a number; -1 if any is no digit.
function digitsAt(text: string, at: number, n: number): number {
  let v = 0
  for (let i = at; i < at + n; i++) {
    const d = text.charCodeAt(i) - 48
    if (!(d >= 0 && d <= 9)) return -1
    v = v * 10 + d
  }
  return v
}

// The form the back end writes, "2024-05-01T12:00:00.123456Z", read by
// character: a load reads one per item, and the pattern's match makes a
// dozen strings each time. Null for any other text, which the pattern reads.
function instantByCharacters(text: string): [number, number] | null {
  const n = text.length
  if (n < 20) return null
  const year = digitsAt(text, 0, 4)
  const month = digitsAt(text, 5, 2)
  const day = digitsAt(text, 8, 2)
  const hour = digitsAt(text, 11, 2)
  const minute = digitsAt(text, 14, 2)
  const second = digitsAt(text, 17, 2)
  const sep = text.charCodeAt(10)
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return null
  if (text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45 || text.charCodeAt(13) !== 58 || text.charCodeAt(16) !== 58) return null
  if (sep !== 84 && sep !== 116 && sep !== 32) return null
  let at = 19
  // Nanoseconds: the first nine digits of the fraction, the rest dropped.
  let ns = 0
  if (text.charCodeAt(at) === 46) {
    const start = ++at
    while (at < n && text.charCodeAt(at) >= 48 && text.charCodeAt(at) <= 57) {
      if (at - start < 9) ns = ns * 10 + (text.charCodeAt(at) - 48)
      at++
    }
    if (at === start) return null
    for (let k = Math.min(at - start, 9); k < 9; k++) ns *= 10
  }
  // "Z", or an offset "+HH:MM" / "-HH:MM", and nothing after it.
  let offset = 0
  const zone = text.charCodeAt(at)
  if (zone === 43 || zone === 45) {
    const h = digitsAt(text, at + 1, 2)
    const m = digitsAt(text, at + 4, 2)
    if (at + 6 !== n || text.charCodeAt(at + 3) !== 58 || h < 0 || m < 0) return null
    offset = (zone === 43 ? 1 : -1) * (h * 60 + m) * 60000
  } else if ((zone !== 90 && zone !== 122) || at + 1 !== n) {
    return null
  }
  const ms = Date.UTC(year, month - 1, day, hour, minute, second, Math.floor(ns / 1e6)) - offset
  return [ms, ns % 1e6]
}

/** An RFC 3339 text as [milliseconds since the epoch, nanoseconds within that millisecond]. */
export function instantOf(text: string): [number, number] {
  const fast = instantByCharacters(text)
  if (fast) return fast
  const m = RFC3339.exec(text)
  if (!m) {
    const ms = Date.parse(text)
    return [Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms, 0]
  }
  const fraction = (m[7] ?? '').padEnd(9, '0').slice(0, 9)
  let ms = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], +fraction.slice(0, 3))
  if (m[9]) ms -= (m[9] === '+' ? 1 : -1) * (+m[10] * 60 + +m[11]) * 60000
  return [ms, +fraction.slice(3)]
}
