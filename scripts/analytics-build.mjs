// The usage-analytics settings of a front-end build, read from the build's
// environment: the service's public project token, the relay address the
// client sends to, and whether session recording may run. All empty or off
// by default, which builds pages that load no analytics client at all.
//
//   LOOPKEEP_ANALYTICS_TOKEN=phc_… LOOPKEEP_ANALYTICS_ENDPOINT=https://… npx vite build
//   LOOPKEEP_ANALYTICS_SESSION_RECORDING=1   (off unless set to 1, true, yes or on)

const ON = new Set(['1', 'true', 'yes', 'on'])

/** The analytics settings of a build, as the environment gives them. */
export function analyticsSettings(env = process.env) {
  return {
    token: (env.LOOPKEEP_ANALYTICS_TOKEN ?? '').trim(),
    endpoint: (env.LOOPKEEP_ANALYTICS_ENDPOINT ?? '').trim(),
    recording: ON.has((env.LOOPKEEP_ANALYTICS_SESSION_RECORDING ?? '').trim().toLowerCase()),
  }
}

/** The build-time constants the pages read (src/renderer/src/analytics/config.ts). */
export function analyticsDefines(env = process.env) {
  const { token, endpoint, recording } = analyticsSettings(env)
  return {
    __LK_ANALYTICS_TOKEN__: JSON.stringify(token),
    __LK_ANALYTICS_ENDPOINT__: JSON.stringify(endpoint),
    __LK_ANALYTICS_SESSION_RECORDING__: JSON.stringify(recording),
  }
}
