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

/**
 * Reads the names of printable ASCII only (their positions, ascending) with
 * their character codes into one buffer, a range of names at a time; the
 * other names' positions; and which characters the plain names use.
 */
class PlainNamesReader {
  readonly seen = new Uint8Array(128)
  readonly others: number[] = []
  private readonly all: Int32Array
  private readonly starts: Int32Array
  private codes: Uint8Array
  private ascii = 0
  private at = 0

  constructor(private readonly names: readonly string[]) {
    const n = names.length
    this.all = new Int32Array(n)
    this.starts = new Int32Array(n + 1)
    this.codes = new Uint8Array(Math.max(64, n * 24))
  }

  read(from: number, to: number): void {
    const { names, seen, all, starts, others } = this
    let { codes, ascii, at } = this
    for (let i = from; i < to; i++) {
      const name = names[i]
      if (at + name.length > codes.length) {
        const more = new Uint8Array(Math.max(codes.length * 2, at + name.length))
        more.set(codes.subarray(0, at))
        codes = more
      }
      let k = 0
      for (; k < name.length; k++) {
        const c = name.charCodeAt(k)
        if (c < FIRST || c > LAST) break
        codes[at + k] = c
      }
      if (k < name.length) {
        others.push(i)
        continue
      }
      for (let j = at; j < at + k; j++) seen[codes[j]] = 1
      starts[ascii] = at
      all[ascii++] = i
      at += k
    }
    this.codes = codes
    this.ascii = ascii
    this.at = at
  }

  plain(): Int32Array {
    return this.all.subarray(0, this.ascii)
  }

  weighed(): WeighedNames {
    this.starts[this.ascii] = this.at
    return new WeighedNames(this.codes.subarray(0, this.at), this.starts.subarray(0, this.ascii + 1))
  }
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

/**
 * The weights of the plain names, one byte a character, all in one buffer:
 * the passes below read a name's characters many times, and the names' own
 * strings lie all over a large heap.
 */
class WeighedNames {
  /**
   * `w`: the names' character codes one after another, each name's from
   * `start[k]`, the one after the last ending them; `weigh` turns them into
   * weights.
   */
  constructor(
    readonly w: Uint8Array,
    readonly start: Int32Array,
  ) {}

  /** Each character code from `from` to `to` replaced by its weight in `of`. */
  weigh(of: Uint8Array, from: number, to: number): void {
    const w = this.w
    for (let i = from; i < to; i++) w[i] = of[w[i]]
  }

  length(k: number): number {
    return this.start[k + 1] - this.start[k]
  }

  // Whether name a comes before name b by their weights from character `depth` on (shorter first on a tie).
  less(a: number, b: number, depth: number): boolean {
    const { w, start } = this
    const la = this.length(a)
    const lb = this.length(b)
    const n = Math.min(la, lb)
    for (let i = depth; i < n; i++) {
      const wa = w[start[a] + i]
      const wb = w[start[b] + i]
      if (wa !== wb) return wa < wb
    }
    return la < lb
  }

