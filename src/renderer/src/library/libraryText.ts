// The library's JSON text, read and written fast: a large reply read in
// parts with the page's work in between, each item's text kept for the next
// save (the reply's own text of an item while it reads back the same), and
// the save's arguments joined from those texts.
import { type GifItem, type GifLibrarySnapshot, type ReplyPieces, withArgsText } from '@/api'
import { type UiGifItem, toGifItem, toUiGifItem } from './records'
import { Slicer, afterNextFrame, inStepsAhead, mapInSlices, yieldToPage } from './slices'
import { mark } from '@/lib/marks'

const GIFS_START = '"gifs":['
// Between two items of the list: the end of one, the start of the next with
// its first member. Its quotes stand unescaped, so it can stand in no string.
const ITEM_CUT = '},{"id":"'

/**
 * Items of a reply read in parts, as the back end wrote them: `text` (a
 * part as it was read, which JSON.parse made one flat string) holds `count`
 * items from `from` to `to`, one after another.
 */
interface ItemPart {
  text: string
  from: number
  to: number
  count: number
}

// The item parts of each reply read in parts, in order; the items of the
// part after the last (the list's end with the rest of the document) have none.
const replyItemParts = new WeakMap<object, ItemPart[]>()

/**
 * A `load_snapshot` reply's JSON text read into the value JSON.parse gives,
 * a part of the item list at a time with the page's work in between (one
 * parse of a library of 100,000 items holds the page for a long while).
 * The list is the top-level member "gifs" and comes after the folders, the
 * only other list of records that begin with "id"; the text is cut between
 * items and each part read as JSON of its own. A reply in pieces is read as
 * its pieces come, each part as soon as it is whole. A text that is not of
 * that form does not read in parts, and is read whole.
 */
export async function parseLibraryText(
  reply: string | ReplyPieces,
  partLength = 1 << 20,
  slicer = new Slicer(),
): Promise<unknown> {
  if (typeof reply === 'string' && (reply.length < 2 * partLength || reply.indexOf(GIFS_START) < 0)) {
    return JSON.parse(reply)
  }
  const pieces = typeof reply === 'string' ? [reply] : reply
  const texts: string[] = []
  // What is not read yet: once the head is read, it starts at the comma
  // before the next item.
  let rest = ''
  let head: Record<string, unknown> | null = null
  let gifs: unknown[] = []
  let inParts = true
  const itemParts: ItemPart[] = []
  for (const piece of pieces) {
    const text = await piece
    if (texts.length === 0) mark('load:first-piece')
    texts.push(text)
    if (!inParts) continue
    try {
      if (!head) {
        rest += text
        const start = rest.indexOf(GIFS_START)
        const at = start < 0 ? -1 : rest.indexOf(ITEM_CUT, start + partLength)
        if (at < 0) continue
        const headText = rest.slice(0, at + 1) + ']}'
        head = JSON.parse(headText) as Record<string, unknown>
        gifs = head.gifs as unknown[]
        itemParts.push({ text: headText, from: start + GIFS_START.length, to: at + 1, count: gifs.length })
        rest = rest.slice(at + 1)
      } else {
        // The part that runs from what is left into this piece, cut without
        // joining the two first: the join would copy the whole piece once
        // more before its parts are read.
        const at = cutAcross(rest, text, partLength)
        if (at < 0) {
          rest += text
          continue
        }
        await slicer.turn()
        const inRest = at < rest.length
        const partText = '[' + (inRest ? rest.slice(1, at + 1) : rest.slice(1) + text.slice(0, at - rest.length + 1)) + ']'
        const part = JSON.parse(partText) as unknown[]
        for (const item of part) gifs.push(item)
        itemParts.push({ text: partText, from: 1, to: partText.length - 1, count: part.length })
        rest = inRest ? rest.slice(at + 1) + text : text.slice(at - rest.length + 1)
      }
      for (let at = rest.indexOf(ITEM_CUT, partLength); at >= 0; at = rest.indexOf(ITEM_CUT, partLength)) {
        await slicer.turn()
        const partText = '[' + rest.slice(1, at + 1) + ']'
        const part = JSON.parse(partText) as unknown[]
        for (const item of part) gifs.push(item)
        itemParts.push({ text: partText, from: 1, to: partText.length - 1, count: part.length })
        rest = rest.slice(at + 1)
      }
    } catch {
      inParts = false
    }
  }
  mark('load:last-piece')
  if (head && inParts) {
    try {
      await slicer.turn()
      const tail = JSON.parse('{"gifs":[' + rest.slice(1)) as Record<string, unknown>
      for (const item of tail.gifs as unknown[]) gifs.push(item)
      for (const [key, value] of Object.entries(tail)) {
        // As JSON.parse makes members: own ones, whatever their name.
        if (key !== 'gifs') Object.defineProperty(head, key, { value, writable: true, enumerable: true, configurable: true })
      }
      replyItemParts.set(head, itemParts)
      return head
    } catch {
      // Read whole below.
    }
  }
  // Not of the form the parts assume: the text as a whole says what it holds.
  return JSON.parse(texts.length === 1 ? texts[0] : texts.join(''))
}

