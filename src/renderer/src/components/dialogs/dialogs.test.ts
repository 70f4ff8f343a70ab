import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { type Component, defineComponent, h, nextTick, ref } from 'vue'
import { i18n } from '@/i18n'
import { useNotificationStore } from '@/notifications/service'
import { LIBRARY_FILE_CHANGED } from '@/stores/services'
import { useGifStore } from '@/stores/gif'
import { type FakeBackend, deferred, fakeBackend, settle, snapshotRecord } from '@/testing/fakeBackend'
import NotificationContainer from '@/components/notifications/NotificationContainer.vue'
import ConfirmDialog from './ConfirmDialog.vue'
import DeleteConfirmDialog from './DeleteConfirmDialog.vue'
import FeedbackDialog from './FeedbackDialog.vue'
import ImportConfirmDialog from './ImportConfirmDialog.vue'
import LibraryFileChangedDialog from './LibraryFileChangedDialog.vue'
import ReindexConfirmDialog from './ReindexConfirmDialog.vue'
import { createConfirmQuestion } from './confirmQuestion'
import { modalLayerOpen, openDialogLayer, openDialogLayerCount, useModalLayer } from './dialogStack'
import { emptyFeedbackForm, feedbackRequest, isFeedbackComplete } from './feedback'

const analytics = vi.hoisted(() => ({ trackEvent: vi.fn(), captureRendererError: vi.fn() }))
vi.mock('@/analytics', async (original) => ({ ...(await original<typeof import('@/analytics')>()), ...analytics }))

const global = { plugins: [i18n] }
const mounted: VueWrapper[] = []
function open<P extends Record<string, unknown>>(component: Component, props: P): VueWrapper {
  const w = mount(component, { props, global, attachTo: document.body })
  mounted.push(w)
  return w
}

function escape(): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
  document.dispatchEvent(event)
  return event
}

function clickOverlay(w: VueWrapper, startInside = false): void {
  const overlay = w.find('.lk-dialog-overlay').element
  const panel = w.find('[role="dialog"]').element
  ;(startInside ? panel : overlay).dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
  overlay.dispatchEvent(new MouseEvent('click', { bubbles: true }))
}

let be: FakeBackend | undefined
beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  be?.restore()
  be = undefined
  vi.clearAllMocks()
  vi.useRealTimers()
})

const confirmProps = { show: true, title: 'Delete 3 GIFs', message: 'Move 3 GIFs to Trash?', confirmLabel: 'Delete', danger: true }

// What each dialog emits for Escape and for a click outside its panel.
const DIALOGS: [string, Component, Record<string, unknown>, string | null, string][] = [
  ['ConfirmDialog', ConfirmDialog, confirmProps, 'cancel', 'cancel'],
  ['DeleteConfirmDialog', DeleteConfirmDialog, { show: true, gifName: 'party.gif' }, 'cancel', 'cancel'],
  ['ReindexConfirmDialog', ReindexConfirmDialog, { show: true, selectedLabels: ['Preview images'] }, 'cancel', 'cancel'],
  ['ImportConfirmDialog', ImportConfirmDialog, { show: true }, null, 'cancel'],
  ['FeedbackDialog', FeedbackDialog, { show: true }, null, 'close'],
]

