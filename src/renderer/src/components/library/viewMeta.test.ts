import { describe, expect, it } from 'vitest'
import { translate } from '@/i18n'
import { viewQuery } from '@/library/views'
import { destinationOf, viewMeta } from './viewMeta'

const ctx = {
  folders: [
    { path: 'C:\\GIFs\\Work', displayName: 'Office' },
    { path: '/home/me/clips' },
  ],
  tagColors: { cat: 'emoji:🐱', odd: 'red' },
  t: (key: string) => translate(key),
}

describe('view id → title, icon, query and destination', () => {
  it.each([
    ['all', 'All GIFs', 'animated_images', undefined, '', 'all'],
    ['recent-added', 'Recently added', 'recent', undefined, '', 'recent_added'],
    ['favorites', 'Favorites', 'favorites', undefined, 'tag:favorite', 'favorites'],
    ['stickers', 'Stickers', 'sticker', undefined, 'filter:stickers', 'stickers'],
    ['duplicates', 'Duplicates', 'difference', undefined, '', 'duplicates'],
    ['untagged', 'Untagged', 'tag', undefined, 'filter:untagged', 'untagged'],
    ['hidden', 'Hidden', 'eye-slash', undefined, 'tag:hidden', 'hidden'],
    ['external:search', 'Search GIPHY', 'search', undefined, '', 'external_search'],
    ['external:trending', 'Trending GIFs', 'trending_up', undefined, '', 'external_trending'],
    ['external:downloaded', 'Downloaded', 'download', undefined, 'filter:downloaded', 'external_downloaded'],
    ['tag:cat', 'cat', 'tag', '🐱', 'tag:cat', 'tag'],
    ['tag:dog', 'dog', 'tag', undefined, 'tag:dog', 'tag'],
    ['tag:odd', 'odd', 'tag', '🆕', 'tag:odd', 'tag'],
    ['folder:C:\\GIFs\\Work', 'Office', 'folder', undefined, 'folder:C:\\GIFs\\Work', 'folder'],
    ['folder:/home/me/clips', 'clips', 'folder', undefined, 'folder:/home/me/clips', 'folder'],
    ['folder:D:\\Unknown\\Loops', 'Loops', 'folder', undefined, 'folder:D:\\Unknown\\Loops', 'folder'],
    ['folder:/', 'Folder', 'folder', undefined, 'folder:/', 'folder'],
    ['something', 'All GIFs', 'animated_images', undefined, '', 'unknown'],
    ['constructor', 'All GIFs', 'animated_images', undefined, '', 'unknown'],
  ])('%s', (id, title, icon, emoji, query, destination) => {
    const meta = viewMeta(id, ctx)
    expect(meta).toEqual(emoji === undefined ? { title, icon } : { title, icon, emoji })
    expect(viewQuery(id).query).toBe(query)
    expect(destinationOf(id).destination_type).toBe(destination)
  })

  it.each([
    ['all', 'all', 'library'],
    ['recent-added', 'recent_added', 'library'],
    ['favorites', 'favorites', 'library'],
    ['stickers', 'stickers', 'library'],
    ['duplicates', 'duplicates', 'library'],
    ['untagged', 'untagged', 'library'],
    ['hidden', 'hidden', 'library'],
    ['external:search', 'external_search', 'external'],
    ['external:trending', 'external_trending', 'external'],
    ['external:downloaded', 'external_downloaded', 'library'],
    ['tag:funny cats', 'tag', 'library'],
    ['folder:/home/me/gifs', 'folder', 'library'],
    ['constructor', 'unknown', 'library'],
    ['', 'unknown', 'library'],
  ])('view %j leads to %s in %s', (view, destination_type, scope) => {
    expect(destinationOf(view)).toEqual({ destination_type, scope })
  })

  it.each([
    ['external:search', 'external'],
    ['external:trending', 'external'],
    ['external:downloaded', 'library'],
    ['tag:x', 'library'],
  ])('%s is in the %s scope', (id, scope) => expect(destinationOf(id).scope).toBe(scope))
})
