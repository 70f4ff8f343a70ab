import { describe, expect, it } from 'vitest'
import { convertFileSrc } from './asset'

const PREFIX = 'asset://localhost/'

describe('convertFileSrc', () => {
  it.each([
    ['/home/me/My GIFs/cat dance.gif', '%2Fhome%2Fme%2FMy%20GIFs%2Fcat%20dance.gif'],
    ['/gifs/#1?.gif', '%2Fgifs%2F%231%3F.gif'],
    ['/gifs/100%.gif', '%2Fgifs%2F100%25.gif'],
    ['/gifs/%2e%2e/x.gif', '%2Fgifs%2F%252e%252e%2Fx.gif'],
    ['/bilder/räksmörgås/日本.webp', '%2Fbilder%2Fr%C3%A4ksm%C3%B6rg%C3%A5s%2F%E6%97%A5%E6%9C%AC.webp'],
    ['/emoji/😀.gif', '%2Femoji%2F%F0%9F%98%80.gif'],
  ])('%s is one path component that decodes back to itself', (path, encoded) => {
    const src = convertFileSrc(path)
    expect(src).toBe(PREFIX + encoded)
    const rest = src.slice(PREFIX.length)
    expect(rest).not.toMatch(/[/?#]/)
    expect(decodeURIComponent(rest)).toBe(path)
    // The address parses with the whole path intact, nothing taken as a query or fragment.
    const url = new URL(src)
    expect(url.search + url.hash).toBe('')
    expect(decodeURIComponent(url.pathname.slice(1))).toBe(path)
  })

  it('gives a path with a lone surrogate an address instead of throwing', () => {
    expect(convertFileSrc('/a/\uD800.gif')).toBe(PREFIX + '%2Fa%2F%EF%BF%BD.gif')
  })
})
