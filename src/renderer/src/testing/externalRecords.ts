// GIPHY records for the page's tests: an item, a page of items, and a small
// seeded random source so that a failure can be replayed.
import type { ExternalGifItem, ExternalSearchResult } from '@/api'

export function externalItem(id: string, over: Partial<ExternalGifItem> = {}): ExternalGifItem {
  return {
    external_id: id,
    provider: 'giphy',
    title: `GIF ${id}`,
    gif_url: `https://media.giphy.com/media/${id}/giphy.gif`,
    preview_url: null,
    width: 480,
    height: 270,
    tags: ['funny', 'cat'],
    source_url: null,
    ...over,
  }
}

export function externalPage(ids: string[], next: string | null, query = 'q'): ExternalSearchResult {
  return { items: ids.map((id) => externalItem(id)), query, provider: 'giphy', total_count: 1000, next_page_token: next }
}

export function seededRandom(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
