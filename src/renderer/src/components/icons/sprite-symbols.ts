// Our own drawings for the sprite icons: simple marks in the current text
// colour that stand for the cloud-storage services (they are not the
// services' logos) and the sticker symbols. Licence: see THIRD-PARTY.md.
import type { SpriteIconName } from './icons'

export interface SvgShape {
  tag: 'path' | 'circle' | 'rect'
  attrs: Record<string, string | number>
}

export interface SpriteSymbol {
  viewBox: string
  shapes: SvgShape[]
}

const C = 'currentColor'
const path = (d: string, extra: Record<string, string | number> = {}): SvgShape => ({
  tag: 'path',
  attrs: { d, fill: C, ...extra },
})
const stroke = (d: string, width: number): SvgShape =>
  path(d, { fill: 'none', stroke: C, 'stroke-width': width, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' })
const ring = (cx: number, cy: number, r: number, width: number): SvgShape => ({
  tag: 'circle',
  attrs: { cx, cy, r, fill: 'none', stroke: C, 'stroke-width': width },
})
const dot = (cx: number, cy: number, r: number): SvgShape => ({ tag: 'circle', attrs: { cx, cy, r, fill: C } })

// A sheet with a peeled lower-right corner, in the 0 -960 960 960 box.
const stickerSheet = [
  stroke('M200-150q-50 0-50-50v-560q0-50 50-50h560q50 0 50 50v330L480-150Z', 64),
  stroke('M480-150v-190q0-90 90-90h240', 56),
]

export const SPRITE_SYMBOLS: Readonly<Record<SpriteIconName, SpriteSymbol>> = {
  'custom-google-drive': {
    viewBox: '0 0 207.027 207.027',
    shapes: [
      stroke('M103.5 30 187 175H20Z', 22),
      path('M20 175 58.5 108h90l38.5 67Z', { opacity: 0.55 }),
    ],
  },
  onedrive: {
    viewBox: '0 0 24 24',
    shapes: [path('M6.5 19h11a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.64 8.02 5.5 5.5 0 0 0 6.5 19Z')],
  },
  dropbox: {
    viewBox: '0 0 20 20',
    shapes: [
      path(
        'M5.5 2 1 4.9l4.5 2.9L10 4.9Zm9 0L10 4.9l4.5 2.9L19 4.9ZM1 10.7l4.5 2.9 4.5-2.9-4.5-2.9Zm18 0-4.5-2.9-4.5 2.9 4.5 2.9ZM5.5 14.6l4.5 2.9 4.5-2.9-4.5-2.9Z',
      ),
    ],
  },
  icloud: {
    viewBox: '0 0 304.315 304.315',
    shapes: [
      path('M82 236h146a56 56 0 0 0 7-111.6A78 78 0 0 0 94 106.5 65 65 0 0 0 82 236Z'),
    ],
  },
  box: {
    viewBox: '0 0 512 512',
    shapes: [
      stroke('M40 150v222', 40),
      ring(112, 310, 62, 40),
      ring(276, 310, 62, 40),
      stroke('M384 250 472 370M472 250 384 370', 40),
    ],
  },
  mega: {
    viewBox: '0 0 24 24',
    shapes: [ring(12, 12, 10, 2), stroke('M7.5 16V8.5l4.5 4.5 4.5-4.5V16', 2.2)],
  },
  pcloud: {
    viewBox: '0 0 1024 1024',
    shapes: [
      path(
        'M272 800h496a176 176 0 0 0 18-351A256 256 0 0 0 300 374 214 214 0 0 0 272 800Zm232-120V440h112a88 88 0 0 1 0 176H568v64Zm64-112h48a40 40 0 0 0 0-80h-48Z',
        { 'fill-rule': 'evenodd' },
      ),
    ],
  },
  nextcloud: {
    viewBox: '0 0 24 24',
    shapes: [ring(12, 12, 4.6, 2.3), ring(3.9, 12, 2.3, 1.8), ring(20.1, 12, 2.3, 1.8)],
  },
  sticker: {
    viewBox: '0 -960 960 960',
    shapes: [...stickerSheet, dot(360, -590, 42), dot(600, -590, 42), stroke('M330-450q70 80 150 80', 48)],
  },
  sticker_add: {
    viewBox: '0 -960 960 960',
    shapes: [...stickerSheet, stroke('M400-640v240M280-520h240', 56)],
  },
  sticker_remove: {
    viewBox: '0 -960 960 960',
    shapes: [...stickerSheet, stroke('M280-520h240', 56)],
  },
}
