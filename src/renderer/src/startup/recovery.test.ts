import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import type { UnresponsiveTexts } from '../api/bridge'
import { PAGE_RELOADED_EVENT, followPageRecovery } from './recovery'

function setup() {
  const locale = ref('en')
  const given: UnresponsiveTexts[] = []
  const notices: { title: string; message: string }[] = []
  let handler: ((event: { payload: unknown }) => void) | null = null
  let listened = ''
  const start = () =>
    followPageRecovery({
      listen: async (event, h) => {
        listened = event
        handler = h
        return () => (handler = null)
      },
      setUnresponsiveTexts: async (texts) => {
        given.push(texts)
      },
      locale: () => locale.value,
      t: (key) => `${locale.value}:${key}`,
      notify: (n) => notices.push(n),
      log: () => {},
    })
  return { locale, given, notices, start, send: (payload: unknown) => handler?.({ payload }), listening: () => listened }
}

describe('followPageRecovery', () => {
  it.each([
    [{ reason: 'crashed' }, 'en:pageRecovery.crashedMessage'],
    [{ reason: 'unresponsive' }, 'en:pageRecovery.unresponsiveMessage'],
    [null, 'en:pageRecovery.crashedMessage'],
  ])('a reload notice %j is told as %s', async (payload, message) => {
    const s = setup()
    await s.start()
    expect(s.listening()).toBe(PAGE_RELOADED_EVENT)
    s.send(payload)
    expect(s.notices).toEqual([expect.objectContaining({ title: 'en:pageRecovery.reloadedTitle', message })])
  })

  it('gives the offer texts at once and again in each new language, and stops when dropped', async () => {
    const s = setup()
    const stop = await s.start()
    expect(s.given).toEqual([
      { title: 'en:pageRecovery.offerTitle', message: 'en:pageRecovery.offerMessage', wait: 'en:pageRecovery.wait', reload: 'en:pageRecovery.reload' },
    ])
    s.locale.value = 'de'
    await nextTick()
    expect(s.given.map((g) => g.reload)).toEqual(['en:pageRecovery.reload', 'de:pageRecovery.reload'])
    stop()
    s.locale.value = 'fr'
    await nextTick()
    s.send({ reason: 'crashed' })
    expect(s.given).toHaveLength(2)
    expect(s.notices).toEqual([])
  })
})
