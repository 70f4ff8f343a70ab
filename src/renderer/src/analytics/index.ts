// The thin analytics wrapper the rest of the front end uses: anonymous usage
// events, error reports and the feature flags, through the analytics
// service's client library, loaded into the page only when this build has a
// project token. Without one nothing is loaded, nothing is sent and every
// flag keeps its default.
//
// What never leaves the page: paths, file and folder names, titles, tags,
// search and feedback texts, error message texts and keys. Callers pass
// counts, buckets, flags and fixed words; the wrapper also drops any
// property that is not a plain value, and an error report carries only the
// length of the error's message. Session recording is off unless the build
// turns it on, and then every text and input is masked, whatever classes
// the elements carry.
//
// Nothing in the application waits for or depends on an analytics call:
// every failure in here is absorbed.
import { readonly, ref } from 'vue'
import type { AnalyticsContext } from '@/api'
import { BUILD_ENDPOINT, BUILD_SESSION_RECORDING, BUILD_TOKEN, buildClientLoader } from './config'

/** Every event the front end sends. */
export const ANALYTICS_EVENTS = [
  'app_started',
  'renderer_error_captured',
  'library_index_completed',
  'external_search_completed',
  'gif_copied',
  'external_gif_imported',
  'settings_updated',
  'library_search_performed',
  'library_navigation_selected',
  'library_sort_changed',
  'library_view_changed',
  'gif_inspector_opened',
  'gif_organized',
  'external_content_type_changed',
  'giphy_rate_limit_prompt_shown',
  'giphy_rate_limit_prompt_action',
  'folder_added',
  'folder_removed',
  'feedback_submitted',
  'duplicate_scan_completed',
  'duplicate_scan_failed',
  'duplicate_selection_changed',
  'duplicate_file_previewed',
  'duplicate_file_revealed',
  'duplicate_delete_requested',
  'duplicate_delete_completed',
  'giphy_api_key_validation_completed',
  'giphy_api_key_signup_opened',
  'giphy_custom_api_key_changed',
  'library_export_completed',
  'library_import_completed',
] as const
export type AnalyticsEventName = (typeof ANALYTICS_EVENTS)[number]

export type AnalyticsProperties = Record<string, unknown>

/** The flags as the service names them, and the wrapper's field for each. */
export const FEATURE_FLAGS = {
  integrationEnabled: 'giphy-integration-enabled',
  trendingEnabled: 'giphy-trending-enabled',
  stickersEnabled: 'giphy-stickers-enabled',
  duplicateManagementEnabled: 'duplicate-management-enabled',
} as const

/** The part of the client library the wrapper uses. */
export interface AnalyticsClient {
  init(token: string, config: Record<string, unknown>): unknown
  identify(distinctId: string): void
  register(properties: AnalyticsProperties): void
  capture(event: string, properties?: AnalyticsProperties): unknown
  captureException(error: unknown, properties?: AnalyticsProperties): unknown
  captureLog(record: { body: string; level?: string; attributes?: AnalyticsProperties }): void
  isFeatureEnabled(flag: string): unknown
  onFeatureFlags(callback: () => void): (() => void) | void
}

export interface AnalyticsOptions {
  /** The project token; the build's when not given. */
  token?: string
  /** The relay address; the build's when not given. */
  endpoint?: string
  /** Whether session recording may run; the build's when not given. */
  sessionRecording?: boolean
  /** Loads the client; the build's loader when not given (none without a token). */
  loadClient?: (() => Promise<unknown>) | null
}

const defaultGiphyFlags = () => ({ integrationEnabled: true, trendingEnabled: true, stickersEnabled: true })

const giphyFlags = ref(defaultGiphyFlags())
const duplicates = ref(true)

/** GIPHY feature flags; all true while analytics is off. */
export const giphyFeatureFlags = readonly(giphyFlags)
/** The duplicate-management flag; true while analytics is off. */
export const duplicateManagementEnabled = readonly(duplicates)

let enabled = false
let client: AnalyticsClient | null = null
let loaded: { loader: () => Promise<unknown>; client: AnalyticsClient } | null = null
let dropFlagSubscription: (() => void) | null = null

