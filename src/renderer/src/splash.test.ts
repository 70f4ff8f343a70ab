// The splash page's own language script, run on the page's markup.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { JSDOM } from 'jsdom'
import { describe, expect, it, vi } from 'vitest'

const html = readFileSync(resolve(__dirname, '../splashscreen.html'), 'utf8')
const sv = JSON.parse(readFileSync(resolve(__dirname, 'i18n/locales/sv.json'), 'utf8'))

async function load(language: string, fetchImpl: (url: string) => Promise<unknown>) {
  const fetch = vi.fn(fetchImpl)
  // The shell's page script: the page holds its window's first showing on its texts.
  const holds: Promise<unknown>[] = []
  let heldTexts: string | undefined
  const dom = new JSDOM(html, {
    url: 'loopkeep://localhost/splashscreen.html',
    runScripts: 'dangerously',
    beforeParse(window: Window) {
      Object.defineProperty(window.navigator, 'language', { value: language })
      ;(window as unknown as { fetch: unknown }).fetch = fetch
      ;(window as unknown as { __LOOP_KEEP__: unknown }).__LOOP_KEEP__ = {
        holdFirstShow: (p: Promise<unknown>) =>
          holds.push(p.then(() => (heldTexts = window.document.querySelector('[data-i18n="html.splashSubtitle"]')?.textContent ?? ''))),
      }
    },
  })
  await new Promise((r) => setTimeout(r, 20))
  await Promise.all(holds)
  const doc = dom.window.document
  return {
    fetch,
    holds: holds.length,
    heldTexts,
    lang: doc.documentElement.lang,
    title: doc.title,
    name: doc.querySelector('[data-i18n="common.appName"]')?.textContent,
    alt: doc.querySelector('[data-i18n-alt="common.appName"]')?.getAttribute('alt'),
    loading: doc.querySelector('[data-i18n-aria="common.loading"]')?.getAttribute('aria-label'),
    subtitle: doc.querySelector('[data-i18n="html.splashSubtitle"]')?.textContent,
  }
}

const ok = (body: unknown) => async () => ({ ok: true, json: async () => body })
const english = {
  lang: 'en',
  title: 'Loop Keep - Loading',
  name: 'Loop Keep',
  alt: 'Loop Keep',
  loading: 'Loading',
  subtitle: 'Preparing your library...',
}

describe('splash page texts', () => {
  it('takes Swedish from its catalog for sv-SE', async () => {
    const r = await load('sv-SE', ok(sv))
    expect(r.fetch).toHaveBeenCalledWith('./src/renderer/src/i18n/locales/sv.json')
    expect(r).toMatchObject({
      lang: 'sv',
      title: 'Loop Keep - Laddar',
      loading: 'Laddar…',
      subtitle: 'Förbereder ditt bibliotek...',
    })
    // Its window shows once the texts are in: the hold settled with them written.
    expect(r.holds).toBe(1)
    expect(r.heldTexts).toBe('Förbereder ditt bibliotek...')
  })

  it.each([
    ['en-US asks for nothing', 'en-US', ok({}), 0, 'en'],
    ['fr-FR is not a splash language', 'fr-FR', ok({}), 0, 'en'],
    ['an empty language', '', ok({}), 0, 'en'],
    ['a failed request', 'de_AT', async () => ({ ok: false, json: async () => ({}) }), 1, 'de'],
    ['a body that is not JSON', 'es', async () => ({ ok: true, json: async () => Promise.reject(new Error('x')) }), 1, 'es'],
  ])('keeps the built-in English texts: %s', async (_, language, fetchImpl, requests, lang) => {
    const r = await load(language, fetchImpl)
    expect(r.fetch).toHaveBeenCalledTimes(requests)
    expect(r).toMatchObject({ ...english, lang })
  })

  it('falls back per key when the catalog lacks one', async () => {
    const r = await load('de-DE', ok({ html: { splashTitle: 'Loop Keep - Laden' }, common: { loading: 42 } }))
    expect(r).toMatchObject({ lang: 'de', title: 'Loop Keep - Laden', loading: 'Loading', subtitle: 'Preparing your library...' })
  })
})
