// Small real animated GIF files for tests, written byte by byte: a global
// colour table of four colours, a looping extension, and each frame's pixels
// as LZW codes that never grow past three bits (a clear code before every
// pixel), which every decoder reads.

function lzwPixels(pixels) {
  const CLEAR = 4
  const END = 5
  const codes = []
  for (const p of pixels) codes.push(CLEAR, p & 3)
  codes.push(END)
  const bytes = []
  let acc = 0
  let bits = 0
  for (const code of codes) {
    acc |= code << bits
    bits += 3
    while (bits >= 8) {
      bytes.push(acc & 0xff)
      acc >>= 8
      bits -= 8
    }
  }
  if (bits > 0) bytes.push(acc & 0xff)
  const out = [2] // minimum code size
  for (let i = 0; i < bytes.length; i += 255) {
    const block = bytes.slice(i, i + 255)
    out.push(block.length, ...block)
  }
  out.push(0)
  return out
}

const u16 = (n) => [n & 0xff, (n >> 8) & 0xff]

/**
 * An animated GIF: `frames` frames of `width`×`height`, `delayCs` hundredths
 * of a second each; with `transparent` the first frame has a see-through
 * pixel. `seed` changes the colours, so files of the same shape differ.
 */
export function gifBytes({ width = 4, height = 4, frames = 2, delayCs = 10, transparent = false, seed = 0 } = {}) {
  const out = [...Buffer.from('GIF89a', 'ascii'), ...u16(width), ...u16(height), 0xf1, 0, 0]
  for (let c = 0; c < 4; c++) out.push((seed * 37 + c * 80) & 0xff, (seed * 11 + c * 50) & 0xff, (c * 60 + 20) & 0xff)
  out.push(0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0', 'ascii'), 0x03, 0x01, 0x00, 0x00, 0x00)
  for (let f = 0; f < frames; f++) {
    const withHole = transparent && f === 0
    out.push(0x21, 0xf9, 0x04, (1 << 2) | (withHole ? 1 : 0), ...u16(delayCs), 0, 0)
    out.push(0x2c, 0, 0, 0, 0, ...u16(width), ...u16(height), 0)
    const pixels = []
    for (let i = 0; i < width * height; i++) pixels.push(withHole && i === 0 ? 0 : 1 + ((i + f) % 3))
    out.push(...lzwPixels(pixels))
  }
  out.push(0x3b)
  return Buffer.from(out)
}