  same(a: number, b: number): boolean {
    const { w, start } = this
    const n = this.length(a)
    if (n !== this.length(b)) return false
    for (let i = 0; i < n; i++) if (w[start[a] + i] !== w[start[b] + i]) return false
    return true
  }
}

/** Work (names or characters gone over) between two steps of `nameOrderSteps`. */
const STEP_WORK = 8192

/**
 * `pos` (in ascending order) sorted in place by the weights of their names,
 * names of equal weights by `byName`, others in the order they came: a sort
 * of numbers (the engine's own, with no compare called back), each number a
 * few characters' weights with the place in the range below them, then each
 * run of equal numbers sorted on by the next characters. A step of the
 * work between yields.
 */
function* sortByWeights(pos: Int32Array, weighed: WeighedNames, weights: number, byName: (a: number, b: number) => number): Generator<void, void, void> {
  const m = pos.length
  // Sorted here: the names' places k in `pos`, which is ascending, so that
  // their order is the positions' order.
  const ks = new Int32Array(m)
  for (let k = 0; k < m; k++) ks[k] = k
  const byK = (a: number, b: number) => byName(pos[a], pos[b])
  // Each character a digit: weights 1…, 0 past the name's end.
  const base = weights + 1
  const keys = new Float64Array(m)
  const tmp = new Int32Array(m)
  // Ranges still to sort: lo, hi, depth.
  const stack: number[] = [0, m, 0]
  let work = 0
  while (stack.length > 0) {
    const depth = stack.pop()!
    const hi = stack.pop()!
    const lo = stack.pop()!
    if (hi - lo <= SMALL) {
      insertionSort(ks, lo, hi, depth, weighed)
      sortEqualRuns(ks, lo, hi, weighed, byK)
      work += hi - lo
    } else {
      // A number holds 53 bits: the place in the range takes what the range's
      // length needs, and as many characters as fit take the rest.
      const placeBits = 32 - Math.clz32(hi - lo - 1)
      const scale = 2 ** placeBits
      const chars = Math.max(1, Math.floor((53 - placeBits) / Math.log2(base)))
      for (let from = lo; from < hi; from += STEP_WORK) {
        fillKeys(keys, ks, weighed, base, scale, lo, from, Math.min(hi, from + STEP_WORK), depth, chars)
        if (hi - lo > STEP_WORK) yield
      }
      keys.subarray(lo, hi).sort()
      if (hi - lo > STEP_WORK) yield
      for (let i = lo; i < hi; i++) tmp[i] = ks[lo + (keys[i] % scale)]
      for (let i = lo; i < hi; i++) ks[i] = tmp[i]
      pushRuns(stack, keys, ks, weighed, byK, scale, lo, hi, depth, chars)
      work += hi - lo
    }
    if (work >= STEP_WORK) {
      work = 0
      yield
    }
  }
  for (let i = 0; i < m; i++) tmp[i] = pos[ks[i]]
  pos.set(tmp)
}

// ks[lo…hi-1] sorted by their weights from character `depth` on.
function insertionSort(ks: Int32Array, lo: number, hi: number, depth: number, weighed: WeighedNames): void {
  for (let i = lo + 1; i < hi; i++) {
    const k = ks[i]
    let j = i - 1
    while (j >= lo && weighed.less(k, ks[j], depth)) {
      ks[j + 1] = ks[j]
      j--
    }
    ks[j + 1] = k
  }
}

// The number of each name at ks[from…to-1] of the range from `lo`: its characters from `depth` on, then its place.
function fillKeys(
  keys: Float64Array,
  ks: Int32Array,
  weighed: WeighedNames,
  base: number,
  scale: number,
  lo: number,
  from: number,
  to: number,
  depth: number,
  chars: number,
): void {
  const { w, start: first } = weighed
  for (let i = from; i < to; i++) {
    const k = ks[i]
    const s = first[k]
    const end = Math.min(first[k + 1] - s, depth + chars)
    let d = 0
    let at = depth
    for (; at < end; at++) d = d * base + w[s + at]
    for (; at < depth + chars; at++) d *= base
    keys[i] = d * scale + (i - lo)
  }
}

// Runs of equal characters go on with the next ones; runs of names that end here are equal.
function pushRuns(
  stack: number[],
  keys: Float64Array,
  ks: Int32Array,
  weighed: WeighedNames,
  byK: (a: number, b: number) => number,
  scale: number,
  lo: number,
  hi: number,
  depth: number,
  chars: number,
): void {
  for (let start = lo; start < hi; ) {
    const digit = Math.floor(keys[start] / scale)
    let end = start + 1
    while (end < hi && Math.floor(keys[end] / scale) === digit) end++
    if (end - start > 1) {
      if (weighed.length(ks[start]) > depth + chars) stack.push(start, end, depth + chars)
      else ks.subarray(start, end).sort(byK)
    }
    start = end
  }
}

// Runs of names of equal weights among ks[lo…hi-1] (sorted by weights) put in the collator's order.
function sortEqualRuns(ks: Int32Array, lo: number, hi: number, weighed: WeighedNames, byK: (a: number, b: number) => number): void {
  for (let start = lo; start < hi; ) {
    let end = start + 1
    while (end < hi && weighed.same(ks[start], ks[end])) end++
    if (end - start > 1) ks.subarray(start, end).sort(byK)
    start = end
  }
}

/** Positions of `names` in the collator's order, ties in position order. */
export function nameOrder(names: readonly string[], collator: Intl.Collator): Int32Array {
  const steps = nameOrderSteps(names, collator)
  for (;;) {
    const step = steps.next()
    if (step.done) return step.value
  }
}

/**
 * `nameOrder` as steps of a few milliseconds each at 100,000 names (but the
 * engine's own sort of them all, which is one step): each `next()` does the
 * next, and the last gives the order. Work done ahead of need is made so.
 */
export function* nameOrderSteps(names: readonly string[], collator: Intl.Collator): Generator<void, Int32Array, void> {
  const compare = collator.compare
  const byName = (a: number, b: number) => compare(names[a], names[b]) || a - b
  const n = names.length
  const plainWeights = weightsOf(collator).of
  if (!plainWeights) return Int32Array.from(names.keys()).sort(byName)
  const reader = new PlainNamesReader(names)
  for (let from = 0; from < n; from += STEP_WORK) {
    reader.read(from, Math.min(n, from + STEP_WORK))
    yield
  }
  const plain = reader.plain()
  const { others, seen } = reader
  const weighed = reader.weighed()
  const ascii = plain.length
  // The fewer weights in use, the more characters each number holds.
  const [of, weights] = denseWeights(plainWeights, seen)
  for (let from = 0; from < weighed.w.length; from += 4 * STEP_WORK) {
    weighed.weigh(of, from, Math.min(weighed.w.length, from + 4 * STEP_WORK))
    yield
  }
  yield* sortByWeights(plain, weighed, weights, byName)
  if (others.length === 0) return plain
  others.sort(byName)
  yield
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
