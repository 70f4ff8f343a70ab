// The page bridge under load and with hostile inputs, in the real program:
// bursts of concurrent calls and long runs of sequential ones all answer
// and leave the program and its web processes running; arguments JSON
// cannot carry reject at once; file commands refuse what is no regular file
// at once and the library stays usable.
//
//   xvfb-run -a node --test tests/e2e/bridge.e2e.mjs   (scripts/e2e does this)
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, readdirSync, truncateSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { libraryFile, readLibrary, startApp, STORE } from './lib/app.mjs'

// The program's process (found by the data folder of its profile) and the
// web engine's processes under it.
function programPid(profile) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`).toString().includes('loop-keep')) continue
      const env = readFileSync(`/proc/${entry}/environ`).toString().split('\0')
      if (env.includes(`XDG_DATA_HOME=${profile.data}`)) return Number(entry)
    } catch {}
  }
  return null
}

function childPids(pid) {
  const out = []
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`).toString().trim()
      if (text) out.push(...text.split(/\s+/).map(Number))
    }
  } catch {}
  return out.sort((a, b) => a - b)
}

const alive = (pid) => existsSync(`/proc/${pid}`)

// No web process was started anew (a crashed page's would be): every one
// now was there before. One that ended meanwhile is the splash page's,
// whose end comes a while after its window's, later under load.
function sameWebProcesses(pid, before) {
  const now = childPids(pid)
  assert.ok(now.length >= 1, 'web processes under the program')
  assert.deepEqual(now.filter((p) => !before.includes(p)), [], 'no web process started anew')
}

// Runs `calls` from the page at once ([cmd, args] each) and reports how many
// resolved and rejected, and the first few rejections.
function burst(app, calls) {
  return app.driver.executeAsyncScript(
    `const [calls, done] = arguments;
     const s = window.__LOOP_KEEP__;
     Promise.allSettled(calls.map(([cmd, args]) => s.invoke(cmd, args))).then((results) => {
       const rejected = results.filter((r) => r.status === 'rejected');
       done({ resolved: results.length - rejected.length, rejected: rejected.length,
              errors: rejected.slice(0, 3).map((r) => String(r.reason && r.reason.message || r.reason)) });
     });`,
    calls,
  )
}

function mixedCalls(n) {
  const kinds = [
    ['get_app_settings', {}],
    ['load_snapshot', {}],
    ['normalize_tags', { tags: [' Cats ', 'cats', 'DOGS'] }],
    ['plugin:app|version', {}],
  ]
  return Array.from({ length: n }, (_, i) => kinds[i % kinds.length])
}

