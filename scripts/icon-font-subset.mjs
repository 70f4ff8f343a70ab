// The icon font cut down to the glyphs the front end names. The whole
// Material Symbols Rounded font is 5.4 MB of WOFF2 with every icon on four
// axes, and the page would decode all of it at every start; the icons it
// draws are a few dozen, at one weight, grade and optical size.
//
// Glyphs are reached by ligature ("content_copy" typed in the font becomes
// the icon), so the letters must stay, and a subset made from the letters
// alone would keep every ligature that can be spelt with them, which is every
// icon. Instead each name is shaped in the whole font and every glyph any
// step of that shaping passes through (the ligatures build up in parts) is
// kept, with the letters, and the layout left without closure: the subset
// keeps exactly the substitution rules among those glyphs, so each name is
// shaped in it as in the whole font. The axes the page fixes are pinned there;
// the fill axis, which the page varies, stays.
//
// HarfBuzz does both the shaping and the subsetting (its own JavaScript
// build, the npm package harfbuzzjs); wawoff2 reads and writes WOFF2.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { Blob, Buffer as ShapingBuffer, BufferContentType, Face, Font, Variation, shape } from 'harfbuzzjs'
import wawoff2 from 'wawoff2'

const require = createRequire(import.meta.url)

/** The whole font, as the package ships it. */
export const ICON_FONT_SOURCE = require.resolve('material-symbols/material-symbols-rounded.woff2')

/** The axes the page's style sheet fixes for every icon (the class material-symbols-rounded). */
export const PINNED_AXES = { wght: 400, GRAD: 0, opsz: 20 }

/** Fill values the names are shaped at: the page's 0 and 1, and one between. */
const FILLS = [0, 0.5, 1]

const HB_MEMORY_MODE_WRITABLE = 2
const HB_SUBSET_FLAGS_NO_LAYOUT_CLOSURE = 0x200

/** A TrueType font (bytes) read from WOFF2. */
export async function woff2ToTtf(woff2) {
  return new Uint8Array(await wawoff2.decompress(woff2))
}

/** The glyphs a text is shaped into, and every glyph the shaping passed through on the way. */
export function shapeText(font, text) {
  const passed = new Set()
  const buffer = new ShapingBuffer()
  buffer.addText(text)
  buffer.guessSegmentProperties()
  buffer.setMessageFunc((b) => {
    if (b.getContentType() === BufferContentType.GLYPHS) for (const g of b.getGlyphInfos()) passed.add(g.codepoint)
    return true
  })
  shape(font, buffer)
  const glyphs = buffer.getGlyphInfos().map((g) => g.codepoint)
  for (const g of glyphs) passed.add(g)
  return { glyphs, passed }
}

/** A HarfBuzz font over TrueType bytes, at the given axis values. */
export function openFont(ttf, axes = {}) {
  const font = new Font(new Face(new Blob(ttf)))
  const variations = Object.entries(axes)
  if (variations.length) font.setVariations(variations.map(([tag, value]) => new Variation(tag, value)))
  return font
}

/** The variation axes of TrueType bytes, by tag. */
export function fontAxes(ttf) {
  return Object.keys(new Face(new Blob(ttf)).getAxisInfos())
}

let subsetter
async function harfbuzzSubset() {
  if (!subsetter) {
    const { instance } = await WebAssembly.instantiate(readFileSync(require.resolve('harfbuzzjs/dist/harfbuzz-subset.wasm')))
    subsetter = instance.exports
    subsetter._initialize()
  }
  return subsetter
}

const tag = (text) => [...text].reduce((a, c) => ((a << 8) | c.charCodeAt(0)) >>> 0, 0)

/**
 * The icon font (WOFF2 bytes) holding the ligatures of `names`, or an error
 * naming the ones the whole font has no icon for.
 */
export async function subsetIconFont(names, source = readFileSync(ICON_FONT_SOURCE)) {
  const ttf = await woff2ToTtf(source)
  const glyphs = new Set([0])
  const letters = new Set()
  const missing = new Set()
  // A filled icon is another glyph, which the font substitutes by the fill
  // axis's value: each name is shaped at the fills the page uses, and between.
  for (const fill of FILLS) {
    const whole = openFont(ttf, { ...PINNED_AXES, FILL: fill })
    for (const name of names) {
      const shaped = shapeText(whole, name)
      if (shaped.glyphs.length !== 1) missing.add(name)
      for (const g of shaped.passed) glyphs.add(g)
      for (const c of name) letters.add(c.codePointAt(0))
    }
  }
  if (missing.size) throw new Error(`the icon font has no icon named ${[...missing].join(', ')}`)

  const hb = await harfbuzzSubset()
  const heap = () => new Uint8Array(hb.memory.buffer)
  const input = hb.hb_subset_input_create_or_fail()
  const data = hb.malloc(ttf.byteLength)
  heap().set(ttf, data)
  const blob = hb.hb_blob_create(data, ttf.byteLength, HB_MEMORY_MODE_WRITABLE, 0, 0)
  const face = hb.hb_face_create(blob, 0)
  hb.hb_blob_destroy(blob)
  try {
    const unicodes = hb.hb_subset_input_unicode_set(input)
    for (const u of letters) hb.hb_set_add(unicodes, u)
    const glyphSet = hb.hb_subset_input_glyph_set(input)
    for (const g of glyphs) hb.hb_set_add(glyphSet, g)
    hb.hb_subset_input_set_flags(input, hb.hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_NO_LAYOUT_CLOSURE)
    for (const [axis, value] of Object.entries(PINNED_AXES)) {
      if (!hb.hb_subset_input_pin_axis_location(input, face, tag(axis), value)) throw new Error(`the icon font has no axis ${axis}`)
    }
    const subset = hb.hb_subset_or_fail(face, input)
    if (!subset) throw new Error('the icon font could not be subset')
    const out = hb.hb_face_reference_blob(subset)
    const at = hb.hb_blob_get_data(out, 0)
    const bytes = heap().slice(at, at + hb.hb_blob_get_length(out))
    hb.hb_blob_destroy(out)
    hb.hb_face_destroy(subset)
    return new Uint8Array(await wawoff2.compress(bytes))
  } finally {
    hb.hb_face_destroy(face)
    hb.hb_subset_input_destroy(input)
    hb.free(data)
  }
}
