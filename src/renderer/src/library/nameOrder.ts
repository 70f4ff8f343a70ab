// The library's order by file name: the collator's order, ties in library
// order, as `positions.sort((a, b) => collator.compare(names[a], names[b]) || a - b)`
// gives it, at a fraction of its cost.
//
// A collator's compare is the slow part of that sort (some 1.7 million of
// them at 100,000 names). Most names are plain ASCII, whose order under
// every usual locale is that of each character's primary weight, then the
// case: the characters' weights are read off the collator itself, the ASCII
// names are sorted by them with a radix sort (no compare at all), names of
// equal weights by the collator, the other names by the collator, and the
// two lists merged. One compare per neighbour then proves the result sorted
// under the collator; a locale where it is not (a tailoring that joins
// letters, as "ch" or "aa" in some languages) gets the plain sort.

/** The printable ASCII characters, the only ones weighed by their own weight. */
const FIRST = 0x20
const LAST = 0x7e
/** Ranges of at most this many names are sorted by insertion, not by another pass. */
const SMALL = 24

interface Weights {
  readonly collator: Intl.Collator
  /** A weight from 1 for each printable ASCII code; 0 stands for the name's end. */
  readonly of: Uint8Array
}

let cached: Weights | undefined

// Each printable ASCII character's primary weight under the collator, as a
// rank: the characters in the collator's order, the ones equal at the base
// level (a letter and its capital under most locales) given the same rank.
function weightsOf(collator: Intl.Collator): Weights {
  if (cached?.collator === collator) return cached
  const base = new Intl.Collator(collator.resolvedOptions().locale, { sensitivity: 'base' })
  const chars: string[] = []
  for (let c = FIRST; c <= LAST; c++) chars.push(String.fromCharCode(c))
  chars.sort((a, b) => collator.compare(a, b) || a.charCodeAt(0) - b.charCodeAt(0))
  const of = new Uint8Array(128)
  let rank = 0
  for (let i = 0; i < chars.length; i++) {
    if (i === 0 || base.compare(chars[i - 1], chars[i]) !== 0) rank++
    of[chars[i].charCodeAt(0)] = rank
  }
  cached = { collator, of }
  return cached
}

function isPlainAscii(name: string): boolean {
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i)
    if (c < FIRST || c > LAST) return false
  }
  return true
}

// Whether name a comes before name b by their weights from character `depth` on (shorter first on a tie).
function weighsLess(a: string, b: string, depth: number, of: Uint8Array): boolean {
  const n = Math.min(a.length, b.length)
  for (let i = depth; i < n; i++) {
    const wa = of[a.charCodeAt(i)]
    const wb = of[b.charCodeAt(i)]
    if (wa !== wb) return wa < wb
  }
  return a.length < b.length
}

function sameWeights(a: string, b: string, of: Uint8Array): boolean {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (of[a.charCodeAt(i)] !== of[b.charCodeAt(i)]) return false
  return true
}

/**
 * `pos` (in ascending order) sorted in place by the weights of their names,
 * ties in the order they came: a radix sort from the first character on,
 * one character a pass, each bucket sorted on by the next.
 */
function radixSort(pos: Int32Array, names: readonly string[], of: Uint8Array): void {
  const tmp = new Int32Array(pos.length)
  const counts = new Int32Array(98)
  // Ranges still to sort: lo, hi, depth.
  const stack: number[] = [0, pos.length, 0]
  while (stack.length > 0) {
    const depth = stack.pop()!
    const hi = stack.pop()!
    const lo = stack.pop()!
    if (hi - lo <= SMALL) {
      for (let i = lo + 1; i < hi; i++) {
        const p = pos[i]
        const name = names[p]
        let j = i - 1
        while (j >= lo && weighsLess(name, names[pos[j]], depth, of)) {
          pos[j + 1] = pos[j]
          j--
        }
        pos[j + 1] = p
      }
      continue
    }
    counts.fill(0)
    for (let i = lo; i < hi; i++) {
      const name = names[pos[i]]
      counts[(depth < name.length ? of[name.charCodeAt(depth)] : 0) + 1]++
    }
    for (let w = 1; w < counts.length; w++) counts[w] += counts[w - 1]
    for (let i = lo; i < hi; i++) {
      const name = names[pos[i]]
      tmp[lo + counts[depth < name.length ? of[name.charCodeAt(depth)] : 0]++] = pos[i]
    }
    pos.set(tmp.subarray(lo, hi), lo)
    // counts[w] is now where bucket w ends; bucket 0 (names that end here) is done.
    let start = lo + counts[0]
    for (let w = 1; w < counts.length - 1; w++) {
      const end = lo + counts[w]
      if (end - start > 1) stack.push(start, end, depth + 1)
      start = end
    }
  }
}

/** Positions of `names` in the collator's order, ties in position order. */
export function nameOrder(names: readonly string[], collator: Intl.Collator): Int32Array {
  const compare = collator.compare
  const byName = (a: number, b: number) => compare(names[a], names[b]) || a - b
  const n = names.length
  const { of } = weightsOf(collator)
  let ascii = 0
  for (let i = 0; i < n; i++) if (isPlainAscii(names[i])) ascii++
  const plain = new Int32Array(ascii)
  const others: number[] = []
  for (let i = 0, k = 0; i < n; i++) {
    if (isPlainAscii(names[i])) plain[k++] = i
    else others.push(i)
  }
  radixSort(plain, names, of)
  // Names of equal weights differ in case at most: the collator orders them.
  for (let lo = 0; lo < ascii; ) {
    let hi = lo + 1
    while (hi < ascii && sameWeights(names[plain[lo]], names[plain[hi]], of)) hi++
    if (hi - lo > 1) plain.subarray(lo, hi).sort(byName)
    lo = hi
  }
  // The proof: each neighbour in order under the collator.
  for (let k = 1; k < ascii; k++) {
    if (byName(plain[k - 1], plain[k]) > 0) return Int32Array.from(names.keys()).sort(byName)
  }
  if (others.length === 0) return plain
  others.sort(byName)
  // The other names merged in, each found among the ASCII ones by halving.
  const out = new Int32Array(n)
  let k = 0
  let from = 0
  for (const p of others) {
    let lo = from
    let hi = ascii
    while (lo < hi) {
      const mid = (lo + hi) >>> 1
      if (byName(plain[mid], p) < 0) lo = mid + 1
      else hi = mid
    }
    while (from < lo) out[k++] = plain[from++]
    out[k++] = p
  }
  while (from < ascii) out[k++] = plain[from++]
  return out
}
