// Help search: a plain substring over each article's title and Markdown,
// results in flat order, with the first matching line as the snippet.
import type { HelpArticle } from './articles'
import { FLAT_ARTICLE_IDS } from './tree'

export interface HelpSearchResult {
  id: string
  title: string
  snippet: string | null
}

export const SNIPPET_LENGTH = 140

/** The first `limit` code points and "…" when longer, so no surrogate pair is split. */
export function cutSnippet(text: string, limit = SNIPPET_LENGTH): string {
  const points = Array.from(text)
  return points.length > limit ? points.slice(0, limit).join('') + '…' : text
}

export function snippetFor(markdown: string, q: string): string | null {
  const needle = q.toLowerCase()
  const line = markdown
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== '' && l.toLowerCase().includes(needle))
  if (line === undefined) return null
  return cutSnippet(line.replace(/^#+\s*/, '').replace(/[*_`]/g, '').trim())
}

export function searchArticles(text: string, articles: ReadonlyMap<string, HelpArticle>): HelpSearchResult[] | null {
  const q = text.trim()
  if (q === '') return null
  const needle = q.toLowerCase()
  const results: HelpSearchResult[] = []
  for (const id of FLAT_ARTICLE_IDS) {
    const a = articles.get(id)
    if (!a) continue
    if (!`${a.title}\n${a.markdown}`.toLowerCase().includes(needle)) continue
    results.push({ id, title: a.title, snippet: snippetFor(a.markdown, q) })
  }
  return results
}
