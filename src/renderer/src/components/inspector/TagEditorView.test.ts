import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { type DOMWrapper, enableAutoUnmount, flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { resetEmojiSprite } from '@/emoji/sprite'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { type FakeBackend, fakeBackend, gifRecord, settle } from '@/testing/fakeBackend'
import SimpleEmojiPickerMenu from '@/components/emoji/SimpleEmojiPickerMenu.vue'
import TagEditorView from './TagEditorView.vue'
import { i18n } from '@/i18n'

enableAutoUnmount(afterEach)

let be: FakeBackend

beforeEach(async () => {
  resetEmojiSprite()
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
  setActivePinia(createPinia())
  configureGifStoreServices({ report: () => {}, track: () => {}, notify: () => undefined })
  be = fakeBackend({
    load_snapshot: () => ({ version: 'V2', indexed_folders: [], gifs: [gifRecord(1, { tags: ['party'] })], tag_colors: { cat: 'emoji:🐱:color:#f80' } }),
    save_snapshot: () => null,
    get_app_settings: () => ({}),
    get_external_provider_status: () => [],
  })
  await useGifStore().loadSnapshot()
})
afterEach(() => {
  be.restore()
  configureGifStoreServices()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function editor(props: { tags: string[]; allTags?: string[]; disabled?: boolean }) {
  return mount(TagEditorView, { global: { plugins: [i18n] }, props, attachTo: document.body })
}

const listed = (w: VueWrapper) => w.findAll('.lk-tag-text').map((t) => t.text())
const updates = (w: VueWrapper) => (w.emitted('update') ?? []).map((e) => e[0])

async function type(field: Omit<DOMWrapper<HTMLInputElement>, 'exists'>, text: string, key = 'Enter') {
  await field.setValue(text)
  await field.trigger('keydown', { key })
}

describe('TagEditorView', () => {
  it('lists ten of twelve tags with "All tags... (2 more)", then all of them and "Show less"', async () => {
    const tags = Array.from({ length: 12 }, (_, i) => `tag${i + 1}`)
    const w = editor({ tags })
    expect(listed(w)).toEqual(tags.slice(0, 10))
    const toggle = w.get('.lk-tag-toggle')
    expect(toggle.text()).toBe('All tags... (2 more)')
    expect(toggle.attributes('title')).toBe('Show all tags')
    await toggle.trigger('click')
    expect(listed(w)).toEqual(tags)
    expect(w.get('.lk-tag-toggle').text()).toBe('Show less')
    expect(w.get('.lk-tag-toggle').attributes('title')).toBe('Show less tags')
    await w.get('.lk-tag-toggle').trigger('click')
    expect(listed(w)).toHaveLength(10)
    // Ten tags need no toggle.
    expect(editor({ tags: tags.slice(0, 10) }).find('.lk-tag-toggle').exists()).toBe(false)
  })

  it('each tag shows its decoration emoji (stored, else the default of its name) and a remove button', async () => {
    const w = editor({ tags: ['cat', 'party', 'memes'] })
    expect(w.findAll('.lk-tag-emoji [role="img"]').map((e) => e.attributes('aria-label'))).toEqual(['🐱', '🥳', '🆕'])
    expect(w.get('.lk-tag-emoji').attributes('title')).toBe('Right-click to change emoji')
    const remove = w.findAll('.lk-tag-remove')
    expect(remove.map((b) => [b.text(), b.attributes('title')])).toEqual([
      ['✕', 'Remove tag'],
      ['✕', 'Remove tag'],
      ['✕', 'Remove tag'],
    ])
    await remove[1].trigger('click')
    expect(updates(w)).toEqual([['cat', 'memes']])
  })

  it('adds a typed tag trimmed and lower-cased on Enter or "+", clears the field and keeps the focus', async () => {
    const w = editor({ tags: ['cats'] })
    const field = w.get<HTMLInputElement>('.lk-tag-input')
    const plus = w.get('.lk-tag-add-button')
    expect(field.attributes('placeholder')).toBe('Add a new tag...')
    expect(plus.attributes('title')).toBe('Add tag')
    expect(plus.attributes('disabled')).toBeDefined()
    field.element.focus()
    await type(field, '  Funny Dogs ')
    expect(updates(w)).toEqual([['cats', 'funny dogs']])
    expect(field.element.value).toBe('')
    await flushPromises()
    expect(document.activeElement).toBe(field.element)
    await field.setValue('wave')
    expect(plus.attributes('disabled')).toBeUndefined()
    await plus.trigger('click')
    expect(updates(w)).toEqual([['cats', 'funny dogs'], ['cats', 'wave']])
  })

  it.each([
    ['a tag already listed, in another case and with a blank', 'Cats '],
    ['a special tag', 'Favorite'],
  ])('%s adds nothing and clears the field', async (_what, text) => {
    const w = editor({ tags: ['cats'] })
    const field = w.get<HTMLInputElement>('.lk-tag-input')
    await type(field, text)
    expect(updates(w)).toEqual([])
    expect(field.element.value).toBe('')
  })

  it('Enter on a blank field does nothing; Escape clears the field', async () => {
    const w = editor({ tags: [] })
    const field = w.get<HTMLInputElement>('.lk-tag-input')
    await type(field, '   ')
    expect(field.element.value).toBe('   ')
    await type(field, 'draft', 'Escape')
    expect(field.element.value).toBe('')
    expect(updates(w)).toEqual([])
  })

  it('"Quick add:" offers at most five unlisted, non-special library tags; a click adds one', async () => {
    const w = editor({ tags: ['b'], allTags: ['a', 'b', 'hidden', 'c', 'd', 'e', 'f', 'g'] })
    expect(w.get('.lk-quick-add-label').text()).toBe('Quick add:')
    expect(w.findAll('.lk-quick-tag').map((t) => t.text())).toEqual(['a', 'c', 'd', 'e', 'f'].map((t) => `${emojiText(w, t)}${t}`))
    await w.get('.lk-quick-tag[data-tag="d"]').trigger('click')
    expect(updates(w)).toEqual([['b', 'd']])
    expect(editor({ tags: ['a'], allTags: ['a'] }).find('.lk-quick-add').exists()).toBe(false)
  })

  it('while disabled, the field, the buttons and the quick-add tags do nothing', async () => {
    const w = editor({ tags: ['cats'], allTags: ['dogs'], disabled: true })
    const field = w.get<HTMLInputElement>('.lk-tag-input')
    expect(field.attributes('disabled')).toBeDefined()
    await type(field, 'new')
    await w.get('.lk-tag-remove').trigger('click')
    await w.get('.lk-quick-tag').trigger('click')
    await w.get('.lk-tag-add-button').trigger('click')
    expect(updates(w)).toEqual([])
  })

  it('right-clicking a tag’s emoji opens the picker at the pointer with its decoration marked; a choice is stored and saved', async () => {
    const store = useGifStore()
    const w = editor({ tags: ['cat', 'memes'] })
    const picker = w.findComponent(SimpleEmojiPickerMenu)
    expect(picker.props('visible')).toBe(false)
    await w.findAll('.lk-tag-emoji')[0].trigger('contextmenu', { clientX: 40, clientY: 60 })
    // The focus goes back to the emoji once the picker closes.
    expect(picker.props()).toEqual({
      visible: true,
      position: { x: 40, y: 60 },
      selectedDecoration: 'emoji:🐱:color:#f80',
      opener: w.findAll('.lk-tag-emoji')[0].element,
    })
    // Choose "fire" for the tag "memes" by a search.
    picker.vm.$emit('close')
    await flushPromises()
    await w.findAll('.lk-tag-emoji')[1].trigger('contextmenu', { clientX: 10, clientY: 10 })
    expect(picker.props('selectedDecoration')).toBe('')
    await flushPromises()
    const search = document.body.querySelector<HTMLInputElement>('.lk-emoji-search')!
    search.value = 'fire'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    document.body.querySelector<HTMLElement>('.lk-emoji-cell[title="Fire"]')!.click()
    await settle()
    expect(store.tagColors.memes).toBe('emoji:🔥')
    const saved = be.callsOf('save_snapshot').at(-1)!.args.snapshot as { tag_colors: Record<string, string> }
    expect(saved.tag_colors).toEqual({ cat: 'emoji:🐱:color:#f80', memes: 'emoji:🔥' })
    expect(w.findAll('.lk-tag-emoji [role="img"]')[1].attributes('aria-label')).toBe('🔥')
    expect(updates(w)).toEqual([])
  })
})

function emojiText(w: VueWrapper, tag: string): string {
  return w.get(`.lk-quick-tag[data-tag="${tag}"] .lk-emoji-text`).text()
}
