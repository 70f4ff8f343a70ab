// The library grid and list view end to end in the real program, on a folder
// of real GIFs indexed by the back end: thumbnails through the asset scheme,
// an unindexed item with no image, a broken preview, hover play after the
// configured delay, arrows, Enter and Ctrl+C (usage counts on disk), bulk
// selection with Escape twice, and the list view's columns and preview.
// Screenshots land in build/release/e2e/ (grid-*.png).
//
//   xvfb-run -a node --test tests/e2e/grid.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { By, Key, Origin } from 'selenium-webdriver'
import { freshProfile, readLibrary, removeProfile, root, sleep, startApp, STORE } from './lib/app.mjs'
import { addFolderAsUser, clearNotices, openInspector, readyWithoutTour, resizeTo, settle } from './lib/waits.mjs'
import { gifBytes } from '../support/gif.mjs'
import { shotsInEachLook } from './lib/screenshot.mjs'

const shotsDir = resolve(root, process.env.LOOPKEEP_BUILD ?? 'build/release', 'e2e')
const ENV = { LANGUAGE: 'en_US', LANG: 'en_US.UTF-8', LC_ALL: '' }
const COUNT = 24

/** Screenshots in each look; `prepare(look)` runs after each resize. */
const shots = (app, name, prepare) => shotsInEachLook(app, shotsDir, `grid-${name}`, prepare)

const cardSel = (id) => `.lk-card[data-id="${id}"]`
const selected = (app) => app.run(`return ${STORE}.selectedGifId`)
const press = (app, ...keys) => app.driver.actions().sendKeys(...keys).perform()

/** The first visible card's thumbnails: how many, and how many loaded through the asset scheme. */
function thumbState(app) {
  return app.run(`const imgs = [...document.querySelectorAll('.lk-card .lk-thumbnail-still')];
    return { cards: document.querySelectorAll('.lk-card').length, imgs: imgs.length,
      asset: imgs.filter((i) => i.src.startsWith('asset://localhost/')).length,
      loaded: imgs.filter((i) => i.complete && i.naturalWidth > 0).length }`)
}

async function usageOnDisk(profile, id) {
  try {
    return readLibrary(profile).gifs.find((g) => g.id === id)?.usage_count ?? null
  } catch {
    return null
  }
}

