// What the settings' sections share with the overlay that holds them: the
// working copy (saved by the overlay), the actions of the cards, the GIPHY
// key's field state (kept while another section shows), the version text
// and the guided tour's restart. The overlay provides it once; each section
// takes it with `useSettingsContext()`.
import { type InjectionKey, type Ref, inject, provide } from 'vue'
import type { AppSettings } from '@/api'
import type { GiphyKeyField } from './giphyKeyField'
import type { SettingsActions } from './settingsActions'

export interface SettingsContext {
  working: AppSettings
  actions: SettingsActions
  giphy: GiphyKeyField
  versionText: Ref<string>
  restartGuide(): void
}

const SETTINGS_CONTEXT: InjectionKey<SettingsContext> = Symbol('settings')

export function provideSettingsContext(context: SettingsContext): void {
  provide(SETTINGS_CONTEXT, context)
}

export function useSettingsContext(): SettingsContext {
  const context = inject(SETTINGS_CONTEXT, null)
  if (!context) throw new Error('A settings section outside the settings')
  return context
}
