// The analytics settings this build was made with (scripts/analytics-build.mjs).
// With an empty token the client library is not even part of the build: the
// bundler drops the import below as unreachable.

/** The service's public project key, trimmed; empty turns analytics off. */
export const BUILD_TOKEN: string = __LK_ANALYTICS_TOKEN__
/** The relay the client sends to; empty means the client library's own default. */
export const BUILD_ENDPOINT: string = __LK_ANALYTICS_ENDPOINT__
/** Whether session recording may run at all. */
export const BUILD_SESSION_RECORDING: boolean = __LK_ANALYTICS_SESSION_RECORDING__

/**
 * Loads the client library: the bundle that carries its extensions inside
 * and never fetches script from elsewhere. Null in a build without a token.
 */
export const buildClientLoader: (() => Promise<unknown>) | null =
  __LK_ANALYTICS_TOKEN__ !== '' ? () => import('posthog-js/full/no-external').then((m) => m.default) : null
