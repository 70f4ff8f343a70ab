export function analyticsSettings(env?: Record<string, string | undefined>): { token: string; endpoint: string; recording: boolean }
export function analyticsDefines(env?: Record<string, string | undefined>): Record<string, string>