/** Where the first item cut at or after `from` is in `rest` followed by `text`, or -1: found without joining them. */
function cutAcross(rest: string, text: string, from: number): number {
  const inRest = rest.indexOf(ITEM_CUT, from)
  if (inRest >= 0) return inRest
  // A cut that begins in `rest` and ends in `text`.
  const bridgeStart = Math.max(from, rest.length - (ITEM_CUT.length - 1))
  if (bridgeStart < rest.length) {
    const inBridge = (rest.slice(bridgeStart) + text.slice(0, ITEM_CUT.length - 1)).indexOf(ITEM_CUT)
    if (inBridge >= 0) return bridgeStart + inBridge
  }
  const inText = text.indexOf(ITEM_CUT, Math.max(0, from - rest.length))
  return inText < 0 ? -1 : rest.length + inText
}

/**
 * A loaded reply's item records as the page's items, in slices with the
 * page's work in between. A reply read in parts leaves its items' texts for
 * the next save (see `itemText`).
 */
export async function loadedItemsInSlices(reply: object, records: readonly GifItem[]): Promise<UiGifItem[]> {
  const parts = replyItemParts.get(reply)
  const canonical = parts ? new Uint8Array(records.length) : undefined
  let at = 0
  const gifs = await mapInSlices(records, (g) => {
    if (canonical && savedAsRead(g)) canonical[at] = 1
    at++
    return toUiGifItem(g)
  })
  loadedTexts = parts && canonical ? new LoadedItemTexts(gifs, parts, canonical) : null
  return gifs
}

const pastLatin1 = /[\u0100-\uffff]/
const pastLatin1Runs = /[\u0100-\uffff]+/g

/**
 * The same JSON text with every character past U+00FF written as a \u
 * escape, held one byte a character. One such character (an emoji tag)
 * makes the engine hold the whole joined library at two bytes a character,
 * which the way to the back end pays for twice over.
 */
export function narrowJsonText(text: string): string {
  if (!pastLatin1.test(text)) return text
  const escaped = text.replace(pastLatin1Runs, (run) => {
    let out = ''
    for (let i = 0; i < run.length; i++) out += '\\u' + run.charCodeAt(i).toString(16).padStart(4, '0')
    return out
  })
  // replace() keeps the two-byte form; single characters joined make the one-byte one.
  return Array.from(escaped).join('')
}

// Each item's JSON text as saved, kept for the item object: items are never
// changed in place, so an unchanged item is turned into text once, not at
// every save of the library.
const itemTexts = new WeakMap<UiGifItem, string>()

/**
 * Whether a save writes of this record what it was read from: every field
 * the page's item keeps as it is (a file type it knows, both flags given, no
 * null where the page would leave the member out, a size a number holds
 * exactly).
 */
function savedAsRead(g: GifItem): boolean {
  return (
    (g.file_type === 'gif' || g.file_type === 'webp') &&
    typeof g.is_sticker === 'boolean' &&
    typeof g.indexed === 'boolean' &&
    Number.isSafeInteger(g.file_size) &&
    g.width !== null &&
    g.height !== null &&
    g.frame_count !== null &&
    g.duration_ms !== null &&
    g.preview_path !== null &&
    g.preview_url !== null &&
    g.has_transparency !== null
  )
}

/**
 * The texts the back end wrote of a loaded library's items, cut from the
 * reply as a save first asks for them: a save right after a large load then
 * turns no item into text. Its texts are one byte a character, as a reply of
 * more than a megabyte comes with every character past ASCII escaped.
 */
class LoadedItemTexts {
  private readonly starts: number[] = []
  private readonly cut: (string[] | null | undefined)[]

  constructor(
    readonly items: readonly UiGifItem[],
    private readonly parts: readonly ItemPart[],
    private readonly canonical: Uint8Array,
  ) {
    let start = 0
    for (const p of parts) {
      this.starts.push(start)
      start += p.count
    }
    this.cut = new Array(parts.length)
  }

