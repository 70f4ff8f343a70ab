// The back end's named commands: for each, the argument object (camelCase
// keys, snake_case records inside) and the reply. `call` is the one way the
// page invokes them.
import * as bridge from './bridge'
import {
  analyticsContext,
  appSettings,
  deleteDuplicatesResult,
  duplicateGroup,
  duplicateRules,
  externalGifItem,
  externalProviderStatus,
  externalSearchResult,
  gifItem,
  gifLibrarySnapshot,
  importedLibrary,
  indexSyncResult,
  indexedFolder,
  reindexDerivedDataOptions,
  searchSortOption,
  submitFeedbackRequest,
  updateInfo,
} from './records'
import {
  type Infer,
  type OptionalField,
  type RecordSchema,
  type Schema,
  boolean,
  jsonNull,
  list,
  nullable,
  optional,
  record,
  string,
  u32,
} from './schema'

type ArgFields = Record<string, Schema<unknown> | OptionalField<unknown>>

interface CommandSpec<A extends ArgFields, R> {
  readonly args: RecordSchema<A>
  readonly reply: Schema<R>
}

function command<const A extends ArgFields, R>(args: A, reply: Schema<R>): CommandSpec<A, R> {
  return { args: record('arguments', args), reply }
}

const none = {} as const
const items = list(gifItem)
const folders = list(indexedFolder)
/** Absent or null: none. */
const maybe = <T>(s: Schema<T>) => optional(nullable(s))

