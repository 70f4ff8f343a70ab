import { afterEach, describe, expect, it } from 'vitest'
import { TOKEN_FALLBACKS, clampWidth, inspectorBounds, readLengthToken, sidebarBounds, storedWidth } from './panelGeometry'

const tokens = { sidebarMin: 180, sidebarDefault: 220, gridMin: 320, detailsMin: 272, detailsDefault: 320 }

describe('panel bounds at the window size', () => {
  it.each([
    [1600, { min: 180, max: 400 }],
    [1200, { min: 180, max: 400 }],
    [900, { min: 180, max: 308 }],
    [800, { min: 180, max: 208 }],
    [600, { min: 180, max: 180 }],
  ])('sidebar in a window %i wide', (w, want) => expect(sidebarBounds(w, tokens)).toEqual(want))

  it.each([
    [1400, { min: 272, max: 500 }],
    [700, { min: 272, max: 380 }],
    [500, { min: 272, max: 272 }],
  ])('inspector beside a content area %i wide', (w, want) => expect(inspectorBounds(w, tokens)).toEqual(want))

  it.each([
    [100, 180],
    [250, 250],
    [900, 400],
  ])('width %i clamps to %i', (w, want) => expect(clampWidth(w, { min: 180, max: 400 })).toBe(want))
})

describe('stored widths', () => {
  const b = { min: 180, max: 400 }
  it.each([
    ['300', 300],
    ['180', 180],
    ['400', 400],
    [' 250 ', 250],
    ['1000', null], // above the maximum: the default applies
    ['179', null],
    ['250.5', null],
    ['250px', null],
    ['', null],
    [null, null],
  ])('%j → %s', (text, want) => expect(storedWidth(text, b)).toBe(want))
})

describe('length tokens', () => {
  afterEach(() => document.documentElement.removeAttribute('style'))

  it('takes pixel values and falls back when a value cannot be measured', () => {
    document.documentElement.style.setProperty('--probe-a', '240px')
    document.documentElement.style.setProperty('--probe-b', 'calc(240px + 2 * 16px)')
    expect(readLengthToken('--probe-a', 1)).toBe(240)
    // jsdom lays nothing out: the measurement gives 0 and the fallback applies.
    expect(readLengthToken('--probe-b', 272)).toBe(272)
    expect(readLengthToken('--probe-missing', TOKEN_FALLBACKS.gridMin)).toBe(320)
  })
})
