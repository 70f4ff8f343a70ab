// The library's positions newest first, by a stable radix sort on the date
// instants: a few passes over typed arrays, where a sort calling a compare
// function (1.7 million calls at 100,000 items) holds the page for over a
// hundred milliseconds at every load.

/** The instant of an item's date, as the sort keys hold it. */
export interface DateKey {
  /** Milliseconds since the epoch; -Infinity for a date that cannot be read. */
  readonly dateMs: number
  /** Nanoseconds within that millisecond. */
  readonly dateSubMs: number
}

const DIGIT_BITS = 16
const DIGITS = 1 << DIGIT_BITS
const SUB_LIMIT = 1_000_000

/**
 * Positions of `keys` newest first, then by the nanoseconds within the
 * millisecond, ties in position order: the order the date sort's compare
 * gives. Null for keys outside what the passes hold (a fraction of a
 * millisecond, a span of dates wider than 2^52 ms), which the compare then sorts.
 */
export function dateOrder(keys: readonly DateKey[]): Int32Array | null {
  const n = keys.length
  let min = Infinity
  let max = -Infinity
  for (let i = 0; i < n; i++) {
    const { dateMs, dateSubMs } = keys[i]
    if (!(Number.isInteger(dateSubMs) && dateSubMs >= 0 && dateSubMs < SUB_LIMIT)) return null
    if (dateMs === -Infinity) continue
    if (!Number.isInteger(dateMs)) return null
    if (dateMs < min) min = dateMs
    if (dateMs > max) max = dateMs
  }
  // Newest first is the ascending order of these: a date that cannot be read comes last.
  const unread = max >= min ? max - min + 1 : 0
  if (unread >= 2 ** 52) return null
  const age = new Float64Array(n)
  const sub = new Int32Array(n)
  for (let i = 0; i < n; i++) {
    const { dateMs, dateSubMs } = keys[i]
    age[i] = dateMs === -Infinity ? unread : max - dateMs
    sub[i] = SUB_LIMIT - 1 - dateSubMs
  }
  let order = new Int32Array(n)
  for (let i = 0; i < n; i++) order[i] = i
  let spare = new Int32Array(n)
  const digits = new Int32Array(n)
  const count = new Int32Array(DIGITS)
  // One stable pass by a digit: the least significant first, so each later
  // pass keeps the order of the ones before among its equal digits.
  const pass = () => {
    count.fill(0)
    for (let i = 0; i < n; i++) count[digits[i]]++
    if (n === 0 || count[digits[0]] === n) return
    for (let d = 0, at = 0; d < DIGITS; d++) {
      const c = count[d]
      count[d] = at
      at += c
    }
    for (let j = 0; j < n; j++) {
      const i = order[j]
      spare[count[digits[i]]++] = i
    }
    ;[order, spare] = [spare, order]
  }
  for (let i = 0; i < n; i++) digits[i] = sub[i] & (DIGITS - 1)
  pass()
  for (let i = 0; i < n; i++) digits[i] = sub[i] >>> DIGIT_BITS
  pass()
  for (let scale = 1; scale <= unread; scale *= DIGITS) {
    for (let i = 0; i < n; i++) digits[i] = Math.floor(age[i] / scale) % DIGITS
    pass()
  }
  return order
}
