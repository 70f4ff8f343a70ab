import { describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h } from 'vue'
import { installAppErrorHandler, installPageErrorHooks } from './errorHooks'

describe('error hooks', () => {
  it('reports uncaught errors and unhandled rejections of the page', () => {
    const listeners: Record<string, (e: unknown) => void> = {}
    const report = vi.fn()
    installPageErrorHooks({ addEventListener: (type: string, fn: (e: unknown) => void) => void (listeners[type] = fn) } as never, report)
    const error = new Error('boom')
    listeners.error({ error, message: 'boom' })
    listeners.error({ error: undefined, message: 'Script error.' })
    listeners.unhandledrejection({ reason: 'Command x not found' })
    expect(report.mock.calls[0]).toEqual(['window_error', error])
    expect(report.mock.calls[1][0]).toBe('window_error')
    expect((report.mock.calls[1][1] as Error).message).toBe('Script error.')
    expect(report.mock.calls[2]).toEqual(['unhandled_promise_rejection', 'Command x not found'])
  })

  it('reports errors of components with where they arose and the component’s name', () => {
    const report = vi.fn()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const Broken = defineComponent({
      name: 'BrokenCard',
      setup() {
        return () => {
          throw new Error('render failed')
        }
      },
    })
    const app = createApp({ render: () => h(Broken) })
    installAppErrorHandler(app, report)
    app.mount(document.createElement('div'))
    expect(report).toHaveBeenCalledWith('vue_error_handler', expect.any(Error), {
      info: expect.any(String),
      component_name: 'BrokenCard',
    })
    vi.restoreAllMocks()
  })
})
