// Page-wide error reports: uncaught errors, unhandled promise rejections and
// errors raised while components render or react.
import type { App, ComponentPublicInstance } from 'vue'

export type Reporter = (source: string, error: unknown, extra?: Record<string, unknown>) => void

/** The report source of the component framework's hook. */
export const VUE_ERROR_SOURCE = 'vue_error_handler'

export function installPageErrorHooks(target: Pick<Window, 'addEventListener'>, report: Reporter): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    report('window_error', event.error instanceof Error ? event.error : new Error(event.message))
  })
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    report('unhandled_promise_rejection', event.reason)
  })
}

/** The failing component's declared name, or "anonymous". */
export function componentName(instance: ComponentPublicInstance | null): string {
  const options = instance?.$options as { name?: string; __name?: string } | undefined
  return options?.name || options?.__name || 'anonymous'
}

export function installAppErrorHandler(app: App, report: Reporter): void {
  app.config.errorHandler = (error, instance, info) => {
    console.error(error)
    report(VUE_ERROR_SOURCE, error, { info, component_name: componentName(instance) })
  }
}
