import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { ShellGlobal } from '@/api/bridge'
import { i18n } from '@/i18n'
import { configureGifStoreServices, useGifStore } from '@/stores/gif'
import { fakeBackend, gifRecord, settle, snapshotRecord, type FakeBackend } from '@/testing/fakeBackend'
import App from './App.vue'

// The shell's side of events and window operations: enough for the close request.
function fakeShell() {
  const handlers = new Map<string, Map<number, (e: unknown) => void>>()
  const ops: string[] = []
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: async (cmd) => {
      ops.push(cmd)
      return 'null'
    },
    on: (event, id, fn) => {
      if (!handlers.has(event)) handlers.set(event, new Map())
      handlers.get(event)!.set(id, fn as (e: unknown) => void)
    },
    off: (event, id) => handlers.get(event)?.delete(id),
  }
  window.__LOOP_KEEP__ = shell
  const requestClose = () =>
    handlers.get('window-close-requested')?.forEach((fn, id) => fn({ event: 'window-close-requested', id, payload: null, windowLabel: 'main' }))
  return { ops, requestClose }
}

let be: FakeBackend | undefined
afterEach(() => {
  be?.restore()
  delete window.__LOOP_KEEP__
  configureGifStoreServices()
  vi.restoreAllMocks()
})

function library(n: number) {
  return snapshotRecord({ gifs: Array.from({ length: n }, (_, i) => gifRecord(i + 1)), settings: undefined })
}

async function mountApp(load: () => unknown) {
  const pinia = createPinia()
  setActivePinia(pinia)
  be = fakeBackend({ load_snapshot: load, save_snapshot: () => null, get_app_settings: () => ({}), get_external_provider_status: () => [] })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  const store = useGifStore()
  await store.loadSnapshot()
  const wrapper = mount(App, { global: { plugins: [pinia, i18n] }, attachTo: document.body })
  await settle()
  return { wrapper, store }
}

describe('App', () => {
  it('mounts the app shell with the library frame', async () => {
    const { wrapper } = await mountApp(() => library(3))
    expect(wrapper.find('#app.app-shell').exists()).toBe(true)
    expect(wrapper.find('.lk-icon-sprite').exists()).toBe(true)
    expect(wrapper.find('[data-testid="library-count"]').text()).toBe('3')
    wrapper.unmount()
  })

  it('shows the load failure as a notice that stays, with the back end’s text', async () => {
    const { wrapper } = await mountApp(() => Promise.reject('EOF while parsing a value at line 1 column 0'))
    const notice = wrapper.find('[role="alert"]')
    expect(notice.text()).toContain('Your library could not be loaded')
    expect(notice.text()).toContain('EOF while parsing a value at line 1 column 0')
    // It has no timer, but can be closed: it lies over the menu that leads to the settings.
    expect(notice.find('.lk-notification-track').exists()).toBe(false)
    expect(notice.find('[data-testid="notification-close"]').exists()).toBe(true)
    expect(wrapper.find('[data-testid="library-not-loaded"]').exists()).toBe(true)
    expect(wrapper.find('[data-testid="library-count"]').exists()).toBe(false)
    wrapper.unmount()
  })

  it('keeps the web view’s context menu to editable fields', async () => {
    const { wrapper } = await mountApp(() => library(0))
    const input = document.createElement('input')
    document.body.append(input)
    const onDiv = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    const onInput = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    wrapper.find('.app-shell').element.dispatchEvent(onDiv)
    input.dispatchEvent(onInput)
    expect(onDiv.defaultPrevented).toBe(true)
    expect(onInput.defaultPrevented).toBe(false)
    wrapper.unmount()
    input.remove()
  })

  it('holds the close request for one save, then closes the window', async () => {
    const shell = fakeShell()
    const { wrapper } = await mountApp(() => library(1))
    be!.calls.length = 0
    shell.requestClose()
    shell.requestClose()
    await settle()
    expect(be!.names()).toEqual(['save_snapshot'])
    expect(shell.ops).toContain('plugin:window|close')
    wrapper.unmount()
  })
})
