// The library's search texts: each item's lower-cased title, file name and
// tags, joined a part at a time in library order. One set serves every
// order of the library (a search marks the positions it finds and the view
// walks its own order over the marks), so a new order makes no texts, and a
// part is made when a search first needs it, or ahead of need after a load.
import type { UiGifItem } from './records'

/** Between the parts of one item's text. */
export const SEP = '\u0000'
/** Between two items' texts in a joined search text. */
export const ITEM_SEP = '\u0001'

/** Items per part of the texts: one part is made in a few milliseconds. */
export const CHUNK = 4096

/** Texts of the items of a part joined into one string, and where each item's text starts. */
interface JoinedTexts {
  readonly all: string
  readonly starts: Int32Array
}

/** The search texts of the library positions from `from` on (at most CHUNK of them). */
export interface TextChunk {
  readonly from: number
  /** Each item's lower-cased title, file name and tags, separated by U+0000. */
  readonly text: JoinedTexts
  /** Each item's lower-cased tags, separated by U+0000. */
  readonly tags: JoinedTexts
}

/** A library's texts by part, in library order; a part not made yet is missing. */
export type LibraryTexts = (TextChunk | undefined)[]

export type TextKind = 'text' | 'tags'

/** No part made yet, for a library of `n` items. */
export function noTexts(n: number): LibraryTexts {
  return Array.from({ length: Math.ceil(n / CHUNK) }, () => undefined)
}

/** The parts of a library before an edit that still hold: all but those of the changed positions. */
export function textsAfterEdit(before: LibraryTexts, changed: readonly number[]): LibraryTexts {
  const texts = before.slice()
  for (const i of changed) texts[Math.floor(i / CHUNK)] = undefined
  return texts
}

/** Part `k` of the texts, made now if it was not. */
export function textPart(items: readonly UiGifItem[], texts: LibraryTexts, k: number): TextChunk {
  return (texts[k] ??= makeChunk(items, k * CHUNK, Math.min(items.length, (k + 1) * CHUNK)))
}

/** Every part of the texts, the missing ones made now. */
export function allTexts(items: readonly UiGifItem[], texts: LibraryTexts): readonly TextChunk[] {
  for (let k = 0; k < texts.length; k++) textPart(items, texts, k)
  return texts as TextChunk[]
}

function joinTexts(texts: readonly string[]): JoinedTexts {
  const starts = new Int32Array(texts.length)
  let at = 0
  for (let j = 0; j < texts.length; j++) {
    starts[j] = at
    at += texts[j].length + 1
  }
  // join() gives one flat string; "+" would give a rope that each search
  // must flatten first.
  return { all: texts.join(ITEM_SEP), starts }
}

function makeChunk(items: readonly UiGifItem[], from: number, to: number): TextChunk {
  // Joined first and lower-cased whole, two calls a part rather than three
  // an item: no character changes case by a U+0000 or U+0001 beside it.
  const raw = joinedParts(items, from, to)
  const text = lowered(raw.text)
  const tags = lowered(raw.tags)
  if (text && tags) return { from, text, tags }
  // A character whose lower case is longer or shorter: each text on its own.
  const each = chunkTexts(items, from, to, (t) => t.toLowerCase())
  return { from, text: joinTexts(each.texts), tags: joinTexts(each.tagTexts) }
}

/** The joined texts lower-cased, when that keeps every text's length (it nearly always does). */
function lowered(joined: JoinedTexts): JoinedTexts | null {
  const all = joined.all.toLowerCase()
  return all.length === joined.all.length ? { all, starts: joined.starts } : null
}

/** A joined text in the making: its parts, one join at the end, and where each item's text starts. */
class PartsOfJoined {
  readonly parts: string[] = []
  readonly starts: Int32Array
  private at = 0

  constructor(n: number) {
    this.starts = new Int32Array(n)
  }

  /** Begins the text of the `j`th item of the part. */
  begin(j: number): void {
    if (j > 0) this.push(ITEM_SEP)
    this.starts[j] = this.at
  }

  push(part: string): void {
    this.parts.push(part)
    this.at += part.length
  }

  /** The item's tags, separated by SEP (after a SEP when `after`). */
  pushTags(tags: readonly string[], after: boolean): void {
    for (let i = 0; i < tags.length; i++) {
      if (after || i > 0) this.push(SEP)
      this.push(tags[i])
    }
  }

  joined(): JoinedTexts {
    return { all: this.parts.join(''), starts: this.starts }
  }
}

/**
 * What `chunkTexts` with no lower-casing gives, joined as `joinTexts` joins
 * it, made from the items' own strings in one join: no string is made per
 * item, so a large library's texts leave little garbage for the collector
 * (whose every pass reads the whole heap).
 */
function joinedParts(items: readonly UiGifItem[], from: number, to: number): { text: JoinedTexts; tags: JoinedTexts } {
  const text = new PartsOfJoined(to - from)
  const tags = new PartsOfJoined(to - from)
  for (let j = from; j < to; j++) {
    const item = items[j]
    text.begin(j - from)
    tags.begin(j - from)
    const name = item.fileName
    if (!name.includes(item.title)) {
      text.push(item.title)
      text.push(SEP)
    }
    text.push(name)
    text.pushTags(item.tags, true)
    tags.pushTags(item.tags, false)
  }
  return { text: text.joined(), tags: tags.joined() }
}

/** Each item's search text and tag text, its parts put through `lower`. */
function chunkTexts(items: readonly UiGifItem[], from: number, to: number, lower: (text: string) => string) {
  const texts: string[] = []
  const tagTexts: string[] = []
  for (let j = from; j < to; j++) {
    const item = items[j]
    const tags = item.tags
    const tagText = tags.length === 0 ? '' : lower(tags.length === 1 ? tags[0] : tags.join(SEP))
    // A title inside the file name (the usual "clip" of "clip.gif") adds
    // nothing a search could find: leave it out and search half the text.
    const title = lower(item.title)
    const name = lower(item.fileName)
    const head = name.includes(title) ? name : title + SEP + name
    texts.push(tags.length === 0 ? head : head + SEP + tagText)
    tagTexts.push(tagText)
  }
  return { texts, tagTexts }
}

/** The text of library position `i`. */
export function textAt(chunks: readonly TextChunk[], which: TextKind, i: number): string {
  const chunk = chunks[Math.floor(i / CHUNK)]
  const { all, starts } = chunk[which]
  const k = i - chunk.from
  return all.slice(starts[k], k + 1 < starts.length ? starts[k + 1] - 1 : all.length)
}

/**
 * Marks in `hit` the library positions whose text holds `needle` (one
 * without a separator). Searching one joined string is several times faster
 * here than a search per item, whose strings lie all over a large heap; each
 * match names the item whose text holds it, and the next search starts at
 * the following item.
 */
export function markMatches(chunks: readonly TextChunk[], which: TextKind, needle: string, hit: Uint8Array): void {
  for (const chunk of chunks) {
    const { all, starts } = chunk[which]
    const n = starts.length
    let k = 0
    for (let at = all.indexOf(needle); at >= 0; ) {
      while (k + 1 < n && starts[k + 1] <= at) k++
      hit[chunk.from + k] = 1
      if (++k >= n) break
      at = all.indexOf(needle, starts[k])
    }
  }
}
