// The records the pages exchange with the back end, in the back end's own
// snake_case form, as it writes them in replies and reads them in arguments.
// Each is a description (checked against real replies by the contract test)
// and the type of the same name.
import {
  type Infer,
  boolean,
  dateTime,
  i32,
  i64,
  list,
  literal,
  map,
  nullable,
  optional,
  record,
  string,
  u32,
  union,
  uuid,
} from './schema'

// ---- enumerations ------------------------------------------------------------

export const searchSortOption = literal('DateAddedDescending', 'NameAscending', 'UsageCountDescending')
export type SearchSortOption = Infer<typeof searchSortOption>

export const tagSortOption = literal('recent', 'name', 'most-used')
export type TagSortOption = Infer<typeof tagSortOption>

export const emojiSkinTone = literal('Light', 'MediumLight', 'Medium', 'MediumDark', 'Dark')
export type EmojiSkinTone = Infer<typeof emojiSkinTone>

export const updateMode = literal('Automatic', 'Manual')
export type UpdateMode = Infer<typeof updateMode>

export const snapshotVersion = literal('V1', 'V2')
export type SnapshotVersion = Infer<typeof snapshotVersion>

/** "All", "Recent", … as a name; Tag and Folder carry a text as a one-key object. */
export const filterMode = union(
  literal('All', 'Recent', 'Favorites', 'Hidden', 'Stickers'),
  record('FilterMode Tag', { Tag: string }),
  record('FilterMode Folder', { Folder: string }),
)
export type FilterMode = Infer<typeof filterMode>

// ---- library records -----------------------------------------------------------

/** One library item. Unset optional fields are left out of the JSON. */
export const gifItem = record('GifItem', {
  id: uuid,
  file_path: string,
  file_name: string,
  file_size: i64,
  date_added: dateTime,
  title: string,
  tags: list(string),
  usage_count: i32,
  file_type: string,
  width: optional(u32),
  height: optional(u32),
  frame_count: optional(u32),
  duration_ms: optional(u32),
  preview_path: optional(string),
  preview_url: optional(string),
  has_transparency: optional(boolean),
  is_sticker: boolean,
  indexed: boolean,
})
export type GifItem = Infer<typeof gifItem>

/** A folder the user added. `last_scan` and `error` are written as null when unset. */
export const indexedFolder = record('IndexedFolder', {
  id: uuid,
  path: string,
  date_added: dateTime,
  last_scan: nullable(dateTime),
  error: nullable(string),
  display_name: optional(string),
})
export type IndexedFolder = Infer<typeof indexedFolder>

export const viewModePreferences = record('ViewModePreferences', {
  view_mode: string,
  list_columns: list(string),
})
export type ViewModePreferences = Infer<typeof viewModePreferences>

export const duplicateRules = record('DuplicateRules', {
  similar_file_name: boolean,
  same_frames: boolean,
  same_fps: boolean,
  same_dimensions: boolean,
  same_length: boolean,
  same_file_size: boolean,
  same_file_type: boolean,
})
export type DuplicateRules = Infer<typeof duplicateRules>

/** The user's settings; `language` and `giphy_api_key` are null when unset. */
export const appSettings = record('AppSettings', {
  autostart_enabled: boolean,
  disable_lazy_loading: boolean,
  search_shortcut: string,
  update_mode: updateMode,
  language: nullable(string),
  emoji_skin_tone: emojiSkinTone,
  hide_stickers_from_all: boolean,
  gif_hover_delay_ms: u32,
  giphy_api_key: nullable(string),
  duplicate_rules: duplicateRules,
})
export type AppSettings = Infer<typeof appSettings>

/** The whole library: the unit of load, save, import and export. */
export const gifLibrarySnapshot = record('GifLibrarySnapshot', {
  version: snapshotVersion,
  indexed_folders: list(indexedFolder),
  gifs: list(gifItem),
  sort_preference: searchSortOption,
  autoplay_enabled: boolean,
  view_mode: string,
  view_preferences: map(viewModePreferences),
  query: string,
  filter_mode: filterMode,
  tag_colors: map(string),
  settings: appSettings,
  tag_sort_preference: tagSortOption,
})
export type GifLibrarySnapshot = Infer<typeof gifLibrarySnapshot>

/**
 * The reply of an import: the library as it now stands, the file's folders
 * that were left out, and where a library file that could not be loaded was
 * kept when the import replaced it.
 */
export const importedLibrary = record('ImportedLibrary', {
  ...gifLibrarySnapshot.fields,
  dropped_folders: optional(list(string)),
  kept_unreadable_file: optional(string),
})
export type ImportedLibrary = Infer<typeof importedLibrary>

// ---- indexing ------------------------------------------------------------------