describe('dialog escape and outside clicks', () => {
  it.each(DIALOGS)('%s', async (_name, component, props, onEscape, onOverlay) => {
    const w = open(component, props)
    await nextTick()
    const event = escape()
    expect(event.defaultPrevented).toBe(true)
    const emitted = Object.keys(w.emitted()).filter((k) => ['cancel', 'close', 'confirm'].includes(k))
    expect(emitted).toEqual(onEscape ? [onEscape] : [])
    // A press that starts inside the panel and ends outside is a drag, not a click outside.
    clickOverlay(w, true)
    await w.find('[role="dialog"]').trigger('click')
    expect(w.emitted(onOverlay)?.length ?? 0).toBe(onEscape === onOverlay ? 1 : 0)
    clickOverlay(w)
    expect(w.emitted(onOverlay)?.length).toBe(onEscape === onOverlay ? 2 : 1)
  })

  it('the root is marked while a modal layer is open, and only then; a popup leaves it unmarked', async () => {
    const marked = () => document.documentElement.classList.contains('lk-modal-open')
    const overlay = ref(false)
    const surface = mount(defineComponent({ setup: () => (useModalLayer(overlay, () => null, null), () => h('div')) }))
    const popup = openDialogLayer(null, null, { modal: false })
    expect([marked(), modalLayerOpen()]).toEqual([false, false])
    const w = open(ConfirmDialog, confirmProps)
    await nextTick()
    expect([marked(), modalLayerOpen()]).toEqual([true, true])
    overlay.value = true
    await nextTick()
    await w.setProps({ show: false })
    await nextTick()
    expect(marked()).toBe(true)
    surface.unmount()
    expect([marked(), modalLayerOpen()]).toEqual([false, false])
    popup.close()
    // A modal layer the pointer passes through (the guided tour) leaves the page its scrollbars.
    const tour = openDialogLayer(null, null, { pointerThrough: true })
    expect(marked()).toBe(false)
    tour.close()
  })

  it('a hidden dialog draws nothing and ignores Escape', async () => {
    const w = open(ConfirmDialog, { ...confirmProps, show: false })
    escape()
    expect(w.find('[role="dialog"]').exists()).toBe(false)
    expect(w.emitted('cancel')).toBeUndefined()
    expect(openDialogLayerCount()).toBe(0)
  })

  it('with two dialogs shown, one Escape cancels only the topmost; a layer that ignores Escape shields those below', async () => {
    const add = vi.spyOn(document, 'addEventListener')
    const remove = vi.spyOn(document, 'removeEventListener')
    const reindex = open(ReindexConfirmDialog, { show: true, selectedLabels: ['Preview images'] })
    await nextTick()
    const confirm = open(ConfirmDialog, confirmProps)
    await nextTick()
    expect(openDialogLayerCount()).toBe(2)
    escape()
    expect(confirm.emitted('cancel')).toHaveLength(1)
    expect(reindex.emitted('cancel')).toBeUndefined()
    await confirm.setProps({ show: false })
    escape()
    expect(reindex.emitted('cancel')).toHaveLength(1)

    const importChoice = open(ImportConfirmDialog, { show: true })
    await nextTick()
    escape()
    expect(reindex.emitted('cancel')).toHaveLength(1)
    expect(importChoice.emitted('cancel')).toBeUndefined()

    await importChoice.setProps({ show: false })
    await reindex.setProps({ show: false })
    expect(openDialogLayerCount()).toBe(0)
    const keydowns = (spy: typeof add) => spy.mock.calls.filter(([type]) => type === 'keydown').length
    expect(keydowns(add)).toBe(keydowns(remove))
  })

  it('an unmounted dialog leaves the stack', async () => {
    const w = open(DeleteConfirmDialog, { show: true })
    await nextTick()
    expect(openDialogLayerCount()).toBe(1)
    mounted.splice(mounted.indexOf(w), 1)
    w.unmount()
    expect(openDialogLayerCount()).toBe(0)
  })
})

