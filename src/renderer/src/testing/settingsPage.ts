// Test support for the settings overlay's page tests: a fresh page for each
// test (stores, services, language, local storage, quiet console, fake
// timers) and the overlay mounted as the main window shows it.
import { afterEach, beforeEach, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n, setUiLocale } from '@/i18n'
import { type GifStoreServices, configureGifStoreServices } from '@/stores/gif'
import SettingsApp from '@/components/settings/SettingsApp.vue'

/** Each test on a fresh page, with these services of the store replaced. */
export function useSettingsPage(services: () => Partial<GifStoreServices>): void {
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    configureGifStoreServices(services())
    setUiLocale('en')
    localStorage.clear()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
  })
  afterEach(() => {
    configureGifStoreServices()
    vi.useRealTimers()
    vi.restoreAllMocks()
    document.body.innerHTML = ''
  })
}

/** The settings as the main window's overlay holds them, after their loading has settled. */
export async function mountSettingsApp() {
  const wrapper = mount(SettingsApp, {
    props: { embedded: true, showHeaderClose: true },
    global: { plugins: [i18n], directives: { os: {} } },
    attachTo: document.body,
  })
  await flushPromises()
  await vi.advanceTimersByTimeAsync(0)
  return wrapper
}

export type SettingsWrapper = Awaited<ReturnType<typeof mountSettingsApp>>
