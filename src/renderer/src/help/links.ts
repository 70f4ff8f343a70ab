// What a click on a link inside an article does. The help window stays on
// our own pages: outside addresses go to the system's browser or mail
// program through the checked opener.

export type ArticleClick =
  | { kind: 'preview'; url: string; alt: string }
  | { kind: 'external'; url: string }
  | { kind: 'blocked' }
  | { kind: 'default' }

export function classifyArticleClick(target: EventTarget | null, pageOrigin: string): ArticleClick {
  const el = target instanceof Element ? target : null
  const link = el?.closest('a')
  if (!link) return { kind: 'default' }
  if (link.classList.contains('lk-help-image-link')) {
    const img = link.querySelector('img')
    return { kind: 'preview', url: link.getAttribute('href') ?? '', alt: img?.getAttribute('alt') ?? '' }
  }
  const href = link.getAttribute('href')
  if (href === null || href.startsWith('#')) return { kind: 'default' }
  let url: URL
  try {
    url = new URL(href, `${pageOrigin}/`)
  } catch {
    return { kind: 'blocked' }
  }
  if (url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'mailto:') return { kind: 'external', url: url.href }
  // Anything else would take the window off the help page (another of our
  // pages, or a scheme with no handler here).
  return { kind: 'blocked' }
}
