// Addresses the front end opens. The maker's web site is a setting of the
// build (LOOPKEEP_WEBSITE_URL when the pages are built).

export const WEBSITE_URL: string = __LK_WEBSITE_URL__

/** The web site with the menu's campaign parameters. */
export function officialWebsiteUrl(base: string = WEBSITE_URL): string {
  const url = new URL(base)
  url.searchParams.set('utm_source', 'app')
  url.searchParams.set('utm_medium', 'menu')
  url.searchParams.set('utm_campaign', 'toolbar')
  return url.toString()
}