  /** The text of the item at `at` of the loaded list, if `u` is that item and it reads back as it is. */
  textOf(u: UiGifItem, at: number): string | undefined {
    if (this.items[at] !== u || !this.canonical[at]) return undefined
    let k = this.starts.length - 1
    while (k > 0 && this.starts[k] > at) k--
    const i = at - this.starts[k]
    if (i >= this.parts[k].count) return undefined
    if (this.cut[k] === undefined) this.cut[k] = cutItems(this.parts[k])
    return this.cut[k]?.[i]
  }
}

// A part's item texts: each item ends where an ITEM_CUT begins and the next
// one begins after its comma. Null when the cuts do not give its count.
function cutItems(p: ItemPart): string[] | null {
  const out: string[] = []
  let start = p.from
  for (let at = p.text.indexOf(ITEM_CUT, start); at >= 0 && at < p.to; at = p.text.indexOf(ITEM_CUT, start)) {
    out.push(p.text.slice(start, at + 1))
    start = at + 2
  }
  out.push(p.text.slice(start, p.to))
  return out.length === p.count ? out : null
}

// The last load's item texts, until a pass over its items has kept them all.
let loadedTexts: LoadedItemTexts | null = null

/** An item's text, kept; `at` is its place in the list, where a loaded item's text is found. */
function itemText(u: UiGifItem, at: number): string {
  let text = itemTexts.get(u)
  if (text === undefined) {
    text = loadedTexts?.textOf(u, at) ?? narrowJsonText(JSON.stringify(toGifItem(u)))
    itemTexts.set(u, text)
  }
  return text
}

/** Items from which a save's text is begun and joined on turns of their own. */
const LARGE_SAVE = 2048

/**
 * The JSON text of the `save_snapshot` arguments, `{"snapshot": body}`, the
 * same as JSON.stringify gives (characters past U+00FF as escapes, see
 * narrowJsonText): the items' kept texts joined into the rest.
 * Items without a text yet are turned into text in slices, with the page's
 * other work in between; a large library's text is joined on a turn of its
 * own, and begun after the next frame: an edit's or a sort's save starts in
 * the task of the change, and on a timer's turn it would still hold back
 * the frame that shows the change.
 */
export async function saveArgumentsText(body: GifLibrarySnapshot, items: readonly UiGifItem[]): Promise<string> {
  const large = items.length >= LARGE_SAVE
  if (large) await afterNextFrame()
  const texts: string[] = new Array(items.length)
  const slicer = new Slicer()
  for (let i = 0; i < items.length; i++) {
    texts[i] = itemText(items[i], i)
    if ((i & 1023) === 1023) await slicer.turn()
  }
  const rest = narrowJsonText(JSON.stringify({ snapshot: { ...body, gifs: [] } }))
  const head = '{"snapshot":{"version":"V2","gifs":['
  if (!rest.startsWith(head + ']')) return JSON.stringify({ snapshot: { ...body, gifs: items.map(toGifItem) } })
  const tail = rest.slice(head.length)
  if (texts.length === 0) return head + tail
  if (large) await yieldToPage()
  // One join gives the whole text in one flat string: joined first and then
  // put between the head and the tail, it would be made twice, as the
  // engine flattens such a sum again to send it.
  texts[0] = head + texts[0]
  texts[texts.length - 1] += tail
  return texts.join(',')
}

/** How long the page waits after a load before keeping texts ahead (ms). */
const AHEAD_DELAY_MS = 1000

/**
 * Turns the items of a freshly loaded library into their kept texts ahead of
 * the first save, a few milliseconds at a time with the page's own work in
 * between: without this, the first save after loading a large library pays
 * for every item's text at once. Stops once `current()` says the list was
 * replaced; the texts are the ones a save would make, so stopping anywhere
 * leaves nothing wrong.
 */
export async function keepItemTextsAhead(items: readonly UiGifItem[], current: () => boolean): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, AHEAD_DELAY_MS))
  const i = await inStepsAhead(items.length, (at) => itemText(items[at], at), current)
  // Every loaded item's text is kept now: the cut reply has nothing more to give.
  if (i >= items.length && loadedTexts?.items === items) loadedTexts = null
}

/**
 * The arguments of `save_snapshot` for a body without its items: `{ snapshot }`
 * with the items' copies made only when something reads them; to the shell
 * they travel as the text `saveArgumentsText` builds.
 */
export function saveArgumentsOf(body: GifLibrarySnapshot, items: readonly UiGifItem[]): { snapshot: GifLibrarySnapshot } {
  const forText = { ...body }
  let copies: GifItem[] | undefined
  Object.defineProperty(body, 'gifs', {
    enumerable: true,
    configurable: true,
    get: () => (copies ??= items.map(toGifItem)),
    set: (value: GifItem[]) => {
      copies = value
    },
  })
  return withArgsText({ snapshot: body }, () => saveArgumentsText(forText, items))
}
