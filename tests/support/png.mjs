// Samples what a WebDriver screenshot shows: the PNG read by the same
// reader the help screenshots are cut with, and a pixel lookup over it.
import { decodePng as decodeRgba } from '../../scripts/help-shots/png.mjs'

/** { width, height, pixel(x, y) -> [r, g, b, a] } */
export function decodePng(bytes) {
  const { width, height, rgba } = decodeRgba(bytes)
  return {
    width,
    height,
    pixel(x, y) {
      const i = (Math.round(y) * width + Math.round(x)) * 4
      return [rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]]
    },
  }
}