function resetFlags(): void {
  giphyFlags.value = defaultGiphyFlags()
  duplicates.value = true
}

function flagValue(flag: string): boolean {
  try {
    const value = client?.isFeatureEnabled(flag)
    return typeof value === 'boolean' ? value : true
  } catch {
    return true
  }
}

function readFlags(): void {
  giphyFlags.value = {
    integrationEnabled: flagValue(FEATURE_FLAGS.integrationEnabled),
    trendingEnabled: flagValue(FEATURE_FLAGS.trendingEnabled),
    stickersEnabled: flagValue(FEATURE_FLAGS.stickersEnabled),
  }
  duplicates.value = flagValue(FEATURE_FLAGS.duplicateManagementEnabled)
}

// Attributes that carry a text an element shows or holds.
const TEXT_ATTRIBUTES = new Set(['title', 'aria-label', 'value', 'alt', 'placeholder', 'aria-description'])
// Local files reach the page as asset addresses, which spell out their paths.
const ADDRESS_ATTRIBUTES = new Set(['src', 'srcset', 'href', 'poster', 'data-src'])

/** Session recording's attribute mask: texts and local-file addresses become as many "*". */
export function maskRecordedAttribute(name: string, value: string): string {
  const n = name.toLowerCase()
  if (TEXT_ATTRIBUTES.has(n)) return '*'.repeat(value.length)
  if (ADDRESS_ATTRIBUTES.has(n) && /asset:/i.test(value)) return '*'.repeat(value.length)
  return value
}

/** The settings the client library is started with. */
export function clientSettings(endpoint: string, sessionRecording: boolean): Record<string, unknown> {
  return {
    ...(endpoint ? { api_host: endpoint } : {}),
    defaults: '2026-01-30',
    persistence: 'localStorage',
    person_profiles: 'identified_only',
    // Only the events this wrapper sends, plus the page view on load.
    autocapture: false,
    rageclick: false,
    capture_pageview: true,
    capture_pageleave: false,
    capture_dead_clicks: false,
    capture_heatmaps: false,
    capture_performance: false,
    // Set here, so the project's own settings cannot turn them on: caught
    // errors and console lines carry message texts.
    capture_exceptions: false,
    enable_recording_console_log: false,
    logs: { captureConsoleLogs: false, beforeSend: keepOwnLogRecords },
    disable_surveys: true,
    disable_product_tours: true,
    disable_conversations: true,
    disable_web_experiments: true,
    advanced_disable_toolbar_metrics: true,
    // Everything the client needs is in the bundle; it fetches no script.
    disable_external_dependency_loading: true,
    disable_session_recording: !sessionRecording,
    ...(sessionRecording
      ? {
          session_recording: {
            maskAllInputs: true,
            // Every text, not only what a class marks.
            maskTextSelector: '*',
            blockSelector: '.ph-no-capture',
            maskAttributeFn: maskRecordedAttribute,
          },
        }
      : {}),
  }
}

const OWN_LOG_BODY = /^renderer\.[A-Za-z0-9_]+$/

/** Log records other than the wrapper's own error records are dropped. */
function keepOwnLogRecords<R extends { body: string }>(record: R): R | null {
  return OWN_LOG_BODY.test(record.body) ? record : null
}

/** Prepares the wrapper; never fails. */
export async function initAnalytics(version: string, context: AnalyticsContext, options: AnalyticsOptions = {}): Promise<void> {
  dropFlagSubscription?.()
  dropFlagSubscription = null
  resetFlags()
  enabled = false
  client = null

  const token = (options.token ?? BUILD_TOKEN).trim()
  const loader = options.loadClient === undefined ? buildClientLoader : options.loadClient
  if (!token || !loader) return

  try {
    if (!loaded || loaded.loader !== loader) loaded = { loader, client: (await loader()) as AnalyticsClient }
    client = loaded.client
    client.init(token, clientSettings(options.endpoint ?? BUILD_ENDPOINT, options.sessionRecording ?? BUILD_SESSION_RECORDING))
    enabled = true
    const hash = context.app_device_id_hash ?? null
    if (hash) client.identify(hash)
    client.register({
      app_platform: context.app_platform,
      app_architecture: context.app_architecture,
      app_version: version,
      app_environment: 'production',
      app_device_id_hash: hash,
    })
    readFlags()
    const drop = client.onFeatureFlags(() => readFlags())
    dropFlagSubscription = typeof drop === 'function' ? drop : null
  } catch (error) {
    console.warn('Analytics is off: its client could not be started:', error instanceof Error ? error.name : typeof error)
    dropFlagSubscription?.()
    dropFlagSubscription = null
    enabled = false
    client = null
    resetFlags()
  }
}

