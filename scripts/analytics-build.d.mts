export function analyticsDefines(env?: Record<string, string | undefined>): Record<string, string>