export const indexingProgress = record('IndexingProgress', {
  current_count: u32,
  total_count: u32,
  current_folder: string,
  current_file: nullable(string),
})
export type IndexingProgress = Infer<typeof indexingProgress>

/** The completion of the derived-data pass adds `mode` "derived" and `ok`. */
export const indexingComplete = record('IndexingComplete', {
  ...indexingProgress.fields,
  mode: optional(literal('derived')),
  ok: optional(boolean),
})
export type IndexingComplete = Infer<typeof indexingComplete>

export const movedGif = record('MovedGif', { id: uuid, from_path: string, to_path: string })
export type MovedGif = Infer<typeof movedGif>

export const indexChanges = record('IndexChanges', {
  added: list(gifItem),
  removed: list(gifItem),
  moved: list(movedGif),
  updated: list(gifItem),
})
export type IndexChanges = Infer<typeof indexChanges>

/** The item list after a scan, sync or indexing pass, and what changed. */
/** A walked library folder a pass could not read whole, with the error it stores for it. */
export const unreadFolder = record('UnreadFolder', { id: uuid, path: string, error: string })
export type UnreadFolder = Infer<typeof unreadFolder>

/** `unread_folders`: only in the replies of the refresh and of the scan of added folders. */
export const indexSyncResult = record('IndexSyncResult', {
  items: list(gifItem),
  changes: indexChanges,
  unread_folders: optional(list(unreadFolder)),
})
export type IndexSyncResult = Infer<typeof indexSyncResult>

export const reindexDerivedDataOptions = record('ReindexDerivedDataOptions', {
  preview_images: boolean,
  sticker_suggestions: boolean,
})
export type ReindexDerivedDataOptions = Infer<typeof reindexDerivedDataOptions>

export const snapshotUpdated = record('SnapshotUpdated', { reason: string })
export type SnapshotUpdated = Infer<typeof snapshotUpdated>

// ---- duplicates ------------------------------------------------------------------

export const duplicateGroup = record('DuplicateGroup', { id: string, items: list(gifItem) })
export type DuplicateGroup = Infer<typeof duplicateGroup>

export const deleteFailure = record('DeleteFailure', { id: uuid, error: string })
export type DeleteFailure = Infer<typeof deleteFailure>

export const deleteDuplicatesResult = record('DeleteDuplicatesResult', {
  deleted_ids: list(uuid),
  failures: list(deleteFailure),
})
export type DeleteDuplicatesResult = Infer<typeof deleteDuplicatesResult>

// ---- external providers ----------------------------------------------------------

/** An item a provider offers; every key is written, unset ones as null. */
export const externalGifItem = record('ExternalGifItem', {
  external_id: string,
  provider: string,
  title: string,
  gif_url: string,
  preview_url: nullable(string),
  width: nullable(u32),
  height: nullable(u32),
  tags: list(string),
  source_url: nullable(string),
})
export type ExternalGifItem = Infer<typeof externalGifItem>

export const externalSearchResult = record('ExternalSearchResult', {
  items: list(externalGifItem),
  query: string,
  provider: string,
  total_count: nullable(u32),
  next_page_token: nullable(string),
})
export type ExternalSearchResult = Infer<typeof externalSearchResult>

export const externalProviderStatus = record('ExternalProviderStatus', {
  name: string,
  configured: boolean,
  requires_auth: boolean,
})
export type ExternalProviderStatus = Infer<typeof externalProviderStatus>

// ---- updates, feedback, analytics ------------------------------------------------

/** The one camelCase reply: an available update. */
export const updateInfo = record('UpdateInfo', { version: string, releaseNotes: nullable(string) })
export type UpdateInfo = Infer<typeof updateInfo>

/** An external GIF's download under way: the item's key ("<provider>:<external id>"), bytes so far and the length its answer states. */
export const downloadProgress = record('DownloadProgress', { key: string, received: i64, total: nullable(i64) })
export type DownloadProgress = Infer<typeof downloadProgress>

/** The update package's download, then "installing" once a cancel no longer stops it. */
export const updateProgress = record('UpdateProgress', {
  phase: literal('downloading', 'installing'),
  received: i64,
  total: nullable(i64),
})
export type UpdateProgress = Infer<typeof updateProgress>

export const analyticsContext = record('AnalyticsContext', {
  app_platform: string,
  app_architecture: string,
  app_device_id_hash: nullable(string),
})
export type AnalyticsContext = Infer<typeof analyticsContext>

export const feedbackMessageType = literal('Bug Report', 'Feature Request', 'Support')
export type FeedbackMessageType = Infer<typeof feedbackMessageType>

export const submitFeedbackRequest = record('SubmitFeedbackRequest', {
  way_of_contact: string,
  message_type: feedbackMessageType,
  message: string,
  include_system_info: boolean,
})
export type SubmitFeedbackRequest = Infer<typeof submitFeedbackRequest>

