// The indexing status bar's words and numbers (fixed English in every
// language).

export type IndexingMode = 'sync' | 'index'

export function statusTitle(mode: IndexingMode | string): string {
  return mode === 'sync' ? 'Scanning for new GIFs' : 'Indexing GIFs'
}

/** The last component of a path, split at "/" or "\". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

/** Whether there is a total to measure against; without one the bar sweeps. */
export function hasTotal(total: number | null | undefined): boolean {
  return typeof total === 'number' && Number.isFinite(total) && total > 0
}

/** current × 100 ÷ total, rounded, at most 100; 0 without a positive total. */
export function progressPercent(current: number | null | undefined, total: number | null | undefined): number {
  if (!hasTotal(total)) return 0
  const c = typeof current === 'number' && Number.isFinite(current) ? current : 0
  return Math.min(100, Math.round((c * 100) / (total as number)))
}

/** "7 / 9", or "Scanning…" without a total. */
export function progressText(current: number | null | undefined, total: number | null | undefined): string {
  return hasTotal(total) ? `${current ?? 0} / ${total}` : 'Scanning…'
}
