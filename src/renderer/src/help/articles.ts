// Loading the articles: each one its own module, loaded in flat order.
// One failing module is skipped; the others still load.
import { FLAT_ARTICLE_IDS, articleKey, treeTitle } from './tree'

export interface HelpArticle {
  id: string
  title: string
  markdown: string
}

export type ArticleLoader = () => Promise<{ default: string }>

export const ARTICLE_LOADERS: Readonly<Record<string, ArticleLoader>> = import.meta.glob<{ default: string }>(
  './articles/*.md',
)

const FIRST_HEADING = /^#[ \t]+(.*)$/m

/** The text of the first level-one heading, trimmed; the tree title when there is none. */
export function articleTitle(id: string, markdown: string): string {
  const m = FIRST_HEADING.exec(markdown)
  const title = m ? m[1].trim() : ''
  return title || treeTitle(id)
}

export interface LoadResult {
  articles: Map<string, HelpArticle>
  failed: string[]
}

export async function loadArticles(
  loaders: Readonly<Record<string, ArticleLoader>> = ARTICLE_LOADERS,
  onError: (id: string, error: unknown) => void = (id, error) => console.error(`Failed to load help article ${id}:`, error),
): Promise<LoadResult> {
  const articles = new Map<string, HelpArticle>()
  const failed: string[] = []
  for (const id of FLAT_ARTICLE_IDS) {
    const loader = loaders[articleKey(id)]
    if (!loader) continue
    try {
      const mod = await loader()
      if (typeof mod?.default !== 'string') throw new Error('the module has no text')
      articles.set(id, { id, title: articleTitle(id, mod.default), markdown: mod.default })
    } catch (error) {
      failed.push(id)
      onError(id, error)
    }
  }
  return { articles, failed }
}

/** The article to show after loading: the current one when loaded, else the first loaded. */
export function articleAfterLoad(current: string, articles: ReadonlyMap<string, HelpArticle>): string {
  if (articles.has(current)) return current
  return FLAT_ARTICLE_IDS.find((id) => articles.has(id)) ?? 'overview'
}
