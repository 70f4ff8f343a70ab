import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import Icon from './Icon.vue'
import IconButton from './IconButton.vue'
import IconSprite from './IconSprite.vue'
import {
  ICON_ALIASES,
  MATERIAL_GLYPH_NAMES,
  SPRITE_ICON_NAMES,
  defaultFillFor,
  glyphNameFor,
  isSpriteIconName,
} from './icons'

describe('Icon', () => {
  it.each([
    { name: 'tag', glyph: 'sell', fill: '0' },
    { name: 'favorite_filled', glyph: 'heart_minus', fill: '1' },
    { name: 'favorites', glyph: 'favorite', fill: '0' },
    { name: 'eye-slash', glyph: 'visibility_off', fill: '0' },
    { name: 'tune', glyph: 'tune', fill: '0' },
    // kind "material" forces the font even for a sprite name
    { name: 'onedrive', kind: 'material', glyph: 'onedrive', fill: '0' },
  ] as const)('draws $name as the font glyph $glyph with fill $fill', ({ name, glyph, fill, ...rest }) => {
    const w = mount(Icon, { props: { name, ...rest } })
    const span = w.find('span')
    expect(span.classes()).toEqual(['material-symbols-rounded', 'material-icon'])
    expect(span.text()).toBe(glyph)
    expect(span.element.style.getPropertyValue('--material-fill')).toBe(fill)
    expect(span.element.style.fontSize).toBe('16px')
    expect(w.find('svg').exists()).toBe(false)
  })

  // A screen reader hears the words beside an icon, not its glyph's name, unless the icon has a name of its own.
  it.each([
    { name: 'sort', ariaLabel: '', want: { role: undefined, 'aria-label': undefined, 'aria-hidden': 'true' } },
    { name: 'onedrive', ariaLabel: '', want: { role: undefined, 'aria-label': undefined, 'aria-hidden': 'true' } },
    { name: 'sort', ariaLabel: 'Sort', want: { role: 'img', 'aria-label': 'Sort', 'aria-hidden': undefined } },
    { name: 'onedrive', ariaLabel: 'OneDrive', want: { role: 'img', 'aria-label': 'OneDrive', 'aria-hidden': undefined } },
  ])('$name named "$ariaLabel" is read as $want', ({ name, ariaLabel, want }) => {
    const el = mount(Icon, { props: { name, ariaLabel } }).find('svg, span')
    expect({ role: el.attributes('role'), 'aria-label': el.attributes('aria-label'), 'aria-hidden': el.attributes('aria-hidden') }).toEqual(want)
  })

  it.each([
    { size: 14, width: '14px', sizeClass: 'icon-small' },
    { size: 16, width: '16px', sizeClass: 'icon-small' },
    { size: 20, width: '20px', sizeClass: 'icon-medium' },
    { size: 24, width: '24px', sizeClass: 'icon-medium' },
    { size: 25, width: '25px', sizeClass: 'icon-large' },
    { size: 'var(--icon-size-action)', width: 'var(--icon-size-action)', sizeClass: null },
  ])('draws a sprite name as <use> of its symbol at size $size', ({ size, width, sizeClass }) => {
    const w = mount(Icon, { props: { name: 'onedrive', size, ariaLabel: 'OneDrive' } })
    const svg = w.find('svg')
    expect(svg.classes()).toEqual(['icon', 'icon-onedrive', ...(sizeClass ? [sizeClass] : [])])
    expect(svg.attributes()).toMatchObject({ width, height: width, role: 'img', 'aria-label': 'OneDrive' })
    expect(w.find('use').attributes('href')).toBe('#icon-onedrive')
  })

  it('kind "custom" draws any name from the sprite; a text size sets the font size as given', () => {
    expect(mount(Icon, { props: { name: 'search', kind: 'custom' } }).find('use').attributes('href')).toBe('#icon-search')
    const span = mount(Icon, { props: { name: 'search', size: 'var(--icon-size-default)' } }).find('span')
    expect(span.attributes('style')).toContain('font-size: var(--icon-size-default)')
  })
})

