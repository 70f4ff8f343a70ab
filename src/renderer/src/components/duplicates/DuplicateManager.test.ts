import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { DuplicateRules, GifItem } from '@/api'
import type { ShellGlobal } from '@/api/bridge'
import { trackEvent } from '@/analytics'
import { i18n } from '@/i18n'
import { NOTIFICATIONS_KEY, type NotificationService, createNotificationService } from '@/notifications/service'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, folderRecord, gifRecord, settle, uuidOf } from '@/testing/fakeBackend'
import DuplicateManager from './DuplicateManager.vue'

vi.mock('@/analytics', async (original) => ({ ...(await original<typeof import('@/analytics')>()), trackEvent: vi.fn() }))

enableAutoUnmount(afterEach)

let be: FakeBackend
let notes: NotificationService

const OFF: DuplicateRules = {
  similar_file_name: false,
  same_frames: false,
  same_fps: false,
  same_dimensions: false,
  same_length: false,
  same_file_size: false,
  same_file_type: false,
}

const pair = [gifRecord(1, { file_size: 2048 }), gifRecord(2, { file_size: 2048 })]
const quad = [3, 4, 5, 6].map((n) => gifRecord(n, { file_size: 4096 }))

function groupOf(records: GifItem[]) {
  return { id: records.map((r) => r.id).join(':'), items: records }
}

async function mountManager(opts: { rules?: DuplicateRules; groups?: GifItem[][]; library?: GifItem[]; folders?: number[] } = {}) {
  setActivePinia(createPinia())
  const shell: ShellGlobal = { label: 'main', testFlags: {}, invoke: async () => 'null', on: () => {}, off: () => {} }
  window.__LOOP_KEEP__ = shell
  const groups = (opts.groups ?? [pair]).map(groupOf)
  be = fakeBackend({
    load_snapshot: () => ({
      version: 'V2',
      indexed_folders: (opts.folders ?? [1]).map((n) => folderRecord(n)),
      gifs: opts.library ?? [...pair, ...quad],
      tag_colors: {},
    }),
    save_snapshot: () => null,
    get_app_settings: () => (opts.rules ? { duplicate_rules: opts.rules } : {}),
    get_external_provider_status: () => [],
    update_app_settings: () => null,
    find_duplicate_group_ids: () => groups.map((g) => g.id),
    reveal_in_folder: () => null,
  })
  configureGifStoreServices({ track: () => {}, report: () => {}, notify: () => undefined })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const store = useGifStore()
  await store.loadSnapshot()
  be.calls.splice(0)
  notes = createNotificationService()
  const w = mount(DuplicateManager, {
    props: { show: true, embedded: true },
    global: { plugins: [i18n], provide: { [NOTIFICATIONS_KEY as symbol]: notes } },
    attachTo: document.body,
  })
  await settle()
  return { w, store }
}

