// The library's order by file name: the collator's order, ties in library
// order, as `positions.sort((a, b) => collator.compare(names[a], names[b]) || a - b)`
// gives it, at a fraction of its cost.
//
// A collator's compare is the slow part of that sort (some 1.7 million of
// them at 100,000 names). Most names are plain ASCII, whose order under the
// usual locales is that of each character's primary weight, then the case:
// the characters' weights are read off the collator itself, the ASCII names
// sorted by them as numbers (the engine's own sort, no compare called
// back), names of equal weights by the collator, the other names by the
// collator, and the two lists merged. Whether the collator orders ASCII by
// its characters' weights is tried once on every pair of characters; a
// locale where it does not (a tailoring that joins letters, as "ch" or "aa"
// in some languages, or one that ignores punctuation) gets the plain sort.

/** The printable ASCII characters, the only ones weighed by their own weight. */
const FIRST = 0x20
const LAST = 0x7e
/** Ranges of at most this many names are sorted by insertion. */
const SMALL = 48

interface Weights {
  readonly collator: Intl.Collator
  /** A weight from 1 for each printable ASCII code (0 stands for the name's end); null where the collator is not that simple. */
  readonly of: Uint8Array | null
}

let cached: Weights | undefined

// Each printable ASCII character's primary weight under the collator, as a
// rank: the characters in the collator's order, the ones that differ only
// below the primary level (a letter and its capital under most locales)
// given the same rank. Then every pair of characters against its neighbours
// by weight, in either place: a pair that the collator orders otherwise
// than its weights (two letters joined into one, punctuation ignored)
// leaves the weights unused. Only the collator itself is asked: one made
// anew from its locale's name can differ (a variant dropped).
function weightsOf(collator: Intl.Collator): Weights {
  if (cached?.collator === collator) return cached
  const compare = collator.compare
  const chars: string[] = []
  for (let c = FIRST; c <= LAST; c++) chars.push(String.fromCharCode(c))
  chars.sort((a, b) => compare(a, b) || a.charCodeAt(0) - b.charCodeAt(0))
  const first = chars[0]
  const last = chars[chars.length - 1]
  // Equal at the primary level: a later primary difference outweighs theirs.
  const samePrimary = (a: string, b: string) => compare(a + last, b + first) > 0
  const of = new Uint8Array(128)
  let rank = 0
  for (let i = 0; i < chars.length; i++) {
    if (i === 0 || !samePrimary(chars[i - 1], chars[i])) rank++
    of[chars[i].charCodeAt(0)] = rank
  }
  let simple = compare(first, last) < 0
  for (let i = 0; i < chars.length && simple; i++) {
    const x = chars[i]
    simple = compare(x, x + first) < 0
    for (let k = 1; k < chars.length && simple; k++) {
      const y = chars[k - 1]
      const z = chars[k]
      if (of[y.charCodeAt(0)] === of[z.charCodeAt(0)]) continue
      simple = compare(x + y, x + z) < 0 && compare(y + x, z + x) < 0
    }
  }
  cached = { collator, of: simple ? of : null }
  return cached
}

/** Whether a name is of printable ASCII only; its characters are marked in `seen`. */
function isPlainAscii(name: string, seen: Uint8Array): boolean {
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i)
    if (c < FIRST || c > LAST) return false
    seen[c] = 1
  }
  return true
}

/** The weights renumbered 1… over the characters `seen` only, and their count. */
function denseWeights(of: Uint8Array, seen: Uint8Array): [Uint8Array, number] {
  const used = new Uint8Array(256)
  for (let c = FIRST; c <= LAST; c++) if (seen[c]) used[of[c]] = 1
  const rank = new Uint8Array(256)
  let n = 0
  for (let w = 1; w < 256; w++) if (used[w]) rank[w] = ++n
  const dense = new Uint8Array(128)
  for (let c = FIRST; c <= LAST; c++) dense[c] = rank[of[c]]
  return [dense, n]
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
 * names of equal weights by `byName`, others in the order they came: a sort
 * of numbers (the engine's own, with no compare called back), each number a
 * few characters' weights with the place in the range below them, then each
 * run of equal numbers sorted on by the next characters.
 */
function sortByWeights(
  pos: Int32Array,
  names: readonly string[],
  of: Uint8Array,
  weights: number,
  byName: (a: number, b: number) => number,
): void {
  // Each character a digit: weights 1…, 0 past the name's end.
  const base = weights + 1
  const keys = new Float64Array(pos.length)
  const tmp = new Int32Array(pos.length)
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
      sortEqualRuns(pos, lo, hi, names, of, byName)
      continue
    }
    // A number holds 53 bits: the place in the range takes what the range's
    // length needs, and as many characters as fit take the rest.
    const placeBits = 32 - Math.clz32(hi - lo - 1)
    const scale = 2 ** placeBits
    const chars = Math.max(1, Math.floor((53 - placeBits) / Math.log2(base)))
    for (let i = lo; i < hi; i++) {
      const name = names[pos[i]]
      const end = Math.min(name.length, depth + chars)
      let d = 0
      let at = depth
      for (; at < end; at++) d = d * base + of[name.charCodeAt(at)]
      for (; at < depth + chars; at++) d *= base
      keys[i] = d * scale + (i - lo)
    }
    keys.subarray(lo, hi).sort()
    for (let i = lo; i < hi; i++) tmp[i] = pos[lo + (keys[i] % scale)]
    for (let i = lo; i < hi; i++) pos[i] = tmp[i]
    // Runs of equal characters go on with the next ones; runs of names that end here are equal.
    for (let start = lo; start < hi; ) {
      const digit = Math.floor(keys[start] / scale)
      let end = start + 1
      while (end < hi && Math.floor(keys[end] / scale) === digit) end++
      if (end - start > 1) {
        if (names[pos[start]].length > depth + chars) stack.push(start, end, depth + chars)
        else pos.subarray(start, end).sort(byName)
      }
      start = end
    }
  }
}

// Runs of names of equal weights among pos[lo…hi-1] (sorted by weights) put in the collator's order.
function sortEqualRuns(pos: Int32Array, lo: number, hi: number, names: readonly string[], of: Uint8Array, byName: (a: number, b: number) => number): void {
  for (let start = lo; start < hi; ) {
    let end = start + 1
    while (end < hi && sameWeights(names[pos[start]], names[pos[end]], of)) end++
    if (end - start > 1) pos.subarray(start, end).sort(byName)
    start = end
  }
}

/** Positions of `names` in the collator's order, ties in position order. */
export function nameOrder(names: readonly string[], collator: Intl.Collator): Int32Array {
  const compare = collator.compare
  const byName = (a: number, b: number) => compare(names[a], names[b]) || a - b
  const n = names.length
  const weighed = weightsOf(collator).of
  if (!weighed) return Int32Array.from(names.keys()).sort(byName)
  const seen = new Uint8Array(128)
  const all = new Int32Array(n)
  const others: number[] = []
  let ascii = 0
  for (let i = 0; i < n; i++) {
    if (isPlainAscii(names[i], seen)) all[ascii++] = i
    else others.push(i)
  }
  const plain = all.subarray(0, ascii)
  // The fewer weights in use, the more characters each number holds.
  const [of, weights] = denseWeights(weighed, seen)
  sortByWeights(plain, names, of, weights, byName)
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
