// The indexing status bar's words and numbers, in the window's language.
import type { ScreenTexts } from '@/i18n'

export type IndexingMode = 'sync' | 'index'

/** The title's catalog key. */
export function statusTitle(mode: IndexingMode | string): string {
  return mode === 'sync' ? 'library.status.scanning' : 'library.status.indexing'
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
export function progressText(current: number | null | undefined, total: number | null | undefined, { t, format }: ScreenTexts): string {
  return hasTotal(total) ? `${format.count(current ?? 0)} / ${format.count(total)}` : t('library.status.scanningShort')
}
