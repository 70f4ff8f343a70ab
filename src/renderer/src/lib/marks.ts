// Named moments of the page's own work (a library's load, the start-up's
// steps) on the performance timeline, where the start-up timeline and the
// benchmarks read them. A name is kept once, at its latest moment, so marks
// made at every edit never pile up; a load clears the marks of the one before.

const PREFIX = 'lk:'

/** Notes `name` now, with `detail` (a figure of the step, for the benchmarks) when given. */
export function mark(name: string, detail?: unknown): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return
  performance.clearMarks(PREFIX + name)
  performance.mark(PREFIX + name, detail === undefined ? undefined : { detail })
}

/** Forgets the marks whose names begin with `group`. */
export function clearMarks(group: string): void {
  if (typeof performance === 'undefined' || typeof performance.getEntriesByType !== 'function') return
  for (const e of performance.getEntriesByType('mark')) {
    if (e.name.startsWith(PREFIX + group)) performance.clearMarks(e.name)
  }
}
