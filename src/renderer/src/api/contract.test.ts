// The command layer's contract with the real back end: lk-harness runs the
// real dispatcher and commands (no windows) on a fixture library of real
// GIF files, and every reply and event is checked against the descriptions
// the page is typed by. A field renamed, dropped or added on either side
// fails here.
// @vitest-environment node
import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { gifBytes } from '../../../../tests/support/gif.mjs'
import { type CommandName, type CommandReply, commands } from './commands'
import { type EventName, events } from './events'
import type { GifItem, GifLibrarySnapshot, IndexedFolder } from './records'
import { problemsOf } from './schema'

const root = resolve(__dirname, '../../../..')
const build = process.env.LOOPKEEP_BUILD ?? 'build/release'
const harnessPath = resolve(root, build, 'bin/lk-harness')
// Under `make test` the harness is built first; a plain `npx vitest run`
// without a build skips this file.
const required = process.env.LOOPKEEP_REQUIRE_HARNESS === '1'
const available = existsSync(harnessPath)

// Commands another part of the back end answers once it is built (GIPHY,
// updates, feedback, analytics), and those that need windows.
const NOT_IN_HARNESS_YET = new Set<CommandName>([
  'install_update',
  'check_for_updates',
  'cancel_update',
  'submit_feedback_message',
  'get_analytics_context',
  'get_current_architecture',
  'get_current_version',
  'import_external_gif',
  'copy_external_to_clipboard',
  'search_all_providers',
  'get_trending_gifs',
  'search_external_provider',
  'validate_giphy_api_key',
  'get_external_provider_status',
  'list_external_providers',
])
const WINDOW_COMMANDS = new Set<CommandName>([
  'open_help_window',
  'open_main_window',
  'restart_app',
  'open_settings_window',
  'set_window_icon',
  'close_splashscreen',
])

interface Line {
  id?: number
  ok?: unknown
  err?: string
  event?: string
  payload?: unknown
}

class Harness {
  private readonly child: ChildProcessWithoutNullStreams
  private readonly waiting = new Map<number, (line: Line) => void>()
  private nextId = 1
  readonly events: Array<{ event: string; payload: unknown }> = []
  readonly stderr: string[] = []

  constructor(env: NodeJS.ProcessEnv) {
    this.child = spawn(harnessPath, [], { env, stdio: ['pipe', 'pipe', 'pipe'] })
    createInterface({ input: this.child.stdout }).on('line', (text) => {
      const line = JSON.parse(text) as Line
      if (line.event !== undefined) this.events.push({ event: line.event, payload: line.payload })
      else if (typeof line.id === 'number') this.waiting.get(line.id)?.(line)
    })
    this.child.stderr.on('data', (d) => this.stderr.push(String(d)))
  }

  /** Sends one command; resolves with { ok } or { err }. */
  send(cmd: string, args: Record<string, unknown> = {}): Promise<Line> {
    const id = this.nextId++
    return new Promise((res) => {
      this.waiting.set(id, res)
      this.child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n')
    })
  }

  /** A reply that must succeed and fit its description. */
  async call<K extends CommandName>(cmd: K, args: Record<string, unknown> = {}): Promise<CommandReply<K>> {
    const line = await this.send(cmd, args)
    expect(line.err, `${cmd} failed`).toBeUndefined()
    expect(problemsOf(commands[cmd].args, args), `${cmd} arguments`).toEqual([])
    expect(problemsOf(commands[cmd].reply, line.ok), `${cmd} reply`).toEqual([])
    return line.ok as CommandReply<K>
  }

  async stop(): Promise<void> {
    this.child.stdin.end()
    await new Promise((r) => this.child.once('exit', r))
  }
}