beforeEach(() => vi.mocked(trackEvent).mockClear())
afterEach(() => {
  be?.restore()
  delete window.__LOOP_KEEP__
  configureGifStoreServices()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const body = () => document.body
const q = (sel: string) => body().querySelector<HTMLElement>(sel)
const qa = (sel: string) => [...body().querySelectorAll<HTMLElement>(sel)]
const text = (sel: string) => q(sel)?.textContent?.replace(/\s+/g, ' ').trim()
const boxes = () => qa('[data-testid="duplicates-select"]') as HTMLInputElement[]
async function click(sel: string | HTMLElement) {
  ;(typeof sel === 'string' ? q(sel)! : sel).click()
  await settle()
}
async function tick(box: HTMLInputElement) {
  box.checked = !box.checked
  box.dispatchEvent(new Event('change'))
  await settle()
}
const escape = async () => {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
  await settle()
}

describe('DuplicateManager', () => {
  it('on opening saves the rules, then finds, and shows the groups with the footer figures', async () => {
    await mountManager()
    expect(be.names()).toEqual(['update_app_settings', 'find_duplicate_group_ids'])
    expect(be.callsOf('find_duplicate_group_ids')[0].args.rules).toMatchObject({ same_frames: true, similar_file_name: false })
    expect(qa('[data-group-id]')).toHaveLength(1)
    expect(text('.lk-duplicates-group-head')).toContain('Group 1')
    expect(text('.lk-duplicates-group-head')).toContain('2 files · 4 kB')
    expect(text('[data-testid="duplicates-stat-groups"]')).toBe('1')
    expect(text('[data-testid="duplicates-stat-files"]')).toBe('2')
    expect(text('[data-testid="duplicates-stat-size"]')).toBe('4 kB')
    // The file's path is shown from its library folder.
    expect(qa('[data-testid="duplicates-path"]').map((e) => e.textContent)).toEqual(['lib/clip1.gif', 'lib/clip2.gif'])
    expect(vi.mocked(trackEvent)).toHaveBeenCalledWith('duplicate_scan_completed', {
      group_count: 1,
      file_count: 2,
      potential_bytes: 4096,
      enabled_rule_count: 5,
    })
  })

  it('with every rule off: no search, the ready state, the warning and a disabled find button', async () => {
    await mountManager({ rules: OFF })
    expect(be.names()).toEqual([])
    expect(q('[data-testid="duplicates-results"]')!.dataset.state).toBe('ready')
    await click('[data-testid="duplicates-rules-button"]')
    expect(text('[data-testid="duplicates-rule-warning"]')).toBe('Enable at least one matching rule.')
    expect((q('[data-testid="duplicates-find"]') as HTMLButtonElement).disabled).toBe(true)
    // Turning one rule on enables the search; the saved rules carry it.
    const box = q('[data-rule="same_file_size"] input') as HTMLInputElement
    await tick(box)
    await click('[data-testid="duplicates-find"]')
    expect(be.callsOf('update_app_settings')[0].args.settings).toMatchObject({ duplicate_rules: { ...OFF, same_file_size: true } })
    expect(be.callsOf('find_duplicate_group_ids')[0].args.rules).toEqual({ ...OFF, same_file_size: true })
    expect(q('[data-testid="duplicates-rules"]')).toBeNull()
  })

  it('a failed search shows the error state with its text', async () => {
    const { w } = await mountManager()
    be.on('find_duplicate_group_ids', () => Promise.reject('disk on fire'))
    await w.setProps({ show: false })
    await w.setProps({ show: true })
    await settle()
    expect(q('[data-testid="duplicates-results"]')!.dataset.state).toBe('error')
    expect(text('[data-testid="duplicates-error"]')).toBe('disk on fire')
  })

  it('never lets a whole group be selected', async () => {
    await mountManager()
    const [first, second] = boxes()
    expect(second.disabled).toBe(false)
    await tick(first)
    expect(boxes()[1].disabled).toBe(true)
    expect(boxes()[1].closest('.lk-choice-box')!.getAttribute('title')).toBe('Keep one file in each group and select the others to move them to Trash.')
    // Ticking it anyway changes nothing.
    await tick(boxes()[1])
    expect(text('[data-testid="duplicates-selected"]')).toBe('1 selected · 2 kB')
    await tick(boxes()[0])
    expect(boxes().every((b) => !b.disabled)).toBe(true)
  })

  it('deletes through one command after the confirmation, drops a two-file group and reports success', async () => {
    const { store } = await mountManager()
    await tick(boxes()[0])
    await click('[data-testid="duplicates-delete"]')
    // One file is told as one GIF, never "1 files".
    expect(text('[data-testid="duplicates-confirm"] .lk-dialog-title')).toBe('Delete GIF')
    expect(text('[data-testid="duplicates-confirm"] .lk-dialog-text')).toBe('Move this GIF to Trash? This action can be undone from the Trash.')
    be.calls.splice(0)
    be.on('delete_duplicate_gifs', (a) => ({ deleted_ids: a.ids, failures: [] }))
    await click('[data-testid="duplicates-confirm-accept"]')
    expect(be.names()).toEqual(['delete_duplicate_gifs'])
    expect(be.calls[0].args).toEqual({ ids: [uuidOf(1)] })
    expect(store.gifs.some((g) => g.id === uuidOf(1))).toBe(false)
    expect(qa('[data-group-id]')).toHaveLength(0)
    expect(text('[data-testid="duplicates-message"]')).toBe('Moved to Trash')
    expect(text('[data-testid="duplicates-selected"]')).toBe('0 selected · 0 kB')
  })

  it('a reply with one failure out of three keeps the failed file and shows the partial message', async () => {
    await mountManager({ groups: [quad] })
    for (const i of [0, 1, 2]) await tick(boxes()[i])
    be.on('delete_duplicate_gifs', (a) => {
      const ids = a.ids as string[]
      return { deleted_ids: ids.slice(0, 2), failures: [{ id: ids[2], error: 'Failed to move file to trash: Error trashing file /lib/clip5.gif: Permission denied' }] }
    })
    await click('[data-testid="duplicates-delete"]')
    await click('[data-testid="duplicates-confirm-accept"]')
    expect(text('[data-testid="duplicates-message"]')).toBe('Deleted 2 files; 1 could not be moved to Trash.')
    expect(qa('[data-item-id]').map((e) => e.dataset.itemId)).toEqual([uuidOf(5), uuidOf(6)])
    // The file that stayed says why, in the user's words.
    expect(qa('[data-testid="duplicates-trash-failure"]').map((e) => [e.closest<HTMLElement>('[data-item-id]')!.dataset.itemId, e.textContent?.trim()])).toEqual([
      [uuidOf(5), 'Not moved to the Trash: Loop Keep is not allowed to move it.'],
    ])
    expect(text('[data-testid="duplicates-selected"]')).toBe('1 selected · 4 kB')
    expect(vi.mocked(trackEvent)).toHaveBeenCalledWith('duplicate_delete_completed', {
      requested_count: 3,
      deleted_count: 2,
      failed_count: 1,
      success: false,
    })
  })

  it('disables the delete button while deleting and shows the deleting text', async () => {
    await mountManager()
    await tick(boxes()[0])
    const held = deferred<unknown>()
    be.on('delete_duplicate_gifs', () => held.promise)
    await click('[data-testid="duplicates-delete"]')
    await click('[data-testid="duplicates-confirm-accept"]')
    const button = q('[data-testid="duplicates-delete"]') as HTMLButtonElement
    expect(button.disabled).toBe(true)
    expect(button.textContent?.trim()).toBe('Deleting…')
    held.resolve({ deleted_ids: [uuidOf(1)], failures: [] })
    await settle()
    expect(q('[data-testid="duplicates-delete"]')!.textContent?.trim()).toBe('Delete selected')
  })

  it('Escape closes the confirmation first, then the preview, then a popover', async () => {
    await mountManager()
    await click('[data-testid="duplicates-sort-button"]')
    await click(qa('[data-testid="duplicates-preview"]')[0])
    expect(text('[data-testid="duplicates-preview-dialog"] .lk-dialog-title')).toBe('clip1.gif')
    await tick(boxes()[0])
    await click('[data-testid="duplicates-delete"]')
    expect(q('[data-testid="duplicates-confirm"]')).not.toBeNull()
    await escape()
    expect(q('[data-testid="duplicates-confirm"]')).toBeNull()
    expect(q('[data-testid="duplicates-preview-dialog"]')).not.toBeNull()
    expect(q('[data-testid="duplicates-sort"]')).not.toBeNull()
    await escape()
    expect(q('[data-testid="duplicates-preview-dialog"]')).toBeNull()
    expect(q('[data-testid="duplicates-sort"]')).not.toBeNull()
    await escape()
    expect(q('[data-testid="duplicates-sort"]')).toBeNull()
  })

  it('sorting by count ascending and back, the chosen key carrying the check mark', async () => {
    await mountManager({ groups: [quad, pair] })
    const order = () => qa('[data-group-id]').map((e) => e.querySelectorAll('[data-item-id]').length)
    expect(order()).toEqual([4, 2])
    await click('[data-testid="duplicates-sort-button"]')
    await click('[data-sort="direction"]')
    expect(order()).toEqual([2, 4])
    expect(text('[data-sort="direction"]')).toBe('arrow_upward Sort ascending')
    await click('[data-sort="count"]')
    expect(q('[data-testid="duplicates-sort"]')).toBeNull()
    await click('[data-testid="duplicates-sort-button"]')
    expect(q('[data-sort="count"]')!.getAttribute('aria-checked')).toBe('true')
  })

  it('leaving and coming back starts afresh: no selection, no message, a new search', async () => {
    const { w } = await mountManager()
    await tick(boxes()[0])
    await click('[data-testid="duplicates-delete"]')
    await w.setProps({ show: false })
    expect(q('[data-testid="duplicates-confirm"]')).toBeNull()
    be.calls.splice(0)
    await w.setProps({ show: true })
    await settle()
    expect(be.names()).toEqual(['update_app_settings', 'find_duplicate_group_ids'])
    expect(boxes().map((b) => b.checked)).toEqual([false, false])
    expect(text('[data-testid="duplicates-selected"]')).toBe('0 selected · 0 kB')
  })

  it('a failed deletion shows the error in place of the groups, which come back with the next search', async () => {
    await mountManager()
    await tick(boxes()[0])
    be.on('delete_duplicate_gifs', () => Promise.reject('Failed to save library'))
    await click('[data-testid="duplicates-delete"]')
    await click('[data-testid="duplicates-confirm-accept"]')
    expect(q('[data-testid="duplicates-results"]')!.dataset.state).toBe('error')
    expect(text('[data-testid="duplicates-error"]')).toBe('Failed to save library')
    await click('[data-testid="duplicates-rules-button"]')
    await click('[data-testid="duplicates-find"]')
    expect(qa('[data-group-id]')).toHaveLength(1)
  })

  it('a failed reveal is told as the inspector tells it, with the reason; the groups stay', async () => {
    await mountManager()
    be.on('reveal_in_folder', () => Promise.reject('Failed to open in the file manager: no application opens folders'))
    await click(qa('[data-testid="duplicates-reveal"]')[0])
    expect(notes.notifications.map((n) => [n.type, n.title, n.message, n.duration])).toEqual([
      ['error', 'Could not show file in folder', 'Failed to open in the file manager: no application opens folders', 5000],
    ])
    expect(text('[data-testid="duplicates-message"]')).toBeUndefined()
    expect(qa('[data-group-id]')).toHaveLength(1)
    expect(vi.mocked(trackEvent)).toHaveBeenCalledWith('duplicate_file_revealed', { success: false })
  })

  it('follows the library: a folder removed while its duplicates are shown takes its files out at once, then the library is compared again', async () => {
    const elsewhere = quad.map((r) => ({ ...r, file_path: `/lib2/${r.file_name}` }))
    const { store } = await mountManager({ library: [...pair, ...elsewhere], folders: [1, 2], groups: [pair, elsewhere] })
    const shownFiles = () => qa('[data-item-id]').map((e) => e.dataset.itemId)
    expect(shownFiles()).toHaveLength(6)
    await tick(boxes()[2])
    const held = deferred<unknown>()
    be.on('find_duplicate_group_ids', () => held.promise)
    store.removeFolder(uuidOf(1002))
    await settle()
    // No group keeps a removed folder's files, nor the selection one of them.
    expect(shownFiles()).toEqual([uuidOf(1), uuidOf(2)])
    expect(text('[data-testid="duplicates-selected"]')).toBe('0 selected · 0 kB')
    expect(text('[data-testid="duplicates-stat-files"]')).toBe('2')
    expect(be.names()).toContain('find_duplicate_group_ids')
    // The new comparison has the last word, and shows no busy state meanwhile.
    expect(q('[data-testid="duplicates-results"]')!.dataset.state).not.toBe('finding')
    held.resolve([])
    await settle()
    expect(shownFiles()).toEqual([])
  })
})
