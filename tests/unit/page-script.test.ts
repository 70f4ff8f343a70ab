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

// The program's commands as the shell gives them: each with its argument limit and refusal.
const refusal = (name: string, size: string) => `invalid args for command \`${name}\`: the argument text is larger than ${size}`
const limits = {
  save_snapshot: [512 * MiB, refusal('save_snapshot', '512 MiB')],
  load_snapshot: [MiB, refusal('load_snapshot', '1 MiB')],
  normalize_tags: [MiB, refusal('normalize_tags', '1 MiB')],
  tiny: [256, refusal('tiny', '256 bytes')],
  // Any name the program has arrives whole.
  'load_snapshot\u0000x/?#é': [512 * MiB, refusal('load_snapshot\u0000x/?#é', '512 MiB')],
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
  install('main', {}, 'loopkeep', token, limits)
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

describe('arguments the page refuses before making or sending their text', () => {
  // A value that fails the test if anything reads it.
  const untouchable = () => ({
    get pad(): string {
      throw new Error('the arguments were read')
    },
    toJSON() {
      throw new Error('the arguments were made into text')
    },
  })
  // A Proxy that counts what is asked of the value it wraps.
  const counted = <T extends object>(target: T) => {
    const asked: string[] = []
    const proxy = new Proxy(target, {
      get(t, key, receiver) {
        asked.push(`get ${String(key)}`)
        return Reflect.get(t, key, receiver)
      },
      ownKeys(t) {
        asked.push('ownKeys')
        return Reflect.ownKeys(t)
      },
    })
    return { proxy, asked }
  }
  const notFound = (shown: string) => new Error(`Command ${shown} not found`)
  const binary = (cmd: string, path: string, type: string) =>
    `Arguments of ${cmd} cannot be sent as JSON: ${path} is binary data (a ${type}), which has no JSON form`

  it.each([
    ['an unknown name, its arguments never read', () => shell.invoke('no_such_command', untouchable()), notFound('no_such_command')],
    ['an unknown name with a long text', () => shell.invokeText!('no_such_command', text(100 * MiB)), notFound('no_such_command')],
    ['a name that differs in letter case', () => shell.invoke('Save_snapshot', untouchable()), notFound('Save_snapshot')],
    ['a name with control characters, shown escaped', () => shell.invoke('x\u0000\t\n\r\u001b\u007f\u0085é😂"\\', {}), notFound('x\\0\\t\\n\\r\\u{1b}\\u{7f}\\u{85}é😂"\\')],
    ['a name with half a surrogate pair, shown in its JSON form', () => shell.invoke('load\udc00\n', untouchable()), notFound('load\\udc00\\n')],
    ['no name', () => shell.invoke('', untouchable()), new Error('invalid message: no command name')],
    [
      'a typed array behind toJSON',
      () => shell.invoke('save_snapshot', { a: [{ toJSON: () => ({ x: [1, new Uint8Array(64 * MiB)] }) }] }),
      binary('save_snapshot', 'args.a[0].x[1]', 'Uint8Array'),
    ],
    ['an ArrayBuffer as a value\'s JSON form', () => shell.invoke('save_snapshot', { toJSON: () => new ArrayBuffer(8) }), binary('save_snapshot', 'args', 'ArrayBuffer')],
    ['a typed array inside a Proxy', () => shell.invoke('save_snapshot', { data: new Proxy(new Float64Array(8 * MiB), {}) }), binary('save_snapshot', 'args.data', 'Float64Array')],
    ['a DataView inside a Proxy', () => shell.invoke('save_snapshot', { data: new Proxy(new DataView(new ArrayBuffer(8)), {}) }), binary('save_snapshot', 'args.data', 'DataView')],
    ['an array of 4 M numbers', () => shell.invoke('normalize_tags', { tags: new Array(4 * MiB).fill(0) }), limits.normalize_tags[1]],
    ['a member name of 100 MB', () => shell.invoke('normalize_tags', { ['x'.repeat(100 * MiB)]: 1 }), limits.normalize_tags[1]],
    // Some 1.6 MB of text, none of it in strings.
    ['many members without strings', () => shell.invoke('normalize_tags', Object.fromEntries(Array.from({ length: 100000 }, (_, i) => [`k${i}`, i % 2 === 0]))), limits.normalize_tags[1]],
    ['arrays of nulls', () => shell.invoke('normalize_tags', { tags: Array.from({ length: 300000 }, () => [null]) }), limits.normalize_tags[1]],
    ['a long text as a value\'s JSON form', () => shell.invoke('normalize_tags', { tags: { toJSON: () => 'x'.repeat(100 * MiB) } }), limits.normalize_tags[1]],
    [
      'arguments whose getter fails',
      () => shell.invoke('normalize_tags', {
        get tags(): string[] {
          throw new Error('boom')
        },
      }),
      'Arguments of normalize_tags cannot be sent as JSON: boom',
    ],
  ])('refuses %s at once', async (_, call, refused) => {
    await expect(call()).rejects.toEqual(refused)
    expect(posted).toEqual([])
    expect(fetched).toEqual([])
  })

  it('leaves built-in operations to the shell, which knows them', async () => {
    await expect(shell.invoke('plugin:app|version', {})).resolves.toBe('null')
    expect(posted).toEqual(['{"cmd":"plugin:app|version","args":{}}'])
  })

  it('neither walks an array nor a Proxy past the limit', async () => {
    const array = counted(new Array(4 * MiB).fill(0))
    const bytes = counted(new Uint8Array(64 * MiB))
    await expect(shell.invoke('normalize_tags', { tags: array.proxy })).rejects.toBe(limits.normalize_tags[1])
    await expect(shell.invoke('save_snapshot', { data: bytes.proxy })).rejects.toBe(binary('save_snapshot', 'args.data', 'Uint8Array'))
    // The length and a look for toJSON; no element and no list of keys.
    expect(array.asked).toEqual(['get toJSON', 'get length'])
    expect(bytes.asked).toEqual(['get toJSON', 'get Symbol(Symbol.toStringTag)'])
  })

  it('asks a value for its JSON form once, and checks that form', async () => {
    let asked = 0
    const args = { when: new Date(0), tags: { toJSON: () => (asked++, ['a', 'b']) } }
    await expect(shell.invoke('normalize_tags', args)).resolves.toBe('null')
    expect(asked).toBe(1)
    expect(posted).toEqual(['{"cmd":"normalize_tags","args":{"when":"1970-01-01T00:00:00.000Z","tags":["a","b"]}}'])
  })
})

describe('arguments within their limit', () => {
  // Values of every kind: their least text is counted, never more than they make.
  const assorted = (pad: number) => ({
    s: 'q"\\\n' + 'x'.repeat(pad),
    n: [0, -1.5e300, NaN, 12345678],
    b: [true, false, null],
    gone: undefined,
    f: () => 1,
    holes: [undefined, () => 1, Symbol('s'), [], {}],
    boxed: [Object('text'), Object(7), Object(false)],
  })
  const exactly = (units: number, withToJSON: boolean) => {
    const args = (pad: number) => ({ ...assorted(pad), ...(withToJSON ? { date: new Date(0) } : {}) })
    const pad = units - JSON.stringify(args(0)).length
    expect(pad).toBeGreaterThan(0)
    return args(pad)
  }

  it.each([false, true])('go at their limit and are refused one unit over it (with a value that has a JSON form of its own: %s)', async (withToJSON) => {
    const atLimit = exactly(256, withToJSON)
    await expect(shell.invoke('tiny', atLimit)).resolves.toBe('null')
    expect(posted).toEqual(['{"cmd":"tiny","args":' + JSON.stringify(atLimit) + '}'])
    await expect(shell.invoke('tiny', exactly(257, withToJSON))).rejects.toBe(limits.tiny[1])
    expect(posted).toHaveLength(1)
  })

  it.each([
    ['4 M numbers', () => ({ tags: new Array(4 * MiB).fill(7) })],
    ['a library of 100,000 items', () => ({ snapshot: { version: 'V2', gifs: Array.from({ length: 100000 }, (_, i) => ({ id: `id-${i}`, title: `cat ${i}`, tags: ['a'], file_size: i, is_sticker: false })) } })],
  ])('go whole when large: %s', async (_, make) => {
    const args = make()
    await expect(shell.invoke('save_snapshot', args)).resolves.toBe('null')
    expect(fetched.map((f) => f.body).join('')).toBe(JSON.stringify(args))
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
