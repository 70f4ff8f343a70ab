// The help window's article tree: five sections, each a section article
// followed by its children. The flat order (each section before its
// children) is the order of loading and of search results.

export interface HelpArticleRef {
  id: string
  title: string
}

export interface HelpSection extends HelpArticleRef {
  children: readonly HelpArticleRef[]
}

export const HELP_TREE: readonly HelpSection[] = [
  {
    id: 'overview',
    title: 'Overview',
    children: [
      { id: 'keyboard-shortcuts', title: 'Keyboard shortcuts' },
      { id: 'settings', title: 'Settings' },
    ],
  },
  {
    id: 'manage-gifs',
    title: 'How to manage GIFs',
    children: [
      { id: 'sorting-options', title: 'Sorting options' },
      { id: 'grid-view', title: 'Grid view' },
      { id: 'refresh', title: 'Refresh' },
      { id: 'details-window', title: 'Details window' },
      { id: 'search', title: 'Search' },
      { id: 'external-gifs', title: 'External GIFs' },
      { id: 'manage-duplicates', title: 'Duplicates' },
      { id: 'untagged', title: 'Untagged' },
      { id: 'hidden-gifs', title: 'Hidden GIFs' },
      { id: 'favorites', title: 'Favorites' },
      { id: 'stickers', title: 'Stickers' },
    ],
  },
  {
    id: 'folders',
    title: 'Folders',
    children: [
      { id: 'add-folder', title: 'Add folder' },
      { id: 'remove-folder', title: 'Remove folder' },
      { id: 'rename-folder', title: 'Rename folder' },
    ],
  },
  {
    id: 'tag-management',
    title: 'Tag management',
    children: [
      { id: 'create-tag', title: 'Create tag' },
      { id: 'add-gifs-to-tag', title: 'Add GIFs to tag' },
      { id: 'change-emoji', title: 'Change emoji' },
      { id: 'sort-tags', title: 'Sort tags' },
    ],
  },
  { id: 'terms-and-conditions', title: 'Terms and Conditions', children: [] },
]

export const FLAT_ARTICLES: readonly HelpArticleRef[] = HELP_TREE.flatMap((s) => [
  { id: s.id, title: s.title },
  ...s.children,
])

export const FLAT_ARTICLE_IDS: readonly string[] = FLAT_ARTICLES.map((a) => a.id)

const TREE_TITLES = new Map(FLAT_ARTICLES.map((a) => [a.id, a.title]))

export function treeTitle(id: string): string {
  return TREE_TITLES.get(id) ?? id
}

/** The key under which an article's loader is kept. */
export function articleKey(id: string): string {
  return `./articles/${id}.md`
}