describe('page bridge under load', { concurrency: false }, () => {
  let app
  let pid
  let webPids
  before(async () => {
    app = await startApp()
    await app.window('main')
    await app.waitFor(async () => (await app.invoke('plugin:app|version')).ok, 30000, 'the bridge')
    // After the splash hand-over, whose window (and web process) goes away.
    await app.waitFor(async () => {
      const w = await app.invoke('plugin:lk-test|windows')
      return w.ok && !w.value.some((x) => x.label === 'splashscreen')
    }, 30000, 'the splash window to go')
    pid = programPid(app.profile)
    assert.ok(pid, 'the program process')
    // The web processes once the splash page's has ended (a moment after
    // its window): one for each window left, and the network process.
    const windowCount = (await app.invoke('plugin:lk-test|windows')).value.length
    const webProcesses = () =>
      childPids(pid).filter((p) => {
        try {
          return readFileSync(`/proc/${p}/cmdline`).toString().includes('WebKitWebProcess')
        } catch {
          return false
        }
      }).length
    await app.waitFor(async () => webProcesses() === windowCount, 15000, 'one web process a window')
    webPids = childPids(pid)
    assert.ok(webPids.length >= 1, 'web processes under the program')
  })
  after(async () => {
    await app?.stop()
  })

  it('answers every one of 3,000 concurrent mixed calls, three rounds, and stays up', async () => {
    for (let round = 0; round < 3; round++) {
      const r = await burst(app, mixedCalls(3000))
      assert.deepEqual(r, { resolved: 3000, rejected: 0, errors: [] }, `round ${round + 1}`)
    }
    assert.ok(alive(pid), 'the program is alive')
    sameWebProcesses(pid, webPids)
    const tags = await app.invoke('normalize_tags', { tags: [' B', 'a', 'b'] })
    assert.deepEqual(tags, { ok: true, value: ['b', 'a'] })
    assert.equal(await app.run('return document.readyState'), 'complete')
  })

  it('answers 3,000 load_snapshot calls made one after another, then the version', async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       (async () => {
         let answered = 0;
         for (let i = 0; i < 3000; i++) { JSON.parse(await s.invoke('load_snapshot', {})); answered++; }
         return { answered, version: JSON.parse(await s.invoke('plugin:app|version', {})) };
       })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.answered, 3000, r.error)
    assert.equal(typeof r.version, 'string')
    assert.ok(alive(pid))
    sameWebProcesses(pid, webPids)
  })

  it('settles calls whose name or arguments JSON cannot carry, each with a clear error', async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       const cycle = {}; cycle.self = cycle;
       let deep = {}; for (let i = 0; i < 200; i++) deep = { deep };
       const attempt = (cmd, args) => s.invoke(cmd, args).then((v) => 'resolved ' + v, (e) => String(e && e.message || e));
       Promise.all([
         attempt('load_snapshot\\u0000xyz', {}),
         attempt('load_snapshot\\udc00', {}),
         attempt('get_app_settings', () => 1),
         attempt('get_app_settings', { cycle }),
         attempt('normalize_tags', { tags: [], deep }),
         attempt('get_app_settings', { big: 1n }),
         attempt('plugin:app|version\\u0000', {}),
       ]).then(done);`,
    )
    assert.equal(r[0], 'Command load_snapshot\\0xyz not found')
    assert.equal(r[1], 'Command load_snapshot\\udc00 not found')
    assert.match(r[2], /^Arguments of get_app_settings cannot be sent as JSON: a function has no JSON form$/)
    assert.match(r[3], /^Arguments of get_app_settings cannot be sent as JSON: /)
    assert.match(r[4], /^invalid args for command `normalize_tags`: recursion limit exceeded at line 1 column \d+$/)
    assert.match(r[5], /^Arguments of get_app_settings cannot be sent as JSON: /)
    assert.equal(r[6], 'Command plugin:app|version\\0 not allowed by ACL')
    assert.deepEqual(await app.invoke('get_app_settings').then((x) => x.ok), true)
  })

  it('refuses a name the program has no command of with the text the shell gives, its arguments unread', async () => {
    const names = ['no_such_command', 'Get_app_settings', 'get_app_settings ', 'x\u0000\t\n\r\u001b\u007f\u0085é😂"\\', 'half\ud83d', 'half\udc00 ', '']
    const r = await app.driver.executeAsyncScript(
      // The names as script text: half a surrogate pair would not survive the driver's JSON.
      `const done = arguments[0];
       const names = ${JSON.stringify(names)};
       const s = window.__LOOP_KEEP__;
       const text = (p) => p.then((v) => 'resolved ' + v, (e) => ({ error: e instanceof Error, text: String(e && e.message || e) }));
       // Posted past the page script: the shell's own answer.
       const post = (name) => window.webkit.messageHandlers.loopkeep.postMessage('{"cmd":' + JSON.stringify(name) + ',"args":{}}');
       const untouchable = { get pad() { throw new Error('read') } };
       (async () => {
         const out = [];
         for (const name of names) out.push({ page: await text(s.invoke(name, untouchable)), pageText: await text(s.invokeText(name, '{}')), shell: await text(post(name)) });
         return out;
       })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.length, names.length, JSON.stringify(r))
    for (const [i, { page, pageText, shell }] of r.entries()) {
      assert.deepEqual(page, shell, `the name ${JSON.stringify(names[i])}`)
      assert.deepEqual(pageText, shell, `the name ${JSON.stringify(names[i])}`)
    }
    assert.deepEqual(r[0].shell, { error: true, text: 'Command no_such_command not found' })
    assert.deepEqual(r[3].shell, { error: true, text: 'Command x\\0\\t\\n\\r\\u{1b}\\u{7f}\\u{85}é😂"\\ not found' })
    assert.deepEqual(r[6].shell, { error: true, text: 'invalid message: no command name' })
  })

  it('refuses binary data in the arguments before making any text of them', async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       const attempt = (args) => s.invoke('normalize_tags', args).then((v) => 'resolved ' + v, (e) => String(e && e.message || e));
       const buffer = new ArrayBuffer(8);
       const values = {
         uint8: { tags: new Uint8Array(4 * 1024 * 1024) },
         large: { tags: new Uint8Array(50 * 1024 * 1024) },
         float64: { tags: new Float64Array(3) },
         arrayBuffer: { tags: buffer },
         dataView: { tags: new DataView(buffer) },
         blob: { tags: new Blob(['cat']) },
         file: { tags: new File(['cat'], 'cat.gif') },
         nested: { tags: ['a', { x: [1, new Int16Array(2)] }] },
         whole: new Uint8Array(2),
         // Each would hold the page for a minute or more as JSON text.
         proxied: { tags: new Proxy(new Uint8Array(50 * 1024 * 1024), {}) },
         ownJsonBinary: { tags: { toJSON: () => new Uint8Array(50 * 1024 * 1024) } },
         // Sent as the JSON it names: its own form has no bytes in it.
         ownJson: { tags: ['a'], extra: { data: new Uint8Array(2), toJSON: () => 'kept' } },
       };
       (async () => {
         const out = {};
         for (const [name, args] of Object.entries(values)) out[name] = await attempt(args);
         return out;
       })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.error, undefined)
    const refused = (path, type) => `Arguments of normalize_tags cannot be sent as JSON: ${path} is binary data (a ${type}), which has no JSON form`
    assert.deepEqual(r, {
      uint8: refused('args.tags', 'Uint8Array'),
      large: refused('args.tags', 'Uint8Array'),
      float64: refused('args.tags', 'Float64Array'),
      arrayBuffer: refused('args.tags', 'ArrayBuffer'),
      dataView: refused('args.tags', 'DataView'),
      blob: refused('args.tags', 'Blob'),
      file: refused('args.tags', 'File'),
      nested: refused('args.tags[1].x[1]', 'Int16Array'),
      whole: refused('args', 'Uint8Array'),
      proxied: refused('args.tags', 'Uint8Array'),
      ownJsonBinary: refused('args.tags', 'Uint8Array'),
      ownJson: 'resolved ["a"]',
    })
  })

  it('refuses arguments over the limit of their command before making or taking them in', async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       const attempt = (p) => p.then((v) => 'resolved ' + v.slice(0, 5), (e) => String(e && e.message || e));
       const tag = 'x'.repeat(2 * 1024 * 1024);
       const post = (message) => window.webkit.messageHandlers.loopkeep.postMessage(message);
       (async () => ({
         // Refused by the page script before any text is made, as object or as text.
         page: await attempt(s.invoke('normalize_tags', { tags: [tag] })),
         pageText: await attempt(s.invokeText('normalize_tags', '{"tags":["' + tag + '"]}')),
         numbers: await attempt(s.invoke('normalize_tags', { tags: new Array(4 * 1024 * 1024).fill(0) })),
         memberName: await attempt(s.invoke('normalize_tags', { tags: [], [tag]: 1 })),
         // Posted as a message whole, as page code could: refused by the shell before it converts the text.
         posted: await attempt(post('{"cmd":"normalize_tags","args":{"tags":["' + tag + '"]}}')),
         // Within the limit, both ways.
         small: await attempt(s.invoke('normalize_tags', { tags: [' A', 'x'.repeat(900 * 1024)] })),
         // A library command takes far more.
         library: await attempt(s.invoke('has_new_gifs', { folders: [], existingItems: [], pad: tag })),
       }))().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.error, undefined)
    const refused = 'invalid args for command `normalize_tags`: the argument text is larger than 1 MiB'
    assert.deepEqual(r, { page: refused, pageText: refused, numbers: refused, memberName: refused, posted: refused, small: 'resolved ["a",', library: 'resolved false' })
    assert.equal((await app.invoke('get_app_settings')).ok, true)
  })

  it('carries a large library with text past ASCII both ways unchanged, and the store saves its edits of one', async () => {
    // Over a megabyte each way, so the call goes as a request's body (UTF-8)
    // and the reply takes its ASCII form; the file holds the characters themselves.
    const names = ['café 😂', '漢字 "quoted" \\ back', 'ünï\ttab', 'line\u2028sep 🐱', 'plain']
    const r = await app.driver.executeAsyncScript(
      `const [names, done] = arguments;
       const s = window.__LOOP_KEEP__;
       const hex = (k, w) => k.toString(16).padStart(w, '0');
       const gifs = Array.from({ length: 6000 }, (_, i) => ({
         id: hex(i + 1, 8) + '-0000-4000-8000-' + hex(i + 1, 12), file_path: '/home/u/Pictures/' + names[i % 5] + '/' + i + '.gif',
         file_name: i + '.gif', file_size: 1000 + i, date_added: '2024-05-01T12:00:00Z', title: names[i % 5] + ' ' + i,
         tags: [names[(i + 1) % 5]], usage_count: i % 7, file_type: 'gif', is_sticker: false, indexed: true }));
       const snapshot = { version: 'V2', indexed_folders: [], gifs, sort_preference: 'DateAddedDescending',
         autoplay_enabled: true, query: '', filter_mode: 'All', tag_colors: { [names[0]]: 'emoji:🐱' } };
       const store = ${STORE};
       (async () => {
         await s.invoke('save_snapshot', { snapshot });
         const back = JSON.parse(await s.invoke('load_snapshot', {}));
         const same = back.gifs.length === gifs.length && back.gifs.every((g, i) =>
           g.title === gifs[i].title && g.file_path === gifs[i].file_path && JSON.stringify(g.tags) === JSON.stringify(gifs[i].tags));
         await store.loadSnapshot();
         const id = gifs[11].id;
         await store.updateGifTags(id, ['ñandú 🦤', names[1]]);
         return { same, colors: back.tag_colors, edited: store.gifs.find((g) => g.id === id).tags, id };
       })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
      names,
    )
    assert.equal(r.error, undefined)
    assert.equal(r.same, true, 'every item read back as it was sent')
    assert.deepEqual(r.colors, { [names[0]]: 'emoji:🐱' })
    const file = readLibrary(app.profile)
    assert.equal(file.gifs.length, 6000)
    const item = file.gifs.find((g) => g.id === r.id)
    assert.deepEqual(item.tags, r.edited)
    assert.ok(item.tags.includes('ñandú 🦤'), `the edited tags: ${JSON.stringify(item.tags)}`)
    assert.equal(file.gifs[0].title, `${names[0]} 0`)
    assert.ok(readFileSync(libraryFile(app.profile), 'utf8').includes('漢字'), 'characters as they are in the file')
  })

  it('sends a large save as requests, which arrives unchanged and fails with the texts a posted call has', async () => {
    // Over 8 MiB of text: the page sends it as the bodies of requests, 8 Mi units each.
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       const names = ['café 😂', '漢字 "quoted" \\ back', 'plain'];
       const hex = (k, w) => k.toString(16).padStart(w, '0');
       const gifs = Array.from({ length: 30000 }, (_, i) => ({
         id: hex(i + 1, 8) + '-0000-4000-8000-' + hex(i + 1, 12), file_path: '/home/u/Pictures/' + names[i % 3] + '/' + i + '.gif',
         file_name: i + '.gif', file_size: 1000 + i, date_added: '2024-05-01T12:00:00Z', title: names[i % 3] + ' ' + i + ' ' + 'x'.repeat(200),
         tags: [names[(i + 1) % 3]], usage_count: i % 7, file_type: 'gif', is_sticker: false, indexed: true }));
       const snapshot = { version: 'V2', indexed_folders: [], gifs, sort_preference: 'DateAddedDescending',
         autoplay_enabled: true, query: '', filter_mode: 'All', tag_colors: { [names[0]]: 'emoji:🐱' } };
       // A call sent as a request is answered by a response, whose status the page script reads.
       let statusReads = 0;
       const status = Object.getOwnPropertyDescriptor(Response.prototype, 'status');
       Object.defineProperty(Response.prototype, 'status', { configurable: true,
         get() { statusReads++; return status.get.call(this); } });
       const requests = () => statusReads;
       const attempt = (p) => p.then((v) => 'resolved ' + v, (e) => String(e && e.message || e));
       // The same malformed arguments, small (posted) and large (sent as a request).
       // (To a command that takes a library's items: one that takes a few tags refuses the large one unread.)
       const malformed = (n) => '{"items":["' + 'a'.repeat(n) + '"], x}';
       (async () => {
         const textLength = JSON.stringify({ snapshot }).length;
         const before = requests();
         await s.invoke('save_snapshot', { snapshot });
         const sentAsRequests = requests() - before;
         const back = JSON.parse(await s.invoke('load_snapshot', {}));
         const same = back.gifs.length === gifs.length && back.gifs.every((g, i) =>
           g.title === gifs[i].title && g.file_path === gifs[i].file_path && JSON.stringify(g.tags) === JSON.stringify(gifs[i].tags));
         // A character of two units across the place a piece would end: it goes whole in the next piece.
         const piece = 8 * 1024 * 1024;
         const straddling = (title) => JSON.stringify({ snapshot: { ...snapshot, gifs: [{ ...gifs[0], title }] } });
         const at = straddling('@').indexOf('@');
         const title = 'x'.repeat(piece - 1 - at) + '😂 end';
         const straddled = straddling(title);
         const highHalfAtCut = straddled.charCodeAt(piece - 1) === 0xd83d;
         await s.invokeText('save_snapshot', straddled);
         const straddledBack = JSON.parse(await s.invoke('load_snapshot', {})).gifs[0].title === title;
         const big = 'x'.repeat(9 * 1024 * 1024);
         return { textLength, sentAsRequests, same, colors: back.tag_colors, highHalfAtCut, straddledBack,
           unknown: [await attempt(s.invokeText('no_such_command', '{}')), await attempt(s.invokeText('no_such_command', '{"pad":"' + big + '"}'))],
           builtin: await attempt(s.invokeText('plugin:app|version', '{"pad":"' + big + '"}')),
           malformed: [await attempt(s.invokeText('index_unindexed_files', malformed(10))), await attempt(s.invokeText('index_unindexed_files', malformed(big.length)))],
           requests: requests() - before };
       })().finally(() => Object.defineProperty(Response.prototype, 'status', status))
         .then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.error, undefined)
    assert.ok(r.textLength > 8 * 1024 * 1024, `${r.textLength} characters`)
    assert.equal(r.sentAsRequests, Math.ceil(r.textLength / (8 * 1024 * 1024)), 'the save went as requests of 8 Mi units')
    assert.equal(r.highHalfAtCut, true)
    assert.equal(r.straddledBack, true, 'a character across a piece\'s end arrived whole')
    assert.equal(r.same, true, 'every item read back as it was sent')
    assert.deepEqual(r.colors, { 'café 😂': 'emoji:🐱' })
    assert.deepEqual(r.unknown, ['Command no_such_command not found', 'Command no_such_command not found'])
    assert.equal(r.builtin, 'invalid args for built-in operation plugin:app|version: larger than 1024 KiB')
    // The same error, its column moved by the longer text before it.
    const column = (e) => Number(/^invalid args for command `index_unindexed_files`: .+ at line 1 column (\d+)$/.exec(e)?.[1])
    assert.ok(column(r.malformed[0]) > 0, r.malformed[0])
    assert.equal(r.malformed[1].replace(/column \d+$/, ''), r.malformed[0].replace(/column \d+$/, ''))
    assert.equal(column(r.malformed[1]) - column(r.malformed[0]), 9 * 1024 * 1024 - 10)
    // The unknown command's long text is refused by the page: it is not sent.
    assert.equal(r.requests, r.sentAsRequests + 2 + 2 * 2,
      'the save, the save across a character, the built-in operation and the malformed arguments went as requests')
    const file = readFileSync(libraryFile(app.profile), 'utf8')
    assert.ok(file.includes('漢字') && file.includes('café 😂'), 'characters as they are in the file')
  })

  it('refuses requests to the call address that the page script did not send, and arguments over the limit', async () => {
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const s = window.__LOOP_KEEP__;
       const body = JSON.stringify({ snapshot: { version: 'V2', indexed_folders: [], gifs: [], sort_preference: 'NameAscending',
         autoplay_enabled: true, query: 'refused', filter_mode: 'All', tag_colors: {} } });
       const send = (init) => fetch('/.call?%22save_snapshot%22', { method: 'POST', ...init })
         .then(async (res) => res.status + ' ' + await res.text(), (e) => 'failed: ' + String(e && e.message || e));
       (async () => {
         const out = {
           // Page code's own requests: no token, a guessed one, a body the engine keeps elsewhere.
           noToken: await send({ body }),
           guessedToken: await send({ body, headers: { 'Loop-Keep-Call': '00000000-0000-4000-8000-000000000000' } }),
           blob: await send({ body: new Blob([body]) }),
           form: await send({ body: new FormData() }),
         };
         // Over 512 MiB (a rope: never made whole), refused before anything is sent.
         let huge = 'x'.repeat(1024 * 1024);
         while (huge.length <= 512 * 1024 * 1024) huge += huge;
         out.overLimit = await s.invokeText('save_snapshot', huge).then(() => 'resolved', (e) => String(e && e.message || e));
         huge = null;
         out.query = JSON.parse(await s.invoke('load_snapshot', {})).query;
         return out;
       })().then(done, (e) => done({ error: String(e && e.message || e) }));`,
    )
    assert.equal(r.error, undefined)
    const refused = "500 Calls are answered only for the app's own pages"
    assert.deepEqual(
      { noToken: r.noToken, guessedToken: r.guessedToken, blob: r.blob, form: r.form },
      { noToken: refused, guessedToken: refused, blob: refused, form: refused },
    )
    assert.equal(r.overLimit, 'Arguments of save_snapshot are larger than 512 MiB of JSON text')
    assert.notEqual(r.query, 'refused', 'no refused save was written')
    assert.ok(alive(pid), 'the program is alive')
    sameWebProcesses(pid, webPids)
    assert.equal((await app.invoke('get_app_settings')).ok, true)
  })

  it('refuses at once for import and export what is no regular file, and answers the next call', async () => {
    const dir = join(app.profile.dir, 'files')
    mkdirSync(join(dir, 'folder.json'), { recursive: true })
    execFileSync('mkfifo', [join(dir, 'pipe.json')])
    writeFileSync(join(dir, 'huge.json'), '{')
    truncateSync(join(dir, 'huge.json'), 512 * 1024 * 1024 + 1)  // sparse: no blocks written
    const cases = [
      [join(dir, 'pipe.json'), 'the path names a named pipe, not a regular file', 'the path names a named pipe, not a regular file'],
      ['/dev/zero', 'the path names a device, not a regular file', 'the path names a device, not a regular file'],
      [join(dir, 'folder.json'), 'the path names a folder, not a regular file', 'the path names a folder, not a regular file'],
      ['library.json', 'the path is not absolute', 'the path is not absolute'],
      [join(dir, 'huge.json'), 'the file is larger than 512 MiB', null],
    ]
    for (const [path, readError, writeError] of cases) {
      const started = Date.now()
      const imported = await app.invoke('import_library', { filePath: path, replace: true })
      assert.deepEqual(imported, { ok: false, error: `Failed to read file: ${readError}` }, path)
      if (writeError) {
        const exported = await app.invoke('export_library', { filePath: path })
        assert.deepEqual(exported, { ok: false, error: `Failed to write file: ${writeError}` }, path)
      }
      assert.ok(Date.now() - started < 5000, `${path} answered at once`)
      assert.equal((await app.invoke('get_app_settings')).ok, true, `after ${path}`)
    }
    // A regular file still goes both ways.
    const out = join(dir, 'export.json')
    assert.deepEqual(await app.invoke('export_library', { filePath: out }), { ok: true, value: null })
    const back = await app.invoke('import_library', { filePath: out, replace: false })
    assert.equal(back.ok, true, back.error)
  })
})