/** Every command of the back end, by name. */
export const commands = {
  open_help_window: command(none, jsonNull),
  open_main_window: command(none, jsonNull),
  restart_app: command(none, jsonNull),
  install_update: command(none, jsonNull),
  check_for_updates: command(none, nullable(updateInfo)),
  /** Stops a running check or the install's download; replies whether one ran. */
  cancel_update: command(none, boolean),
  submit_feedback_message: command({ payload: submitFeedbackRequest }, jsonNull),
  get_analytics_context: command(none, analyticsContext),
  get_current_architecture: command(none, string),
  get_current_version: command(none, string),
  import_library: command({ filePath: string, replace: boolean }, importedLibrary),
  export_library: command({ filePath: string }, jsonNull),
  copy_multiple_to_clipboard: command({ items }, items),
  copy_to_clipboard: command({ item: gifItem }, gifItem),
  get_tag_suggestions: command({ prefix: string }, list(string)),
  normalize_tags: command({ tags: list(string) }, list(string)),
  search: command({ query: string, sort: searchSortOption }, items),
  index_new_gifs_only: command({ folders, existingItems: items }, indexSyncResult),
  has_new_gifs: command({ folders, existingItems: items }, boolean),
  sync_index_with_progress: command({ folders, existingItems: items }, indexSyncResult),
  sync_index: command({ folders, existingItems: items }, indexSyncResult),
  index_unindexed_files: command({ items }, items),
  cancel_indexing: command(none, jsonNull),
  scan_new_folders: command({ newFolders: folders, existingItems: items }, indexSyncResult),
  /** Why a folder cannot be a library folder (the root, a kernel file system, the data folder), or null. */
  check_new_folder: command({ folderPath: string }, nullable(string)),
  scan_folders: command({ folders }, items),
  save_snapshot: command({ snapshot: gifLibrarySnapshot }, jsonNull),
  /** Saves over a library file another program changed, keeping that file beside: its path, or null when it had not changed. */
  save_snapshot_over_changed_file: command({ snapshot: gifLibrarySnapshot }, nullable(string)),
  /** Writes the library beside its file (which another program changed): the new file's path. */
  keep_snapshot_beside: command({ snapshot: gifLibrarySnapshot }, string),
  load_snapshot: command(none, gifLibrarySnapshot),
  open_settings_window: command({ focusUpdates: boolean }, jsonNull),
  reindex_gif_derived_data: command({ options: reindexDerivedDataOptions }, items),
  reindex_all_folders: command(none, items),
  update_folder_scan_timestamps: command({ folderIds: list(string) }, jsonNull),
  rename_folder_display_name: command({ folderId: string, newName: string }, jsonNull),
  delete_gif: command({ item: gifItem }, jsonNull),
  /** `downloaded`: take the item's finished `download_external_gif` instead of downloading. */
  import_external_gif: command(
    { item: externalGifItem, copyAfterImport: boolean, contentType: maybe(string), downloaded: maybe(boolean) },
    gifItem,
  ),
  /** Fetches the item's GIF for its import, one per item at a time (progress: "external_download_progress"). */
  download_external_gif: command({ item: externalGifItem }, jsonNull),
  /** Stops the item's download or import (until it is in the library); replies whether one ran. */
  cancel_external_download: command({ item: externalGifItem }, boolean),
  copy_external_to_clipboard: command({ item: externalGifItem }, jsonNull),
  search_all_providers: command({ query: string, limit: maybe(u32) }, list(externalSearchResult)),
  get_trending_gifs: command(
    { provider: string, limit: maybe(u32), pageToken: maybe(string), contentType: maybe(string) },
    externalSearchResult,
  ),
  search_external_provider: command(
    { provider: string, query: string, limit: maybe(u32), pageToken: maybe(string), contentType: maybe(string) },
    externalSearchResult,
  ),
  validate_giphy_api_key: command({ apiKey: string }, jsonNull),
  get_external_provider_status: command(none, list(externalProviderStatus)),
  list_external_providers: command(none, list(string)),
  delete_duplicate_gifs: command({ ids: list(string) }, deleteDuplicatesResult),
  find_duplicates: command({ rules: duplicateRules }, list(duplicateGroup)),
  /** The same groups as their ids alone, in group order: each its members' ids in member order, joined by ":". */
  find_duplicate_group_ids: command({ rules: duplicateRules }, list(string)),
  update_app_settings: command({ settings: appSettings }, jsonNull),
  get_app_settings: command(none, appSettings),
  /** The library's folders as stored (the scan times and errors a pass left). */
  get_indexed_folders: command(none, folders),
  set_window_icon: command({ isDark: boolean }, jsonNull),
  close_splashscreen: command(none, jsonNull),
  open_folder: command({ folderPath: string }, jsonNull),
  show_in_finder: command({ filePath: string }, jsonNull),
  add_all_indexed_stickers: command(none, u32),
  unmark_as_sticker: command({ itemId: string }, gifItem),
  mark_as_sticker: command({ itemId: string }, gifItem),
  reveal_in_folder: command({ filePath: string }, jsonNull),
  set_duplicate_management_enabled: command({ enabled: boolean }, jsonNull),
  /** Launch at login: puts the autostart entry in place or removes it; replies whether it is in place. */
  set_autostart_enabled: command({ enabled: boolean }, boolean),
} as const

type Commands = typeof commands
export type CommandName = keyof Commands
export type CommandArgs<K extends CommandName> = Infer<Commands[K]['args']>
export type CommandReply<K extends CommandName> = Infer<Commands[K]['reply']>
type ArgsParam<K extends CommandName> =
  Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]

/** How a command reaches the back end: resolves with the reply's value, rejects with the error text. */
export type CommandTransport = (name: string, args: Record<string, unknown>) => Promise<unknown>

const shellTransport: CommandTransport = (name, args) => bridge.invoke(name, args)
let transport: CommandTransport = shellTransport

/**
 * Invokes a back-end command. Resolves with its reply; rejects with the
 * back end's error text (a string), as every command failure is one.
 */
export function call<K extends CommandName>(name: K, ...[args]: ArgsParam<K>): Promise<CommandReply<K>> {
  return transport(name, (args ?? {}) as Record<string, unknown>) as Promise<CommandReply<K>>
}

/** Replaces the way commands travel (tests); without an argument, the shell's bridge again. */
export function setCommandTransport(next?: CommandTransport): void {
  transport = next ?? shellTransport
}
