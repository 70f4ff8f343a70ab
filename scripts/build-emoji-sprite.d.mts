export const SPRITE_FILE: string
export const NAMES_FILE: string
export const SYMBOL_PREFIX: string
export function stemFor(codePoints: string[]): string
export function reidentify(body: string, stem: string): string
export function buildSprite(source: { iconSet: unknown; chars: Record<string, string> }): {
  svg: string
  fileNames: string[]
}
export function loadNotoSource(): { iconSet: unknown; chars: Record<string, string> }
