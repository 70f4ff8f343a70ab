// The list's preview cells: which previews failed to load (forgotten once
// their item leaves the list) and the picture's own size, read when it loads,
// for an item that does not carry it.
import { shallowRef, watch } from 'vue'
import type { UiGifItem } from '@/library/records'
import { previewCellFit } from './listModel'

export function usePreviewCells(items: () => readonly UiGifItem[]) {
  const failedPreviews = shallowRef<ReadonlySet<string>>(new Set())
  watch(items, (now) => {
    if (failedPreviews.value.size === 0) return
    const present = new Set(now.map((i) => i.id))
    failedPreviews.value = new Set([...failedPreviews.value].filter((id) => present.has(id)))
  })
  function previewFailed(id: string): void {
    failedPreviews.value = new Set([...failedPreviews.value, id])
  }
  const loadedSizes = shallowRef<ReadonlyMap<string, { width: number; height: number }>>(new Map())
  function previewLoaded(item: UiGifItem, event: Event): void {
    if (item.width && item.height) return
    const img = event.target as HTMLImageElement
    if (!(img.naturalWidth > 0 && img.naturalHeight > 0)) return
    loadedSizes.value = new Map(loadedSizes.value).set(item.id, { width: img.naturalWidth, height: img.naturalHeight })
  }
  function previewFit(item: UiGifItem): { style?: Record<string, string>; pixelated: boolean } {
    const fit = previewCellFit(item, loadedSizes.value.get(item.id))
    return {
      style: fit.size ? { width: `${fit.size.width}px`, height: `${fit.size.height}px` } : undefined,
      pixelated: fit.pixelated,
    }
  }
  return { failedPreviews, previewFailed, previewLoaded, previewFit }
}
