// The thin analytics wrapper the rest of the front end uses. No project token
// is configured in this build, so analytics stays off: events and error
// reports go nowhere and the feature flags keep their defaults. The calls
// and their properties are already in place for when a client is wired in.
import { readonly, ref } from 'vue'
import type { AnalyticsContext } from '@/api'

let enabled = false
let superProperties: Record<string, unknown> = {}

const flags = ref({ integrationEnabled: true, trendingEnabled: true, stickersEnabled: true })
const duplicates = ref(true)

/** GIPHY feature flags; all true while analytics is off. */
export const giphyFeatureFlags = readonly(flags)
export const duplicateManagementEnabled = readonly(duplicates)

export interface AnalyticsConfig {
  /** The service's public project key; empty turns analytics off. */
  token?: string
}

/** Prepares the wrapper; never fails. */
export async function initAnalytics(version: string, context: AnalyticsContext, config: AnalyticsConfig = {}): Promise<void> {
  enabled = false
  flags.value = { integrationEnabled: true, trendingEnabled: true, stickersEnabled: true }
  duplicates.value = true
  superProperties = {
    app_platform: context.app_platform,
    app_architecture: context.app_architecture,
    app_version: version,
    app_environment: 'production',
    app_device_id_hash: context.app_device_id_hash,
  }
  // No client library is wired into this build: with or without a token the
  // wrapper stays off.
  void config
}

export function isAnalyticsEnabled(): boolean {
  return enabled
}

/** Sends an event when analytics is on; properties whose value is missing are left out. */
export function trackEvent(name: string, properties: Record<string, unknown> = {}): void {
  if (!enabled) return
  const props: Record<string, unknown> = { ...superProperties }
  for (const [k, v] of Object.entries(properties)) if (v !== undefined) props[k] = v
  void name
}

/** The properties of an error report: never the message itself, only its length. */
export function errorReportProperties(source: string, error: unknown, extra: Record<string, unknown> = {}) {
  const e = error instanceof Error ? error : new Error(String(error))
  return {
    source,
    error_name: e.name || 'Error',
    has_stack: typeof e.stack === 'string' && e.stack.length > 0,
    message_length: e.message.length,
    ...extra,
  }
}

export function captureRendererError(source: string, error: unknown, extra: Record<string, unknown> = {}): void {
  trackEvent('renderer_error_captured', errorReportProperties(source, error, extra))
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
