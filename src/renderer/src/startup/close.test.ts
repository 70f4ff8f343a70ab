import { describe, expect, it } from 'vitest'
import { holdCloseForSave, type CloseWindow } from './close'

function fakeWindow() {
  const steps: string[] = []
  let handler: (() => void | Promise<void>) | null = null
  const win: CloseWindow = {
    onCloseRequested: async (h) => {
      handler = h
      return () => {
        steps.push('unlisten')
        handler = null
      }
    },
    close: async () => {
      steps.push('close')
    },
  }
  const request = () => handler?.()
  return { win, steps, request, subscribed: () => handler !== null }
}

describe('holdCloseForSave', () => {
  it('saves, drops the subscription, then closes; a second request meanwhile does nothing', async () => {
    const { win, steps, request } = fakeWindow()
    let finishSave!: () => void
    await holdCloseForSave({
      window: win,
      save: () => {
        steps.push('save')
        return new Promise<void>((r) => (finishSave = r))
      },
    })
    const first = request()
    await request() // while the save runs
    expect(steps).toEqual(['save'])
    finishSave()
    await first
    expect(steps).toEqual(['save', 'unlisten', 'close'])
  })

  it('closes after a failed save and logs both kinds of failure', async () => {
    const { win, steps, request } = fakeWindow()
    const logged: string[] = []
    win.close = async () => {
      steps.push('close')
      throw 'Window main may act only on itself'
    }
    await holdCloseForSave({
      window: win,
      save: () => Promise.reject('disk full'),
      log: (message, error) => logged.push(`${message} ${error}`),
    })
    await request()
    expect(steps).toEqual(['unlisten', 'close'])
    expect(logged).toEqual([
      'Failed to save snapshot on close: disk full',
      'Failed to close window after save: Window main may act only on itself',
    ])
  })
})
