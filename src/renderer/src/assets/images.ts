// The embedded images. Vite names each file "/assets/<name>-<hash>.<ext>".
import appIconUrl from './images/loop-keep-icon.svg'
import giphyWordmarkLightUrl from './images/giphy-wordmark-light.svg'
import giphyWordmarkDarkUrl from './images/giphy-wordmark-dark.svg'
// Small enough to travel inside the main script as data URLs.
import poweredByGiphyDarkUrl from './images/powered-by-giphy-dark.png?inline'
import poweredByGiphyLightUrl from './images/powered-by-giphy-light.png?inline'

export { appIconUrl, giphyWordmarkLightUrl, giphyWordmarkDarkUrl, poweredByGiphyDarkUrl, poweredByGiphyLightUrl }
