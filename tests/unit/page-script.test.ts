// The script the shell gives every page of its own: which way a call goes
// to the shell (posted as one text, or a large one as a request's body),
// and that both ways settle with the same kind of answer.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { ShellGlobal } from '../../src/renderer/src/api/bridge'

const source = readFileSync(resolve(__dirname, '../../backend/src/shell/page_script.js'), 'utf8')
const token = '0d6f5a4e-1111-4222-8333-444455556666'
const MiB = 1024 * 1024
// Members of a request's options the engine reads whether they are given or not.
const unsetOptions = ['signal', 'integrity', 'keepalive', 'priority', 'window', 'duplex', 'referrer']

interface Sent {
  url: string
  method?: string
  body?: unknown
  headers: Record<string, string>
}

let posted: string[] = []
let fetched: Sent[] = []
let postReply: () => Promise<string> = async () => 'null'
let fetchReply: () => Promise<Response> = async () => new Response('null', { status: 200 })
let shell: ShellGlobal

beforeAll(() => {
  const w = window as unknown as Record<string, unknown>
  w.webkit = {
    messageHandlers: {
      loopkeep: {
        postMessage: (message: string) => {
          posted.push(message)
          return postReply()
        },
      },
    },
  }
  w.fetch = (url: string, init: Record<string, unknown>) => {
    // As the engine does: every member of the options is looked up.
    for (const name of unsetOptions) void init[name]
    fetched.push({ url, method: init.method as string, body: init.body, headers: { ...(init.headers as Record<string, string>) } })
    return fetchReply()
  }
  const install = new Function(`return (${source}\n)`)() as (...args: unknown[]) => void
  install('main', {}, 'loopkeep', token)
  shell = window.__LOOP_KEEP__!
})

beforeEach(() => {
  posted = []
  fetched = []
  postReply = async () => 'null'
  fetchReply = async () => new Response('null', { status: 200 })
})

const text = (length: number, tail = '') => {
  const head = '{"pad":"'
  return head + 'x'.repeat(length - head.length - tail.length - 2) + tail + '"}'
}

describe('the way a call goes', () => {
  it.each([
    ['a small call', 'posted', text(100)],
    ['a call just under a megabyte, characters past ASCII as they are', 'posted', text(MiB - 1, 'café 😂')],
    ['a call of a megabyte', 'sent as a request', text(MiB)],
    ['a larger call with characters past ASCII', 'sent as a request', text(5 * MiB, 'café 😂')],
  ])('%s is %s', async (_, way, argsText) => {
    await expect(shell.invokeText!('save_snapshot', argsText)).resolves.toBe('null')
    if (way === 'posted') {
      expect(fetched).toEqual([])
      expect(posted).toHaveLength(1)
      expect(posted[0]).toBe('{"cmd":"save_snapshot","args":' + argsText + '}')
      return
    }
    expect(posted).toEqual([])
    expect(fetched).toHaveLength(1)
    const [sent] = fetched
    expect(sent.url).toBe('/.call?%22save_snapshot%22')
    expect(sent.method).toBe('POST')
    // The text itself, characters past ASCII and all: no copy made on the way.
    expect(sent.body).toBe(argsText)
    expect(sent.headers['Loop-Keep-Call']).toBe(token)
    expect(sent.headers['Loop-Keep-Length']).toBe(String(argsText.length))
  })

  it('sends a call past 8 Mi units in pieces, in order, never splitting a surrogate pair', async () => {
    // The emoji's two halves would straddle the first cut.
    const argsText = '{"pad":"' + 'x'.repeat(8 * MiB - 9) + '😂' + 'é'.repeat(8 * MiB) + '"}'
    await expect(shell.invokeText!('save_snapshot', argsText)).resolves.toBe('null')
    expect(posted).toEqual([])
    expect(fetched.map((f) => f.headers['Loop-Keep-Piece'])).toEqual(['1 0 3', '1 1 3', '1 2 3'])
    expect(fetched.every((f) => f.headers['Loop-Keep-Length'] === String(argsText.length))).toBe(true)
    expect(fetched.map((f) => f.body).join('')).toBe(argsText)
    const first = fetched[0].body as string
    expect(first.length).toBe(8 * MiB - 1)
    expect(first.charCodeAt(first.length - 1)).not.toBe(0xd83d)
  })

  it('names the command as its JSON text, so any name arrives whole', async () => {
    await shell.invokeText!('load_snapshot\u0000x/?#é', text(MiB))
    expect(fetched[0].url).toBe('/.call?' + encodeURIComponent('"load_snapshot\\u0000x/?#é"'))
    expect(JSON.parse(decodeURIComponent(fetched[0].url.slice('/.call?'.length)))).toBe('load_snapshot\u0000x/?#é')
  })

  it('sends arguments the page passes as an object the same way once their text is large', async () => {
    await shell.invoke('save_snapshot', { snapshot: { pad: 'y'.repeat(MiB) } })
    expect(posted).toEqual([])
    expect(JSON.parse(fetched[0].body as string)).toEqual({ snapshot: { pad: 'y'.repeat(MiB) } })
  })
})