describe('a modal layer over the page', () => {
  // A page with a control, a collapsed (inert) side panel, the notices, and an
  // overlay on a modal layer whose panel can open a confirmation of its own.
  const Page = defineComponent({
    props: { overlay: Boolean, question: Boolean },
    setup(props) {
      const panel = ref<HTMLElement | null>(null)
      useModalLayer(() => props.overlay, () => panel.value, null)
      return () =>
        h('div', { id: 'root' }, [
          h('main', { id: 'page' }, [h('button', { id: 'opener' }, 'Settings')]),
          h('aside', { id: 'collapsed', inert: '' }, [h('button', 'hidden')]),
          props.overlay
            ? h('div', { id: 'backdrop' }, [
                h('div', { ref: panel, id: 'panel', tabindex: -1 }, [
                  h('button', { id: 'first' }, 'Close'),
                  h('button', { id: 'ask' }, 'Reindex'),
                  h('button', { id: 'last' }, 'Export'),
                  h(ConfirmDialog, { ...confirmProps, show: props.question }),
                ]),
              ])
            : null,
        ])
    },
  })
  const inert = () => [...document.querySelectorAll('[inert]')].map((el) => el.id || el.className).sort()
  const focused = () => document.activeElement?.id || (document.activeElement as HTMLElement | null)?.dataset.testid
  function tab(shift = false): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true })
    document.activeElement!.dispatchEvent(event)
    return event
  }

  it('takes the focus, keeps Tab and stray focus inside, makes the page behind inert and gives all back when it closes', async () => {
    const notices = document.createElement('div')
    notices.dataset.testid = 'notification-layer'
    document.body.appendChild(notices)
    // jsdom lays nothing out: every control counts as shown.
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList)
    const w = open(Page, { overlay: false, question: false })
    ;(document.getElementById('opener') as HTMLElement).focus()
    await w.setProps({ overlay: true })
    await flushPromises()
    expect(focused()).toBe('panel')
    // The page beside the overlay, up to the body; the notices and the overlay's own line stay live.
    expect(inert()).toEqual(['collapsed', 'page'])
    expect(tab().defaultPrevented).toBe(true)
    expect(focused()).toBe('first')
    // Between two of its controls the browser's own Tab moves on (it shows the focus ring).
    expect(tab().defaultPrevented).toBe(false)
    ;(document.getElementById('last') as HTMLElement).focus()
    tab()
    expect(focused()).toBe('first')
    tab(true)
    expect(focused()).toBe('last')
    // A script's focus behind the overlay comes back into it.
    ;(document.getElementById('opener') as HTMLElement).focus()
    expect(focused()).toBe('first')

    // A confirmation opened from the overlay: the overlay's own controls are behind it now.
    ;(document.getElementById('ask') as HTMLElement).focus()
    await w.setProps({ question: true })
    await flushPromises()
    expect(focused()).toBe('confirm-cancel')
    expect(inert()).toEqual(['ask', 'collapsed', 'first', 'last', 'page'])
    await w.setProps({ question: false })
    await flushPromises()
    expect(inert()).toEqual(['collapsed', 'page'])
    expect(focused()).toBe('ask')

    await w.setProps({ overlay: false })
    await flushPromises()
    // Only what was inert before it opened.
    expect(inert()).toEqual(['collapsed'])
    expect(focused()).toBe('opener')
    notices.remove()
  })

  it('a popup opened over the top layer stays live when a layer below it closes', async () => {
    const w = open(Page, { overlay: true, question: true })
    await flushPromises()
    const menu = document.createElement('div')
    menu.id = 'menu'
    const popup = openDialogLayer(null, () => menu, { modal: false })
    document.body.appendChild(menu)
    await w.setProps({ question: false })
    await flushPromises()
    expect(inert()).toEqual(['collapsed', 'page'])
    popup.close()
    menu.remove()
  })
})

