import { afterEach, describe, expect, it } from 'vitest'
import { errorText, getCurrentWindow, invoke, isNativeShell, listen, type ReplyPieces, type ShellGlobal, withArgsText, withReplyReader } from './bridge'

type Handler = (e: { event: string; id: number; payload: unknown; windowLabel: string }) => void

function fakeShell(reply: (cmd: string, args: unknown) => Promise<string>) {
  const handlers = new Map<string, Map<number, Handler>>()
  const calls: Array<{ cmd: string; args: unknown; registered: number[] }> = []
  const shell: ShellGlobal = {
    label: 'main',
    testFlags: {},
    invoke: (cmd, args) => {
      const a = args as { event?: string }
      calls.push({ cmd, args, registered: [...(handlers.get(a?.event ?? '')?.keys() ?? [])] })
      return reply(cmd, args)
    },
    invokeText: (cmd, argsText) => {
      calls.push({ cmd, args: argsText, registered: [] })
      return reply(cmd, argsText)
    },
    on: (event, id, fn) => {
      if (!handlers.has(event)) handlers.set(event, new Map())
      handlers.get(event)!.set(id, fn as Handler)
    },
    off: (event, id) => handlers.get(event)?.delete(id),
  }
  window.__LOOP_KEEP__ = shell
  const deliver = (event: string, payload: unknown) =>
    handlers.get(event)?.forEach((fn, id) => fn({ event, id, payload, windowLabel: 'main' }))
  return { calls, deliver, handlers }
}

afterEach(() => {
  delete window.__LOOP_KEEP__
})

describe('invoke', () => {
  it('resolves with the JSON value of the reply and sends the named arguments', async () => {
    const { calls } = fakeShell(async () => '{"items":[1,2],"ok":true}')
    await expect(invoke('load_snapshot', { filePath: '/x' })).resolves.toEqual({ items: [1, 2], ok: true })
    expect(calls[0]).toMatchObject({ cmd: 'load_snapshot', args: { filePath: '/x' } })
  })

  it('posts arguments that carry their own text as that text, and as objects to a shell that takes only objects', async () => {
    const { calls } = fakeShell(async () => 'null')
    const args = withArgsText({ snapshot: { gifs: [] } }, async () => '{"snapshot":{"gifs":[]},"made":"by the text"}')
    await invoke('save_snapshot', args)
    expect(calls[0]).toMatchObject({ cmd: 'save_snapshot', args: '{"snapshot":{"gifs":[]},"made":"by the text"}' })
    delete (window.__LOOP_KEEP__ as { invokeText?: unknown }).invokeText
    await invoke('save_snapshot', args)
    expect(calls[1]).toMatchObject({ cmd: 'save_snapshot', args: { snapshot: { gifs: [] } } })
  })

  it.each([
    ['an Error from the web view', new Error('Command nope not found'), 'Command nope not found'],
    ['a plain text', 'Failed to show main window: gone', 'Failed to show main window: gone'],
    ['an object with a message', { message: 'File missing: /a.gif' }, 'File missing: /a.gif'],
  ])('rejects with the error text given %s', async (_, failure, text) => {
    fakeShell(() => Promise.reject(failure))
    await expect(invoke('copy_to_clipboard')).rejects.toBe(text)
  })

  it('asks for a reply in pieces only for a reader of pieces, whose pieces fail with the error text', async () => {
    const asked: unknown[] = []
    fakeShell(async () => '[1,2]')
    const shell = window.__LOOP_KEEP__!
    shell.invoke = async (_cmd, _args, inPieces) => {
      asked.push(inPieces)
      const failing = Promise.reject(new Error('invalid message: no such piece of a reply is held for this page'))
      return [Promise.resolve('[1,'), failing] as ReplyPieces
    }
    const read = async (reply: string | ReplyPieces) => (typeof reply === 'string' ? reply : Promise.all(reply))
    await expect(invoke('load_snapshot', withReplyReader({}, read))).rejects.toBe('invalid message: no such piece of a reply is held for this page')
    expect(asked).toEqual([true])
    shell.invoke = async (_cmd, _args, inPieces) => {
      asked.push(inPieces)
      return '[1,2]'
    }
    await expect(invoke('load_snapshot', {})).resolves.toEqual([1, 2])
    expect(asked).toEqual([true, false])
  })

  it('rejects outside the desktop shell, where isNativeShell is false', async () => {
    expect(isNativeShell()).toBe(false)
    await expect(invoke('get_app_settings')).rejects.toBe('Not running inside the desktop shell')
    fakeShell(async () => 'null')
    expect(isNativeShell()).toBe(true)
  })

  it('gives an error its message and anything else its text', () => {
    expect(errorText(new Error('a'))).toBe('a')
    expect(errorText(42)).toBe('42')
  })
})

describe('listen', () => {
  it('has the handler in place before the shell is told, and unlistens once', async () => {
    const { calls, deliver, handlers } = fakeShell(async () => 'null')
    const seen: unknown[] = []
    const stop = await listen<{ n: number }>('indexing_progress', (e) => seen.push(e.payload))
    const listenCall = calls.find((c) => c.cmd === 'plugin:event|listen')!
    expect(listenCall.registered).toHaveLength(1)
    expect(listenCall.args).toMatchObject({ event: 'indexing_progress', eventId: listenCall.registered[0] })
    deliver('indexing_progress', { n: 1 })
    stop()
    stop()
    deliver('indexing_progress', { n: 2 })
    expect(seen).toEqual([{ n: 1 }])
    expect(handlers.get('indexing_progress')?.size ?? 0).toBe(0)
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1)
  })

  it('drops the handler again when the shell refuses', async () => {
    const { handlers } = fakeShell(() => Promise.reject(new Error('invalid event name: a b')))
    await expect(listen('a b', () => {})).rejects.toBe('invalid event name: a b')
    expect(handlers.get('a b')?.size ?? 0).toBe(0)
  })
})

describe('getCurrentWindow', () => {
  it('names its own window in every operation', async () => {
    const { calls } = fakeShell(async (cmd) => (cmd === 'plugin:window|is_visible' ? 'true' : 'null'))
    const w = getCurrentWindow()
    await w.show()
    await w.close()
    await expect(w.isVisible()).resolves.toBe(true)
    await w.setTitle('Help')
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:window|show', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
      ['plugin:window|is_visible', { label: 'main' }],
      ['plugin:window|set_title', { label: 'main', value: 'Help' }],
    ])
  })
})