describe('the answer of a call sent as a request', () => {
  it.each([
    ['a reply', async () => new Response('["a","b"]', { status: 200 }), { resolves: '["a","b"]' }],
    ['an error of the command', async () => new Response('Command nope not found', { status: 500 }), { rejects: 'Command nope not found' }],
    ['a refusal', async () => new Response("Calls are answered only for the app's own pages", { status: 500 }), { rejects: "Calls are answered only for the app's own pages" }],
    ['a failure without a text', async () => new Response('', { status: 502 }), { rejects: 'save_snapshot could not be sent: status 502' }],
    ['a request that fails', () => Promise.reject(new TypeError('Load failed')), { rejects: 'save_snapshot could not be sent: Load failed' }],
  ])('settles as a posted call would, for %s', async (_, reply, outcome) => {
    fetchReply = reply
    const call = shell.invokeText!('save_snapshot', text(MiB))
    if ('resolves' in outcome) await expect(call).resolves.toBe(outcome.resolves)
    else await expect(call).rejects.toBe(outcome.rejects)
  })
})

describe('what the page itself can see of a call sent as a request', () => {
  it('neither its own fetch nor getters on Object.prototype see the call or its token', async () => {
    const seen: unknown[] = []
    // Made before the getters are in place, which would see the reply's own options.
    const reply = new Response('null', { status: 200 })
    fetchReply = async () => reply
    const w = window as unknown as Record<string, unknown>
    const shellFetch = w.fetch
    w.fetch = (...args: unknown[]) => {
      seen.push(args)
      return Promise.resolve(new Response('null'))
    }
    for (const name of [...unsetOptions, 'headers', 'Loop-Keep-Call']) {
      Object.defineProperty(Object.prototype, name, {
        configurable: true,
        get() {
          seen.push(this)
          return undefined
        },
      })
    }
    try {
      await expect(shell.invokeText!('save_snapshot', text(MiB))).resolves.toBe('null')
    } finally {
      for (const name of [...unsetOptions, 'headers', 'Loop-Keep-Call']) delete (Object.prototype as Record<string, unknown>)[name]
      w.fetch = shellFetch
    }
    expect(seen).toEqual([])
    expect(fetched).toHaveLength(1)
  })
})

describe('a long reply in pieces', () => {
  const parts = ['{"gifs":[1,', '2,3', '],"x":"é"}']
  const answerInPieces = (failing?: number) => {
    postReply = async () => {
      const message = posted[posted.length - 1]
      if (message.charCodeAt(0) !== 1) return '\u00017 3\n' + parts[0]
      const index = Number(message.split(' ')[1])
      if (index === failing) throw 'invalid message: no such piece of a reply is held for this page'
      return parts[index]
    }
  }

  it('asks for every other piece at once and joins them', async () => {
    answerInPieces()
    await expect(shell.invoke('load_snapshot', {})).resolves.toBe(parts.join(''))
    expect(posted.slice(1)).toEqual(['\u00017 1', '\u00017 2'])
  })

  it('hands a caller that reads pieces their promises, in order', async () => {
    answerInPieces()
    const pieces = (await shell.invoke('load_snapshot', {}, true)) as Promise<string>[]
    // All asked for before the first is read.
    expect(posted).toHaveLength(3)
    expect(await Promise.all(pieces)).toEqual(parts)
  })

  it('fails as the call would when a piece is refused', async () => {
    answerInPieces(2)
    await expect(shell.invoke('load_snapshot', {})).rejects.toBe('invalid message: no such piece of a reply is held for this page')
    const pieces = (await shell.invoke('load_snapshot', {}, true)) as Promise<string>[]
    await expect(pieces[1]).resolves.toBe(parts[1])
    await expect(pieces[2]).rejects.toBe('invalid message: no such piece of a reply is held for this page')
  })

  it('leaves a reply in one piece as it is', async () => {
    postReply = async () => '{"gifs":[]}'
    await expect(shell.invoke('load_snapshot', {}, true)).resolves.toBe('{"gifs":[]}')
  })
})

describe('holding the first showing', () => {
  it('settles once every hold has, a failed one as well', async () => {
    let release!: () => void
    let fail!: (e: unknown) => void
    shell.holdFirstShow!(new Promise<void>((r) => (release = r)))
    shell.holdFirstShow!(new Promise<void>((_, f) => (fail = f)))
    let held = true
    const done = shell.firstShowHeld!().then(() => (held = false))
    release()
    await Promise.resolve()
    await Promise.resolve()
    expect(held).toBe(true)
    fail(new Error('catalog missing'))
    await done
    expect(held).toBe(false)
  })
})
