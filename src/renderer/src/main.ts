// The main window's page: error hooks first, then the start-up routine.
import './styles/shared.css'
import './styles/main.css'
import { createPinia } from 'pinia'
import { createApp } from 'vue'
import { call, getVersion, isNativeShell } from './api'
import App from './App.vue'
import { captureRendererError, initAnalytics, trackEvent } from './analytics'
import { osDirective } from './directives/os'
import { i18n, setUiLocale } from './i18n'
import { startRenderer, showStartupFailure } from './startup/bootstrap'
import { installAppErrorHandler, installPageErrorHooks } from './startup/errorHooks'
import { handOverSplash } from './startup/handover'
import { useGifStore } from './stores/gif'
import { useTheme } from './theme/useTheme'

const report = (source: string, error: unknown, extra?: Record<string, unknown>) =>
  captureRendererError(source, error, extra)

installPageErrorHooks(window, report)

// The icon font is megabytes: it loads now, beside the library's load, and
// not at the first layout, just before the hand-over waits for the fonts.
for (const font of ['24px "Material Symbols Rounded"', '16px "Roboto"']) document.fonts?.load(font).catch(() => {})

void startRenderer({
  getVersion: () => getVersion(),
  getAnalyticsContext: () => call('get_analytics_context'),
  initAnalytics,
  applySavedTheme: () => {
    const theme = useTheme()
    theme.setTheme(theme.getSavedTheme(), {})
  },
  createApp: () => {
    const app = createApp(App)
    const pinia = createPinia()
    app.use(pinia)
    app.directive('os', osDirective)
    return { app, store: useGifStore(pinia) }
  },
  setUiLocale: (language) => void setUiLocale(language),
  installMessages: (app) => app.use(i18n),
  installErrorHandler: (app) => installAppErrorHandler(app, report),
  mount: (app) => void app.mount('#app'),
  showFailureNotice: () => showStartupFailure(),
  handOver: () => (isNativeShell() ? handOverSplash({ report: (error, source) => report(source, error) }) : Promise.resolve()),
  track: trackEvent,
})
