import type { Font } from 'harfbuzzjs'
export const ICON_FONT_SOURCE: string
export const PINNED_AXES: Record<string, number>
export function woff2ToTtf(woff2: Uint8Array): Promise<Uint8Array>
export function shapeText(font: Font, text: string): { glyphs: number[]; passed: Set<number> }
export function fontAxes(ttf: Uint8Array): string[]
export function openFont(ttf: Uint8Array, axes?: Record<string, number>): Font
export function subsetIconFont(names: readonly string[], source?: Uint8Array): Promise<Uint8Array>