describe('dialog contents', () => {
  it('ConfirmDialog: its texts, "Cancel" by default, the dangerous look only when asked', async () => {
    const w = open(ConfirmDialog, { ...confirmProps, danger: false, cancelLabel: undefined })
    expect(w.find('h2').text()).toBe('Delete 3 GIFs')
    expect(w.find('[data-testid="confirm-cancel"]').text()).toBe('Cancel')
    expect(w.find('[data-testid="confirm-accept"]').classes()).toContain('btn-primary')
    await w.setProps({ danger: true, cancelLabel: 'Wait one hour' })
    expect(w.find('[data-testid="confirm-accept"]').classes()).toContain('is-danger')
    expect(w.find('[data-testid="confirm-cancel"]').text()).toBe('Wait one hour')
    await w.find('[data-testid="confirm-accept"]').trigger('click')
    await w.find('[data-testid="confirm-cancel"]').trigger('click')
    expect(Object.keys(w.emitted()).filter((k) => k === 'confirm' || k === 'cancel')).toEqual(['confirm', 'cancel'])
  })

  it('DeleteConfirmDialog: the name on a line of its own, masked, only when given', async () => {
    const w = open(DeleteConfirmDialog, { show: true })
    expect(w.find('h2').text()).toBe('Delete GIF')
    expect(w.find('[data-testid="delete-name"]').exists()).toBe(false)
    await w.setProps({ gifName: 'party-parrot.gif' })
    expect(w.find('[data-testid="delete-name"]').text()).toBe('party-parrot.gif')
    expect(w.find('[data-testid="delete-name"]').classes()).toContain('ph-mask')
    await w.find('[data-testid="delete-accept"]').trigger('click')
    expect(w.emitted('confirm')).toHaveLength(1)
  })

  it('ReindexConfirmDialog: without labels a warning and no way to confirm; with labels the list', async () => {
    const w = open(ReindexConfirmDialog, { show: true, selectedLabels: [] })
    expect(w.find('[data-testid="reindex-warning"]').text()).toBe('Select at least one option to reindex.')
    expect(w.find('[data-testid="reindex-accept"]').attributes('disabled')).toBeDefined()
    await w.setProps({ selectedLabels: ['Preview images', 'Sticker suggestions'] })
    expect(w.findAll('[data-testid="reindex-labels"] li').map((li) => li.text())).toEqual(['Preview images', 'Sticker suggestions'])
    await w.find('[data-testid="reindex-accept"]').trigger('click')
    expect(w.emitted('confirm')).toHaveLength(1)
  })

  it.each([
    ['a plain question', ConfirmDialog, { ...confirmProps, danger: false }, 'confirm-accept'],
    ['a dangerous question', ConfirmDialog, confirmProps, 'confirm-cancel'],
    ['the delete question', DeleteConfirmDialog, { show: true, gifName: 'party.gif' }, 'delete-cancel'],
    ['the reindex question', ReindexConfirmDialog, { show: true, selectedLabels: ['Preview images'] }, 'reindex-cancel'],
  ] as const)('%s puts the focus on its own button when it opens', async (_name, component, props, focused) => {
    open(component, props)
    await settle()
    expect((document.activeElement as HTMLElement | null)?.dataset.testid).toBe(focused)
  })

  it('ImportConfirmDialog: merge each time it opens; replace warns and confirms dangerously', async () => {
    const w = open(ImportConfirmDialog, { show: true })
    const accept = () => w.find('[data-testid="import-accept"]')
    expect(accept().text()).toBe('Merge Library')
    expect(w.find('[data-testid="import-warning"]').exists()).toBe(false)
    await w.find('[data-choice="replace"] input').setValue(true)
    expect(w.find('[data-testid="import-warning"]').text()).toContain('This will permanently replace your current library.')
    expect(accept().text()).toBe('Replace Library')
    expect(accept().classes()).toContain('is-danger')
    await accept().trigger('click')
    expect(w.emitted('confirm')).toEqual([['replace']])
    await w.setProps({ show: false })
    await w.setProps({ show: true })
    expect(accept().text()).toBe('Merge Library')
    await accept().trigger('click')
    expect(w.emitted('confirm')).toEqual([['replace'], ['merge']])
    await w.find('[data-testid="dialog-close"]').trigger('click')
    expect(w.emitted('cancel')).toHaveLength(1)
  })
})