describe('library grid and list', { concurrency: false }, () => {
  it('cards with previews, hover play after the delay, keyboard, bulk selection and the list view', async () => {
    const profile = freshProfile()
    const gifs = join(profile.dir, 'Reactions')
    mkdirSync(gifs, { recursive: true })
    for (let i = 0; i < COUNT; i++) {
      writeFileSync(join(gifs, `clip-${String(i).padStart(2, '0')}.gif`), gifBytes({ width: 64, height: 48, frames: 4, seed: i * 7 + 1, transparent: i % 5 === 0 }))
    }
    const answer = join(profile.dir, 'dialog-answer.json')
    const app = await startApp({ profile, env: { ...ENV, LOOPKEEP_TEST_DIALOG_ANSWER_FILE: answer } })
    try {
      await app.driver.manage().window().setRect({ width: 1200, height: 800 })
      await app.window('main')
      await readyWithoutTour(app)
      await addFolderAsUser(app, answer, gifs, COUNT)
      // The pointer rests in the window's corner: a display's own pointer may
      // sit over a card where the window opens, and that is a hover.
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform()

      // Thumbnails: every card's still comes through the asset scheme and loads.
      await app.waitFor(async () => {
        const s = await thumbState(app)
        return s.cards === COUNT && s.imgs === COUNT && s.asset === COUNT && s.loaded === COUNT
      }, 20000, 'the previews to load')
      assert.equal(await app.run(`return document.querySelectorAll('.lk-thumbnail-animated').length`), 0, 'nothing animates before a hover')

      // An unindexed item shows its placeholder and has no image; a broken preview shows its error.
      const brokenPng = join(profile.data, 'Loop Keep', 'previews', 'broken.png')
      writeFileSync(brokenPng, 'not a png')
      await app.run(`const s = ${STORE}; const base = s.gifs[0];
        s.gifs = [
          { ...base, id: 'unindexed-1', fileName: 'waiting.gif', filePath: base.filePath.replace(/[^/]+$/, 'waiting.gif'), title: '', indexed: false, previewPath: undefined, dateAdded: '2999-01-01T00:00:00Z' },
          { ...base, id: 'broken-1', fileName: 'broken.gif', filePath: arguments[0].replace(/broken\\.png$/, 'missing.gif'), previewPath: arguments[0], title: '', dateAdded: '2998-01-01T00:00:00Z' },
          ...s.gifs]`, brokenPng)
      await app.waitFor(() => app.run(`const c = document.querySelector('${cardSel('broken-1')}'); return c && c.textContent.includes('Preview unavailable')`), 10000, 'the broken preview')
      const unindexed = await app.run(`const c = document.querySelector('${cardSel('unindexed-1')}');
        return { text: c.querySelector('.lk-thumbnail').textContent.replace('🔄', '').trim(), emoji: c.querySelector('.lk-thumbnail .lk-emoji-icon').getAttribute('aria-label'),
          imgs: c.querySelectorAll('img').length, state: c.querySelector('.lk-thumbnail').dataset.state }`)
      assert.deepEqual(unindexed, { text: 'Need to be indexed', emoji: '🔄', imgs: 0, state: 'idle' })
      await app.run(`${STORE}.gifs = ${STORE}.gifs.filter((g) => g.id !== 'unindexed-1' && g.id !== 'broken-1')`)

      // Tags on a few cards for the pictures, then the three sizes.
      const ids = await app.run(`return ${STORE}.filteredGifs.map((g) => g.id)`)
      await app.run(`const s = ${STORE}; const ids = arguments[0];
        return Promise.all([
          s.updateGifTags(ids[0], ['funny', 'cats', 'reaction', 'wow', 'favorite']),
          s.updateGifTags(ids[1], ['cats']),
          s.updateGifTags(ids[2], ['dance', 'party'])])`, ids)
      for (const size of ['S', 'M', 'L']) {
        await app.driver.findElement(By.css(`.lk-grid-size[data-size="${size}"]`)).click()
        await app.waitFor(() => app.run(`return document.querySelector('.lk-grid').dataset.gridSize === '${size}'`), 30000, `size ${size}`)
        await shots(app, `size-${size}`)
      }
      await app.driver.findElement(By.css('.lk-grid-size[data-size="M"]')).click()
      // The cards glide to their places at the new size: the pointer is placed once they rest, or it may
      // land on a card passing by and leave it again.
      await app.waitFor(
        () =>
          app.run(`const r = document.querySelector('${cardSel(ids[5])}').getBoundingClientRect(); const at = r.left + ',' + r.top;
            const still = window.__cardAt === at; window.__cardAt = at;
            return still && document.querySelector('.lk-grid').dataset.gridSize === 'M' && !document.getAnimations().some((a) => a instanceof CSSTransition)`),
        30000,
        'the cards to rest at size M',
      )
      const tagLine = await app.run(`return [...document.querySelectorAll('${cardSel(ids[0])} .lk-card-tag')].map((e) => e.textContent.trim())`)
      assert.deepEqual(tagLine, ['funny', 'cats', 'reaction', '+1'])

      // Hover play waits for the configured delay, then shows the animation.
      await app.run(`${STORE}.appSettings = { ...${STORE}.appSettings, gif_hover_delay_ms: 700 }`)
      const target = ids[5]
      await app.run(`const t = document.querySelector('${cardSel(target)} .lk-thumbnail'); window.__hover = {};
        t.addEventListener('mouseenter', () => (window.__hover.enter = performance.now()), { once: true });
        new MutationObserver(() => { if (t.classList.contains('is-playing') && !window.__hover.play) window.__hover.play = performance.now() })
          .observe(t, { attributes: true, attributeFilter: ['class'] })`)
      await app.driver.actions().move({ origin: await app.driver.findElement(By.css(`${cardSel(target)} .lk-thumbnail`)) }).perform()
      // Time for a play that ignores the delay to show; the recorded start below is the exact check.
      await sleep(250)
      const early = await app.run(`return { playing: document.querySelector('${cardSel(target)} .lk-thumbnail').classList.contains('is-playing'), since: performance.now() - window.__hover.enter }`)
      assert.ok(!early.playing || early.since >= 690, `playing only after the delay: ${JSON.stringify(early)}`)
      const hover = await app.waitFor(() => app.run('return window.__hover.play ? window.__hover : null'), 10000, 'the animation to start')
      assert.ok(hover.play - hover.enter >= 690, `played ${Math.round(hover.play - hover.enter)} ms after the pointer came`)
      const animated = await app.run(`return [...document.querySelectorAll('.lk-thumbnail-animated')].filter((i) => i.offsetParent !== null).map((i) => i.src)`)
      assert.equal(animated.length, 1)
      assert.match(animated[0], /^asset:\/\/localhost\/.*clip-\d\d\.gif$/)
      await shots(app, 'hover', async () => {
        await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform()
        await app.run(`document.querySelector('${cardSel(target)}').scrollIntoView({ block: 'center' })`)
        await app.driver.actions().move({ origin: await app.driver.findElement(By.css(`${cardSel(target)} .lk-thumbnail`)) }).perform()
        await app.waitFor(() => app.run(`return document.querySelector('${cardSel(target)} .lk-thumbnail').classList.contains('is-playing')`), 30000, 'the hover animation')
      })
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform()
      await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-thumbnail.is-playing').length === 0`), 30000, 'the animation to stop')

      // A click on a card selects it and leaves the collapsed inspector collapsed; its toggle opens it.
      await app.driver.findElement(By.css(cardSel(ids[3]))).click()
      await app.waitFor(async () => (await selected(app)) === ids[3], 30000, 'the clicked card selected')
      assert.deepEqual(
        await app.run(`return { collapsed: !!document.querySelector('.inspector-panel.is-collapsed'), shown: !!document.querySelector('.lk-inspector') }`),
        { collapsed: true, shown: false },
      )
      await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform()
      await openInspector(app)

      // Arrows move by one and by the real column count, clamped; Enter and Ctrl+C copy.
      await app.run(`document.activeElement && document.activeElement.blur(); ${STORE}.selectGif(null)`)
      await press(app, Key.ARROW_LEFT)
      assert.equal(await selected(app), ids[0])
      await press(app, Key.ARROW_RIGHT)
      assert.equal(await selected(app), ids[1])
      // The open inspector follows the selection and narrows the grid: count its columns once it has settled.
      await app.waitFor(() => app.run(`return document.querySelector('.lk-inspector')?.dataset.itemId === '${ids[1]}'`), 30000, 'the inspector')
      await settle(app.driver)
      const columns = Number(await app.run(`return document.querySelector('.lk-grid').dataset.columns`))
      assert.ok(columns >= 2, `${columns} columns`)
      await press(app, Key.ARROW_DOWN)
      assert.equal(await selected(app), ids[1 + columns])
      await press(app, Key.ARROW_UP, Key.ARROW_UP)
      assert.equal(await selected(app), ids[0])
      // Keys in quick succession: the inspector comes to the item the walk rests on.
      await app.waitFor(() => app.run(`return document.querySelector('.lk-inspector')?.dataset.itemId === '${ids[0]}'`), 30000, 'the inspector on the item the keys rest on')
      const copied = ids[0]
      await press(app, Key.ENTER)
      await app.waitFor(async () => (await usageOnDisk(profile, copied)) === 1, 15000, 'usage 1 on disk after Enter')
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform()
      await app.waitFor(async () => (await usageOnDisk(profile, copied)) === 2, 15000, 'usage 2 on disk after Ctrl+C')

      // Bulk mode: two cards selected, Escape empties, a second Escape leaves.
      await app.driver.findElement(By.css('[data-testid="grid-bulk-toggle"]')).click()
      await app.driver.findElement(By.css(cardSel(ids[1]))).click()
      await app.driver.findElement(By.css(cardSel(ids[2]))).click()
      assert.equal((await app.driver.findElement(By.css('.lk-bulk-count')).getText()).trim(), '2 selected')
      await shots(app, 'bulk')
      // In a small window the bar wraps onto more lines; the last row still scrolls clear of it.
      await resizeTo(app, 800, 600)
      await app.waitFor(
        () =>
          app.run(`const g = document.querySelector('[data-testid="grid-scroll"]'); g.scrollTop = g.scrollHeight
            const card = document.querySelector('${cardSel(ids[ids.length - 1])}')
            const bar = document.querySelector('[data-testid="bulk-bar"]').getBoundingClientRect()
            // The last card at rest in its new place (cards glide there after the resize), in view and above the bar.
            if (window.innerWidth > 800 || !card || card.getAnimations().length > 0) return false
            const last = card.getBoundingClientRect()
            return last.bottom > g.getBoundingClientRect().top && last.bottom <= bar.top`),
        30000,
        'the last row clear of the bulk bar',
      )
      await resizeTo(app, 1200, 800)
      await app.run(`document.querySelector('[data-testid="grid-scroll"]').scrollTop = 0`)
      await app.run('document.activeElement && document.activeElement.blur()')
      await press(app, Key.ESCAPE)
      assert.equal(await app.run(`return !!document.querySelector('[data-testid="bulk-bar"]')`), false)
      assert.equal((await app.driver.findElement(By.css('[data-testid="grid-bulk-toggle"] .lk-btn-label')).getText()).trim(), 'Done')
      await press(app, Key.ESCAPE)
      assert.equal((await app.driver.findElement(By.css('[data-testid="grid-bulk-toggle"] .lk-btn-label')).getText()).trim(), 'Select')

      // The tag quick menu from a card's more menu.
      await app.driver.actions().contextClick(await app.driver.findElement(By.css(cardSel(ids[1])))).perform()
      await app.driver.findElement(By.xpath(`//*[@data-testid="item-more-menu"]//button[contains(., "Edit tags")]`)).click()
      await app.waitFor(() => app.run(`return document.activeElement === document.querySelector('[data-testid="tag-quick-input"]')`), 30000, 'the tag field focused')
      await shots(app, 'tag-menu')
      await app.driver.findElement(By.css('[data-testid="tag-quick-input"]')).sendKeys('Favorite', Key.ENTER)
      assert.equal(await app.run(`return document.querySelector('[data-testid="tag-quick-input"]').value`), '')
      await app.driver.findElement(By.css('[data-testid="tag-quick-input"]')).sendKeys('  Sleepy ', Key.ENTER)
      await app.waitFor(() => app.run(`return ${STORE}.gifs.find((g) => g.id === arguments[0]).tags.join(',') === 'cats,sleepy'`, ids[1]), 10000, 'the new tag')
      await press(app, Key.ESCAPE)
      // Each tag change says "Tags updated"; those notifications would cover the list's header buttons.
      await clearNotices(app)

      // The list view: columns, the column menu and the preview popover.
      await app.run(`${STORE}.viewMode = 'list'`)
      await app.waitFor(() => app.run(`return document.querySelectorAll('.lk-list-body .lk-list-row').length >= 10`), 10000, 'the list rows')
      const heads = await app.run(`return [...document.querySelectorAll('.lk-list-row.is-head [data-column]')].map((e) => e.textContent.trim())`)
      assert.equal(heads.length, 14)
      // Each click flips the direction once it has rendered; click until it reads descending.
      const usageSort = () => app.run(`return document.querySelector('[data-column="usage"].is-headcell').getAttribute('aria-sort')`)
      // Usage is the last column: scrolled to the end it stands clear of the sticky actions cell,
      // once the panels have settled (a closing one widens the list and moves its columns).
      await settle(app.driver)
      await app.run(`const s = document.querySelector('[data-testid="list-scroll"]'); s.scrollLeft = s.scrollWidth`)
      for (let i = 0; i < 4; i++) {
        const sort = await usageSort()
        if (sort === 'descending') break
        await app.driver.findElement(By.css('[data-column="usage"].is-headcell')).click()
        await app.waitFor(async () => (await usageSort()) !== sort, 30000, 'the sort to change')
        await settle(app.driver)
      }
      await app.waitFor(() => app.run(`return document.querySelector('.lk-list-body .lk-list-row').dataset.id === arguments[0]`, copied), 30000, 'the most used row first')
      assert.equal(await app.run(`return document.querySelector('.lk-list-body .lk-list-row').dataset.id`), copied, 'most used first')
      await shots(app, 'list-columns', async () => {
        await app.run(`document.querySelector('[data-testid="column-menu"]') && document.querySelector('.lk-menu-backdrop').click()`)
        await app.driver.findElement(By.css('[data-testid="list-columns"]')).click()
      })
      await app.run(`document.querySelector('.lk-menu-backdrop').click()`)
      await shots(app, 'list-popover', async () => {
        await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform()
        await app.run(`const s = document.querySelector('[data-testid="list-scroll"]'); s.scrollLeft = 0; s.scrollTop = 0`)
        await settle(app.driver)
        await app.driver.actions().move({ origin: await app.driver.findElement(By.css(`.lk-list-row[data-id="${ids[2]}"] .lk-list-preview`)) }).perform()
        await app.waitFor(() => app.run(`return !!document.querySelector('[data-testid="list-popover"] .lk-thumbnail.is-loaded')`), 30000, 'the popover')
      })
      const box = await app.run(`const r = document.querySelector('[data-testid="list-popover"]').getBoundingClientRect(); return { r: r.right, b: r.bottom, w: innerWidth, h: innerHeight }`)
      assert.ok(box.r <= box.w && box.b <= box.h, `the popover stays inside: ${JSON.stringify(box)}`)
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