export function isAnalyticsEnabled(): boolean {
  return enabled
}

// Only plain values travel; a missing value is left out. An object or a
// list (an item, an error) is never sent, whatever it holds.
function plainProperties(properties: AnalyticsProperties): AnalyticsProperties {
  const out: AnalyticsProperties = {}
  for (const [key, value] of Object.entries(properties)) {
    if (value === undefined) continue
    if (value === null || typeof value === 'string' || typeof value === 'boolean') out[key] = value
    else if (typeof value === 'number' && Number.isFinite(value)) out[key] = value
  }
  return out
}

/** Sends an event when analytics is on; otherwise does nothing. */
export function trackEvent(name: AnalyticsEventName, properties: AnalyticsProperties = {}): void {
  if (!enabled || !client) return
  try {
    client.capture(name, plainProperties(properties))
  } catch {
    // Reporting never disturbs the page.
  }
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error))
}

/** The properties of an error report: never the message itself, only its length. */
export function errorReportProperties(source: string, error: unknown, extra: AnalyticsProperties = {}): AnalyticsProperties {
  const e = asError(error)
  return {
    source,
    error_name: e.name || 'Error',
    has_stack: typeof e.stack === 'string' && e.stack.length > 0,
    message_length: e.message.length,
    ...extra,
  }
}

/**
 * The frames of a stack trace without the caught error's own message. Some
 * engines start the trace with "Name: message" (which may span lines),
 * others give frames only.
 */
export function stackFrames(error: Error): string[] {
  const stack = typeof error.stack === 'string' ? error.stack : ''
  if (!stack) return []
  const name = error.name || 'Error'
  const header = error.message ? `${name}: ${error.message}` : name
  const rest = stack.startsWith(header) ? stack.slice(header.length) : stack
  const lines = rest.split('\n').filter((line) => line.trim() !== '')
  // A message long enough to be told apart is never let through in a frame.
  return error.message.length >= 8 ? lines.filter((line) => !line.includes(error.message)) : lines
}

/** The exception sent for a caught error: the source as its message, the caught name and frames. */
export function rendererException(source: string, error: unknown): Error {
  const caught = asError(error)
  const exception = new Error(`Renderer error: ${source}`)
  exception.name = caught.name || 'Error'
  if (typeof caught.stack === 'string' && caught.stack) {
    exception.stack = [`${exception.name}: ${exception.message}`, ...stackFrames(caught)].join('\n')
  }
  return exception
}

/** Records a caught error: its event and, when analytics is on, an exception and a log record. */
export function captureRendererError(source: string, error: unknown, extra: AnalyticsProperties = {}): void {
  const properties = errorReportProperties(source, error, extra)
  trackEvent('renderer_error_captured', properties)
  if (!enabled || !client) return
  try {
    const plain = plainProperties(properties)
    client.captureException(rendererException(source, error), plain)
    client.captureLog({ body: `renderer.${source}`, level: 'error', attributes: plain })
  } catch {
    // Reporting never disturbs the page.
  }
}

/** A count as a coarse bucket: "0", "1", "2_5", "6_20", "21_100", "101_plus". */
export function countBucket(count: number): string {
  if (!Number.isFinite(count) || count <= 0) return '0'
  if (count === 1) return '1'
  if (count <= 5) return '2_5'
  if (count <= 20) return '6_20'
  if (count <= 100) return '21_100'
  return '101_plus'
}

/** The properties of a search's result count. */
export function resultProperties(count: number): { result_count: number; result_count_bucket: string; zero_results: boolean } {
  return { result_count: count, result_count_bucket: countBucket(count), zero_results: count === 0 }
}