describe('IconButton', () => {
  it('names itself and its tooltip by its one label, and passes classes, state and clicks to the button', async () => {
    let clicks = 0
    const w = mount(IconButton, {
      props: { icon: 'trash', label: 'Delete GIF', size: 16 },
      attrs: { class: 'lk-inspector-delete', 'data-action': 'delete', 'aria-pressed': 'true', onClick: () => clicks++ },
    })
    const button = w.get('button')
    expect(button.attributes()).toMatchObject({ type: 'button', title: 'Delete GIF', 'aria-label': 'Delete GIF', 'data-action': 'delete', 'aria-pressed': 'true' })
    expect(button.classes()).toEqual(['btn', 'iconbtn', 'lk-inspector-delete'])
    expect(button.get('.material-icon').text()).toBe('delete')
    expect(button.get<HTMLElement>('.material-icon').element.style.fontSize).toBe('16px')
    await button.trigger('click')
    expect(clicks).toBe(1)
    await w.setProps({ label: 'Show GIF' })
    expect([button.attributes('title'), button.attributes('aria-label')]).toEqual(['Show GIF', 'Show GIF'])
  })

  it.each([
    [{}, ['btn', 'iconbtn']],
    [{ variant: 'primary' }, ['btn', 'btn-primary', 'iconbtn']],
    [{ variant: 'danger', box: 'md' }, ['btn', 'btn-danger', 'iconbtn', 'iconbtn-md']],
    [{ variant: 'bare', box: 'md' }, []],
  ] as const)('its look follows its variant: %o', (props, classes) => {
    expect(mount(IconButton, { props: { icon: 'trash', label: 'Delete', ...props } }).get('button').classes()).toEqual(classes)
  })

  it('a tooltip of its own keeps the label as the name; an empty one leaves no tooltip; a slot draws a character', () => {
    const told = mount(IconButton, { props: { icon: 'sort', label: 'Sort tags', tooltip: 'Sort tags by name' } }).get('button')
    expect([told.attributes('aria-label'), told.attributes('title')]).toEqual(['Sort tags', 'Sort tags by name'])
    const quiet = mount(IconButton, { props: { label: 'Close' }, slots: { default: '✕' } }).get('button')
    expect([quiet.attributes('aria-label'), quiet.attributes('title'), quiet.text()]).toEqual(['Close', 'Close', '✕'])
    expect(quiet.find('.material-icon').exists()).toBe(false)
    expect(mount(IconButton, { props: { icon: 'close', label: 'Close', tooltip: '' } }).get('button').attributes('title')).toBeUndefined()
  })
})

describe('icon names', () => {
  it('lookups follow the alias table and fall back to the name', () => {
    expect(glyphNameFor('trash')).toBe('delete')
    expect(glyphNameFor('settings')).toBe('settings')
    expect(glyphNameFor('constructor')).toBe('constructor')
    expect(defaultFillFor('favorite_filled')).toBe(1)
    expect(defaultFillFor('settings')).toBeUndefined()
    expect(defaultFillFor('toString')).toBeUndefined()
    expect(isSpriteIconName('sticker_add')).toBe(true)
    expect(isSpriteIconName('sticker')).toBe(true)
    expect(isSpriteIconName('sell')).toBe(false)
  })

  it('every alias draws a glyph of the drawn set, and no sprite name is also a glyph', () => {
    const glyphs = new Set<string>(MATERIAL_GLYPH_NAMES)
    expect(Object.values(ICON_ALIASES).map((a) => a.glyph).filter((g) => !glyphs.has(g))).toEqual([])
    expect(SPRITE_ICON_NAMES.filter((n) => glyphs.has(n))).toEqual([])
  })
})

describe('IconSprite', () => {
  it('holds the eleven symbols with their view boxes, hidden from view and assistive technology', () => {
    const w = mount(IconSprite)
    const root = w.find('svg')
    expect(root.attributes('aria-hidden')).toBe('true')
    expect(root.attributes('style')).toContain('display: none')
    const symbols = Object.fromEntries(w.findAll('symbol').map((s) => [s.attributes('id'), s.attributes('viewBox')]))
    expect(symbols).toEqual({
      'icon-custom-google-drive': '0 0 207.027 207.027',
      'icon-onedrive': '0 0 24 24',
      'icon-dropbox': '0 0 20 20',
      'icon-icloud': '0 0 304.315 304.315',
      'icon-box': '0 0 512 512',
      'icon-mega': '0 0 24 24',
      'icon-pcloud': '0 0 1024 1024',
      'icon-nextcloud': '0 0 24 24',
      'icon-sticker': '0 -960 960 960',
      'icon-sticker_add': '0 -960 960 960',
      'icon-sticker_remove': '0 -960 960 960',
    })
    // Drawn in the current text colour only.
    for (const shape of w.findAll('symbol > *')) {
      for (const attr of ['fill', 'stroke']) {
        const v = shape.attributes(attr)
        if (v !== undefined) expect(['currentColor', 'none']).toContain(v)
      }
      expect(shape.element.namespaceURI).toBe('http://www.w3.org/2000/svg')
    }
  })
})
