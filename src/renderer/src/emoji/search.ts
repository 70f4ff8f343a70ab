// Emoji search with scoring. Each term scores by the first rule that holds:
// the name equals it (1000), begins with it (100), contains it (50); a
// keyword equals it (80), contains it (20). Every term must match.
import { EMOJI_TABLE, type EmojiEntry } from './table.ts'

const MAX_QUERY_LENGTH = 100

interface Indexed {
  entry: EmojiEntry
  name: string
  keywords: readonly string[]
}

const indexCache = new WeakMap<readonly EmojiEntry[], Indexed[]>()

function indexed(table: readonly EmojiEntry[]): Indexed[] {
  let index = indexCache.get(table)
  if (!index) {
    index = table.map((entry) => ({
      entry,
      name: entry.name.toLowerCase(),
      keywords: entry.keywords.map((k) => k.toLowerCase()),
    }))
    indexCache.set(table, index)
  }
  return index
}

function termScore(item: Indexed, term: string): number {
  if (item.name === term) return 1000
  if (item.name.startsWith(term)) return 100
  if (item.name.includes(term)) return 50
  if (item.keywords.includes(term)) return 80
  if (item.keywords.some((k) => k.includes(term))) return 20
  return 0
}

/**
 * Entries matching `query`, best first (equal scores in table order), each
 * emoji once. A query that is not text, or empty, gives the whole table; one
 * longer than 100 characters, or of blanks only, gives nothing.
 */
export function searchEmojis(query: unknown, table: readonly EmojiEntry[] = EMOJI_TABLE): EmojiEntry[] {
  if (typeof query !== 'string' || query === '') return [...table]
  if ([...query].length > MAX_QUERY_LENGTH) return []
  const terms = query.toLowerCase().trim().split(/\s+/u).filter((t) => t !== '')
  if (terms.length === 0) return []
  const scored: { item: Indexed; score: number; order: number }[] = []
  indexed(table).forEach((item, order) => {
    let score = 0
    for (const term of terms) {
      const s = termScore(item, term)
      if (s === 0) return
      score += s
    }
    scored.push({ item, score, order })
  })
  scored.sort((a, b) => b.score - a.score || a.order - b.order)
  const seen = new Set<string>()
  const out: EmojiEntry[] = []
  for (const { item } of scored) {
    if (seen.has(item.entry.emoji)) continue
    seen.add(item.entry.emoji)
    out.push(item.entry)
  }
  return out
}