describe.skipIf(!available && !required)('commands against the real back end (lk-harness)', () => {
  let dir: string
  let lib: string
  let h: Harness

  beforeAll(() => {
    if (!available) throw new Error(`lk-harness is not built: ${harnessPath}`)
    dir = mkdtempSync(join(tmpdir(), 'lk-contract-'))
    lib = join(dir, 'gifs')
    mkdirSync(join(lib, 'sub'), { recursive: true })
    writeFileSync(join(lib, 'wave.gif'), gifBytes({ frames: 3, seed: 1 }))
    writeFileSync(join(lib, 'sub', 'ghost.gif'), gifBytes({ frames: 2, transparent: true, seed: 2 }))
    writeFileSync(join(lib, 'twin-a.gif'), gifBytes({ frames: 4, width: 6, seed: 3 }))
    copyFileSync(join(lib, 'twin-a.gif'), join(lib, 'twin-b.gif'))
    h = new Harness({ ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), LC_ALL: 'C.UTF-8' })
  })

  afterAll(async () => {
    await h?.stop()
    if (dir) rmSync(dir, { recursive: true, force: true })
  })

  it('answers every command the page knows, by the same names', async () => {
    for (const name of Object.keys(commands) as CommandName[]) {
      const line = await h.send(name, {})
      if (line.err === `Command ${name} not found`) {
        expect(NOT_IN_HARNESS_YET.has(name), `${name} is unknown to the back end`).toBe(true)
      } else if (NOT_IN_HARNESS_YET.has(name) && line.err === undefined) {
        // Now built: its reply must fit too.
        expect(problemsOf(commands[name].reply, line.ok), `${name} reply`).toEqual([])
      }
      if (!WINDOW_COMMANDS.has(name) && line.err?.startsWith('invalid args')) {
        // The first required key the page sends is the one the back end asks for.
        const key = /^invalid args `([^`]+)`/.exec(line.err)![1]
        expect(Object.keys(commands[name].args.fields), `${name} asks for ${key}`).toContain(key)
      }
    }
  })

  it('library, indexing, editing and search replies and events fit their records', async () => {
    const snapshot = await h.call('load_snapshot')
    const settings = await h.call('get_app_settings')
    const folder: IndexedFolder = {
      id: '7a4a8f64-5d2c-4b1a-9a51-0c6c1f2b3d4e',
      path: lib,
      date_added: '2024-05-01T10:00:00Z',
      last_scan: null,
      error: null,
    }
    const save = (s: GifLibrarySnapshot) => h.call('save_snapshot', { snapshot: s })
    await save({ ...snapshot, indexed_folders: [folder] })

    const scanned = await h.call('scan_new_folders', { newFolders: [folder], existingItems: [] })
    expect(scanned.items).toHaveLength(4)
    expect(scanned.items.every((g) => g.indexed === false)).toBe(true)
    const indexed = await h.call('index_unindexed_files', { items: scanned.items })
    expect(indexed.every((g) => g.indexed && g.width !== undefined && g.preview_path !== undefined)).toBe(true)
    const ghost = indexed.find((g) => g.file_name === 'ghost.gif')!
    expect(ghost.has_transparency).toBe(true)
    let items: GifItem[] = indexed
    await save({ ...snapshot, indexed_folders: [folder], gifs: items })

    await h.call('index_new_gifs_only', { folders: [folder], existingItems: items })
    await h.call('has_new_gifs', { folders: [folder], existingItems: items })
    await h.call('sync_index', { folders: [folder], existingItems: items })
    await h.call('sync_index_with_progress', { folders: [folder], existingItems: items })
    await h.call('scan_folders', { folders: [folder] })
    await h.call('search', { query: 'wave', sort: 'NameAscending' })
    await h.call('get_tag_suggestions', { prefix: '' })
    expect(await h.call('normalize_tags', { tags: [' Funny', 'funny', 'Cats '] })).toEqual(['funny', 'cats'])
    const groups = await h.call('find_duplicates', { rules: settings.duplicate_rules })
    expect(groups.map((g) => g.items.map((i) => i.file_name).sort())).toEqual([['twin-a.gif', 'twin-b.gif']])
    expect(await h.call('find_duplicate_group_ids', { rules: settings.duplicate_rules })).toEqual(groups.map((g) => g.id))

    await h.call('update_folder_scan_timestamps', { folderIds: [folder.id] })
    await h.call('rename_folder_display_name', { folderId: folder.id, newName: 'My GIFs' })
    const marked = await h.call('mark_as_sticker', { itemId: ghost.id })
    expect(marked.is_sticker).toBe(true)
    await h.call('unmark_as_sticker', { itemId: ghost.id })
    expect(await h.call('add_all_indexed_stickers')).toBe(1)
    await h.call('reindex_gif_derived_data', { options: { preview_images: true, sticker_suggestions: true } })
    items = await h.call('reindex_all_folders')
    expect(items).toHaveLength(4)
    const [stamped] = await h.call('get_indexed_folders')
    expect(stamped.id).toBe(folder.id)
    expect(stamped.last_scan).not.toBeNull()
    expect(stamped.error).toBeNull()

    const exported = join(dir, 'export.json')
    await h.call('export_library', { filePath: exported })
    const merged = await h.call('import_library', { filePath: exported, replace: false })
    expect(merged.gifs).toHaveLength(4)
    expect(merged.indexed_folders[0].display_name).toBe('My GIFs')
    await h.call('update_app_settings', { settings: { ...settings, language: 'sv' } })
    await h.call('cancel_indexing')
    const external = { external_id: 'e1', provider: 'giphy', title: 't', gif_url: 'https://127.0.0.1:9/e1.gif', preview_url: null, width: null, height: null, tags: [], source_url: null }
    expect(await h.call('cancel_external_download', { item: external })).toBe(false)
    await h.call('set_duplicate_management_enabled', { enabled: true })

    const twinB = merged.gifs.find((g) => g.file_name === 'twin-b.gif')!
    const deleted = await h.call('delete_duplicate_gifs', { ids: [twinB.id, '00000000-0000-4000-8000-000000000000'] })
    expect(deleted.deleted_ids).toEqual([twinB.id])
    expect(deleted.failures).toHaveLength(1)
    const wave = merged.gifs.find((g) => g.file_name === 'wave.gif')!
    await h.call('delete_gif', { item: wave })
    expect((await h.call('load_snapshot')).gifs.map((g) => g.file_name).sort()).toEqual(['ghost.gif', 'twin-a.gif'])

    // Every event the back end sent on the way.
    const seen = new Set<string>()
    for (const e of h.events) {
      expect(e.event in events, `unknown event ${e.event}`).toBe(true)
      expect(problemsOf(events[e.event as EventName], e.payload), e.event).toEqual([])
      seen.add(e.event)
    }
    expect([...seen].sort()).toEqual(['indexing_complete', 'indexing_progress', 'snapshot_updated'])
    expect(h.events).toContainEqual({ event: 'snapshot_updated', payload: { reason: 'derived_data_reindexed' } })
    expect(h.events.some((e) => e.event === 'indexing_complete' && (e.payload as { mode?: string }).mode === 'derived')).toBe(true)
  })

  it('errors reach the page as plain texts naming the argument and the command', async () => {
    const line = await h.send('copy_to_clipboard', { item: 5 })
    expect(line.err).toBe('invalid args `item` for command `copy_to_clipboard`: invalid type: integer `5`, expected struct GifItem')
  })
})