describe('the confirm question', () => {
  it('answers true on confirm, false on cancel, and false to an open question when a new one is asked', async () => {
    const q = createConfirmQuestion()
    const first = q.ask({ title: 'Leave select mode?', message: 'Continue?', confirmLabel: 'Continue' })
    expect(q.state.show).toBe(true)
    const second = q.ask({ title: 'GIPHY limit reached', message: '…', confirmLabel: 'Add API key', cancelLabel: 'Wait one hour' })
    await expect(first).resolves.toBe(false)
    expect(q.state).toMatchObject({ show: true, title: 'GIPHY limit reached', cancelLabel: 'Wait one hour', danger: false })
    q.confirm()
    await expect(second).resolves.toBe(true)
    expect(q.state.show).toBe(false)
    const third = q.ask({ title: 'Delete', message: 'Sure?', confirmLabel: 'Delete', danger: true })
    expect(q.state).toMatchObject({ cancelLabel: undefined, danger: true })
    q.cancel()
    await expect(third).resolves.toBe(false)
    q.cancel() // nothing open: no effect
  })

  it('drives a ConfirmDialog through its events', async () => {
    const q = createConfirmQuestion()
    const Host = defineComponent({
      setup: () => () => h(ConfirmDialog, { ...q.state, onConfirm: q.confirm, onCancel: q.cancel }),
    })
    const w = mount(Host, { global, attachTo: document.body })
    mounted.push(w)
    const answer = q.ask({ title: 'Delete 2 GIFs', message: 'Move 2 GIFs to Trash?', confirmLabel: 'Delete', danger: true })
    await nextTick()
    escape()
    await expect(answer).resolves.toBe(false)
    await nextTick()
    expect(w.find('[role="dialog"]').exists()).toBe(false)
  })
})

describe('feedback form', () => {
  it.each([
    ['both given', 'me@example.org', 'It crashed', true],
    ['contact of blanks only', '   \t', 'It crashed', false],
    ['message of blanks only', 'me', ' \n ', false],
    ['nothing', '', '', false],
  ])('%s: complete %s', (_case, wayOfContact, message, complete) => {
    expect(isFeedbackComplete({ ...emptyFeedbackForm(), wayOfContact, message })).toBe(complete)
  })

  it.each([
    ['Bug Report', true, true],
    ['Bug Report', false, false],
    ['Support', true, false],
    ['Feature Request', true, false],
  ] as const)('%s with the box %s sends include_system_info %s, texts trimmed', (messageType, box, sent) => {
    expect(feedbackRequest({ wayOfContact: ' @me ', messageType, includeSystemInfo: box, message: '\tHi\n' })).toEqual({
      way_of_contact: '@me',
      message_type: messageType,
      message: 'Hi',
      include_system_info: sent,
    })
  })

  function openFeedback() {
    const show = ref(true)
    const Host = defineComponent({
      setup: () => () => h(NotificationContainer, null, { default: () => h(FeedbackDialog, { show: show.value, onClose: () => (show.value = false) }) }),
    })
    const w = mount(Host, { global, attachTo: document.body })
    mounted.push(w)
    const send = () => w.find('[data-testid="feedback-send"]')
    return { w, show, send }
  }

  it('the system-info box belongs to bug reports: gone for other types, unticked when it comes back', async () => {
    const { w } = openFeedback()
    await w.find('[data-testid="feedback-system-info"] input').setValue(true)
    await w.find('[data-testid="feedback-type"]').setValue('Support')
    expect(w.find('[data-testid="feedback-system-info"]').exists()).toBe(false)
    await w.find('[data-testid="feedback-type"]').setValue('Bug Report')
    expect((w.find('[data-testid="feedback-system-info"] input').element as HTMLInputElement).checked).toBe(false)
  })

  it('sends the trimmed request once, says so and closes; the fields start over', async () => {
    const reply = deferred()
    be = fakeBackend({ submit_feedback_message: () => reply.promise })
    const { w, show, send } = openFeedback()
    expect(send().attributes('disabled')).toBeDefined()
    await w.find('[data-testid="feedback-contact"]').setValue('  @me  ')
    expect(send().attributes('disabled')).toBeDefined()
    await w.find('[data-testid="feedback-message"]').setValue('  Thumbnails flicker ')
    await w.find('[data-testid="feedback-system-info"] input').setValue(true)
    expect(send().attributes('disabled')).toBeUndefined()
    await w.find('form').trigger('submit')
    expect(send().text()).toBe('Sending…')
    expect(send().attributes('disabled')).toBeDefined()
    await w.find('form').trigger('submit')
    reply.resolve(null)
    await settle()
    expect(be.callsOf('submit_feedback_message').map((c) => c.args)).toEqual([
      { payload: { way_of_contact: '@me', message_type: 'Bug Report', message: 'Thumbnails flicker', include_system_info: true } },
    ])
    expect(analytics.trackEvent).toHaveBeenCalledWith('feedback_submitted', {
      message_type: 'Bug Report',
      included_system_info: true,
      message_length: 18,
      way_of_contact_provided: true,
    })
    expect(useNotificationStore().notifications).toMatchObject([{ type: 'success', title: 'Message sent', message: 'Thanks for your feedback.', duration: 3500 }])
    expect(show.value).toBe(false)
    show.value = true
    await nextTick()
    expect((w.find('[data-testid="feedback-contact"]').element as HTMLInputElement).value).toBe('')
    expect((w.find('[data-testid="feedback-message"]').element as HTMLTextAreaElement).value).toBe('')
  })

  it('a failed send (here: no such command yet) reports, shows the error and keeps the form', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be = fakeBackend({})
    const { w, show, send } = openFeedback()
    await w.find('[data-testid="feedback-contact"]').setValue('me@example.org')
    await w.find('[data-testid="feedback-type"]').setValue('Feature Request')
    await w.find('[data-testid="feedback-message"]').setValue('Folders in folders')
    await send().trigger('click')
    await settle()
    expect(analytics.captureRendererError).toHaveBeenCalledWith('feedback_submit', 'Command submit_feedback_message not found', {
      message_type: 'Feature Request',
      included_system_info: false,
    })
    expect(analytics.trackEvent).not.toHaveBeenCalled()
    expect(useNotificationStore().notifications).toMatchObject([
      { type: 'error', title: 'Failed to send message', message: 'Command submit_feedback_message not found', duration: 5000 },
    ])
    expect(show.value).toBe(true)
    expect((w.find('[data-testid="feedback-message"]').element as HTMLTextAreaElement).value).toBe('Folders in folders')
    expect(send().text()).toBe('Send message')
  })
})

