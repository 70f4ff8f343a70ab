import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick, ref } from 'vue'
import { i18n } from '@/i18n'
import { useNoticeArea } from '@/notifications/areas'
import { type NotificationInput, useNotificationStore, useNotifications } from '@/notifications/service'
import NotificationContainer from './NotificationContainer.vue'
import NotificationToast from './NotificationToast.vue'

const plugins = { global: { plugins: [i18n] } }

// A component inside a container that raises what it is told.
function raiser(name: string, show: (raise: (n: NotificationInput) => number | undefined) => void) {
  return defineComponent({
    name,
    setup() {
      const { showNotification } = useNotifications()
      show(showNotification)
      return () => h('div', { class: name })
    },
  })
}

const toastsOf = (w: VueWrapper, scope = '[data-testid="notification-layer"]') =>
  w.findAll(`${scope} .lk-notification`).map((t) => t.find('.lk-notification-title').text())

let wrapper: VueWrapper | undefined
beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('NotificationToast', () => {
  it.each([
    ['success', '✓', 'polite'],
    ['error', '✕', 'assertive'],
    ['warning', '⚠', 'polite'],
    ['info', 'ℹ', 'polite'],
  ] as const)('%s: icon %s, announced %s', (type, icon, live) => {
    const w = mount(NotificationToast, { props: { type, title: 'T' }, ...plugins })
    expect(w.attributes('role')).toBe('alert')
    expect(w.attributes('aria-live')).toBe(live)
    expect(w.find('.lk-notification-icon').text()).toBe(icon)
    expect(w.classes()).toContain(`is-${type}`)
  })

  it('a timed toast asks to go when its time is up; one of no time never does, and has no bar', async () => {
    const timed = mount(NotificationToast, { props: { title: 'Saved', duration: 2000 }, ...plugins })
    const still = mount(NotificationToast, { props: { title: 'Stays', duration: 0, dismissible: false }, ...plugins })
    expect(timed.find('.lk-notification-progress').attributes('style')).toContain('--lk-notification-duration: 2000ms')
    expect(still.find('.lk-notification-progress').exists()).toBe(false)
    expect(still.find('[data-testid="notification-close"]').exists()).toBe(false)
    vi.advanceTimersByTime(1999)
    expect(timed.emitted('dismiss')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(timed.emitted('dismiss')).toHaveLength(1)
    expect(timed.emitted('close')).toHaveLength(1)
    vi.advanceTimersByTime(60000)
    expect(still.emitted('dismiss')).toBeUndefined()
  })

  it('a next step of its story starts its time again', async () => {
    const w = mount(NotificationToast, { props: { title: 'Folder Added', duration: 3000, step: 1 }, ...plugins })
    vi.advanceTimersByTime(2500)
    await w.setProps({ title: 'Indexing complete', step: 2 })
    vi.advanceTimersByTime(2999)
    expect(w.emitted('dismiss')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('dismiss')).toHaveLength(1)
  })

  it('the close button asks at once, and only once even when the time then runs out', async () => {
    const w = mount(NotificationToast, { props: { title: 'Copied', message: 'clip.gif', duration: 3000 }, ...plugins })
    const close = w.find('[data-testid="notification-close"]')
    expect(close.attributes('aria-label')).toBe('Close notification')
    expect(close.attributes('title')).toBe('Close')
    await close.trigger('click')
    vi.advanceTimersByTime(5000)
    expect(w.emitted('dismiss')).toHaveLength(1)
    expect(w.emitted('close')).toHaveLength(1)
  })
})

describe('NotificationContainer', () => {
  it('two raised within a second both show, the newer above, and each goes after its own time', async () => {
    let raise!: (n: NotificationInput) => number | undefined
    wrapper = mount(NotificationContainer, {
      slots: { default: () => h(raiser('inner', (r) => (raise = r))) },
      ...plugins,
    })
    raise({ type: 'success', title: 'First', duration: 3000 })
    await nextTick()
    vi.advanceTimersByTime(800)
    raise({ type: 'info', title: 'Second', duration: 1000 })
    await nextTick()
    expect(toastsOf(wrapper)).toEqual(['Second', 'First'])
    vi.advanceTimersByTime(1000)
    await nextTick()
    expect(toastsOf(wrapper)).toEqual(['First'])
    vi.advanceTimersByTime(1200)
    await nextTick()
    expect(toastsOf(wrapper)).toEqual([])
  })

  it('one of duration 0 stays until its close button is used', async () => {
    const store = useNotificationStore()
    wrapper = mount(NotificationContainer, plugins)
    store.add({ type: 'error', title: 'Stuck', duration: 0 })
    await nextTick()
    vi.advanceTimersByTime(10 * 60 * 1000)
    await nextTick()
    expect(toastsOf(wrapper)).toEqual(['Stuck'])
    await wrapper.find('[data-testid="notification-close"]').trigger('click')
    expect(toastsOf(wrapper)).toEqual([])
    expect(store.notifications).toHaveLength(0)
  })

  it('at most three show in a position, the newest; closing one lets the next older in', async () => {
    const store = useNotificationStore()
    wrapper = mount(NotificationContainer, plugins)
    for (const title of ['1', '2', '3', '4', '5']) store.add({ type: 'info', title, duration: 0 })
    store.add({ type: 'info', title: 'elsewhere', duration: 0, position: 'bottom-left' })
    await nextTick()
    expect(toastsOf(wrapper, '.at-top-right')).toEqual(['5', '4', '3'])
    expect(toastsOf(wrapper, '.at-bottom-left')).toEqual(['elsewhere'])
    await wrapper.find('.at-top-right [data-testid="notification-close"]').trigger('click')
    expect(toastsOf(wrapper, '.at-top-right')).toEqual(['4', '3', '2'])
  })

  it('positions group their own toasts', async () => {
    const store = useNotificationStore()
    wrapper = mount(NotificationContainer, plugins)
    store.add({ type: 'info', title: 'a', duration: 0, position: 'bottom-left' })
    store.add({ type: 'info', title: 'b', duration: 0 })
    store.add({ type: 'info', title: 'c', duration: 0, position: 'bottom-left' })
    await nextTick()
    expect(toastsOf(wrapper, '.at-bottom-left')).toEqual(['c', 'a'])
    expect(toastsOf(wrapper, '.at-top-right')).toEqual(['b'])
  })

  it('a container inside another has its own area: what is raised inside it shows there only', async () => {
    let raiseInner!: (n: NotificationInput) => number | undefined
    let raiseOuter!: (n: NotificationInput) => number | undefined
    const Settings = defineComponent({
      setup: () => () =>
        h('section', { class: 'settings' }, [
          h(NotificationContainer, null, { default: () => h(raiser('in-settings', (r) => (raiseInner = r))) }),
        ]),
    })
    wrapper = mount(NotificationContainer, {
      slots: { default: () => [h(raiser('in-main', (r) => (raiseOuter = r))), h(Settings)] },
      ...plugins,
    })
    raiseInner({ type: 'success', title: 'Export Successful', duration: 3000 })
    raiseOuter({ type: 'info', title: 'Scanning...', duration: 3000 })
    await nextTick()
    expect(toastsOf(wrapper, '.settings [data-testid="notification-layer"]')).toEqual(['Export Successful'])
    expect(useNotificationStore().notifications.map((n) => n.title)).toEqual(['Scanning...'])
  })

  it('a container with a lane shows its toasts in that element of its content, in its flow', async () => {
    let raise!: (n: NotificationInput) => number | undefined
    const Panel = defineComponent({
      setup: () => () =>
        h(NotificationContainer, { lane: '.panel-lane' }, { default: () => [h(raiser('in-panel', (r) => (raise = r))), h('div', { class: 'panel-lane' })] }),
    })
    wrapper = mount(NotificationContainer, { slots: { default: () => h(Panel) }, attachTo: document.body, ...plugins })
    await nextTick()
    raise({ type: 'error', title: 'Update Check Failed', duration: 0 })
    await nextTick()
    const lane = document.querySelector('.panel-lane')!
    expect([...lane.querySelectorAll('.lk-notification-title')].map((t) => t.textContent)).toEqual(['Update Check Failed'])
    expect(lane.querySelector('[data-testid="notification-layer"]')!.classList.contains('in-lane')).toBe(true)
    // The application's own layer stays empty.
    expect(useNotificationStore().notifications).toEqual([])
  })

  it("while a layer with a notice area is open, every area's toasts show there; when it goes they come back", async () => {
    let raiseInner!: (n: NotificationInput) => number | undefined
    const open = ref(false)
    // A dialog: its notice area lies inside its panel while it is shown.
    const Dialog = defineComponent({
      setup() {
        const area = ref<HTMLElement | null>(null)
        useNoticeArea(() => area.value, open)
        return () => (open.value ? h('div', { class: 'dialog' }, [h('button', 'OK'), h('div', { ref: area, class: 'dialog-notices' })]) : null)
      },
    })
    const Settings = defineComponent({
      setup: () => () =>
        h(NotificationContainer, { lane: '.settings-lane' }, { default: () => [h(raiser('in-settings', (r) => (raiseInner = r))), h('div', { class: 'settings-lane' })] }),
    })
    wrapper = mount(NotificationContainer, {
      props: { lane: '.page-lane' },
      slots: { default: () => [h('div', { class: 'page-lane' }), h(Settings), h(Dialog)] },
      attachTo: document.body,
      ...plugins,
    })
    await nextTick()
    // The areas' toasts, in either order.
    const titlesIn = (selector: string) => [...document.querySelectorAll(`${selector} .lk-notification-title`)].map((t) => t.textContent).sort()
    // The settings are open over the page: the page's notice shows in their lane.
    useNotificationStore().add({ type: 'info', title: 'Reindex Complete', duration: 0 })
    raiseInner({ type: 'success', title: 'Export Successful', duration: 0 })
    await nextTick()
    expect(titlesIn('.settings-lane')).toEqual(['Export Successful', 'Reindex Complete'])
    expect(titlesIn('.page-lane')).toEqual([])
    open.value = true
    await nextTick()
    await nextTick()
    expect(titlesIn('.dialog-notices')).toEqual(['Export Successful', 'Reindex Complete'])
    open.value = false
    await nextTick()
    await nextTick()
    expect(titlesIn('.settings-lane')).toEqual(['Export Successful', 'Reindex Complete'])
  })

  it('without a container a notification only goes to the console', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    let result: unknown = 'unset'
    mount(raiser('alone', (r) => (result = r({ type: 'error', title: 'Lost', duration: 0 }))), plugins)
    expect(result).toBeUndefined()
    expect(warn).toHaveBeenCalledWith('Notification service not available', expect.objectContaining({ title: 'Lost' }))
  })
})
