// The screenshots the articles embed, by "./images/<file name>", and the
// mapping of an article's image path onto the address the build serves.
const served = import.meta.glob<string>('./images/*.png', { eager: true, query: '?url', import: 'default' })

/** Served addresses; blanks in file names are URL-encoded. */
export const SCREENSHOTS: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(served).map(([key, url]) => [key, url.replace(/ /g, '%20')]),
)

export function mapScreenshotPath(path: unknown, map: Readonly<Record<string, string>> = SCREENSHOTS): string {
  if (typeof path !== 'string') return ''
  const rest = path.startsWith('./') ? path.slice(2) : path
  for (const prefix of ['images/', '../images/']) {
    if (rest.startsWith(prefix)) return map[`./images/${rest.slice(prefix.length)}`] ?? path
  }
  return path
}

export function isScreenshotUrl(url: string, map: Readonly<Record<string, string>> = SCREENSHOTS): boolean {
  return Object.values(map).includes(url)
}
