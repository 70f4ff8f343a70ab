import { describe, expect, it } from 'vitest'
import { parseIconToken, renderIconToken } from './icon-token'

describe('help-article icon token', () => {
  it.each([
    ['[icon:favorites filled:1 size:20]', { name: 'favorites', fill: 1, size: 20 }],
    ['[icon:search size:2000]', { name: 'search', size: 16 }],
    ['[icon:search size:abc filled:2 colour:red]', { name: 'search', size: 16 }],
    ['[icon:tag filled:0]', { name: 'tag', fill: 0, size: 16 }],
    ['[icon:sticker]', { name: 'sticker', size: 16 }],
    ['[icon:sell size:7] and more text', { name: 'sell', size: 7 }],
  ])('%s', (text, expected) => {
    const { raw, ...rest } = parseIconToken(text)!
    expect(rest).toEqual(expected)
    expect(text.startsWith(raw)).toBe(true)
  })

  it.each(['[icon:]', '[icon:search', 'icon:search]', '[icon: search]', '[Icon:search]'])('%s is no token', (text) => {
    expect(parseIconToken(text)).toBeNull()
  })

  it('draws the aliased glyph with the attribute fill, else the alias fill, else 0', () => {
    expect(renderIconToken(parseIconToken('[icon:favorites filled:1 size:20]')!)).toBe(
      '<span class="lk-md-icon material-symbols-rounded material-icon" style="font-size:20px;--material-fill:1" role="img" aria-label="">favorite</span>',
    )
    expect(renderIconToken(parseIconToken('[icon:favorite_filled]')!)).toContain('--material-fill:1" role="img" aria-label="">heart_minus<')
    expect(renderIconToken(parseIconToken('[icon:favorite_filled filled:0]')!)).toContain('--material-fill:0"')
    expect(renderIconToken(parseIconToken('[icon:tune]')!)).toContain('--material-fill:0" role="img" aria-label="">tune<')
  })

  it('draws sprite names as a use-reference and escapes names in glyph text', () => {
    expect(renderIconToken(parseIconToken('[icon:dropbox size:24]')!)).toBe(
      '<svg class="lk-md-icon icon icon-dropbox" width="24" height="24" role="img" aria-label=""><use href="#icon-dropbox"></use></svg>',
    )
    expect(renderIconToken(parseIconToken('[icon:<img/onerror=x>]')!)).toContain('>&lt;img/onerror=x&gt;</span>')
  })
})