describe('the library file changed outside Loop Keep', () => {
  const OUTSIDE = '/data/gif-library-snapshot.json.outside-20240601T120000Z'

  async function openHeld() {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    be = fakeBackend({
      load_snapshot: () => snapshotRecord(),
      save_snapshot: () => Promise.reject(LIBRARY_FILE_CHANGED),
      save_snapshot_over_changed_file: () => OUTSIDE,
    })
    const store = useGifStore()
    await store.loadSnapshot()
    const Host = defineComponent({ setup: () => () => h(NotificationContainer, null, { default: () => h(LibraryFileChangedDialog) }) })
    const w = mount(Host, { global, attachTo: document.body })
    mounted.push(w)
    expect(w.find('[data-testid="library-file-changed"]').exists()).toBe(false)
    await store.setSortOption('NameAscending').catch(() => {})
    await settle()
    return { w, store }
  }

  it.each([
    ['keep', 'library-file-keep-mine', 'save_snapshot_over_changed_file', "Loop Keep's library was saved", `The other file was kept beside it, as ${OUTSIDE}`],
    ['reload', 'library-file-reload', 'load_snapshot', 'The library was loaded from its file', ''],
  ])('asks what to keep, stays up for Escape, and %s ends it with a notice', async (_, button, command, title, message) => {
    const { w, store } = await openHeld()
    const dialog = () => w.find('[data-testid="library-file-changed"]')
    expect(dialog().text()).toContain('The library file was changed outside Loop Keep')
    expect(dialog().text()).toContain('Your changes since Loop Keep last saved are lost')
    escape()
    await nextTick()
    expect(dialog().exists()).toBe(true)
    be!.calls.length = 0
    await w.find(`[data-testid="${button}"]`).trigger('click')
    await settle()
    expect(be!.calls.map((c) => c.name)).toContain(command)
    expect(store.libraryFileChanged).toBe(false)
    expect(dialog().exists()).toBe(false)
    expect(useNotificationStore().notifications).toMatchObject([{ title, message: message || undefined }])
  })
})
