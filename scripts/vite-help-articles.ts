// Vite plugin: each help article (src/renderer/src/help/articles/<id>.md)
// becomes a module whose default export is its Markdown text with CR LF line
// ends. "%FEEDBACK_PAGE_URL%" in an article is replaced by the feedback page
// of this build.
import type { Plugin } from 'vite'

const ARTICLE = /[\\/]help[\\/]articles[\\/][^\\/]+\.md$/

export function articleModule(source: string, feedbackPageUrl: string): string {
  const text = source.replace(/\r\n?/g, '\n').split('%FEEDBACK_PAGE_URL%').join(feedbackPageUrl).replace(/\n/g, '\r\n')
  return `export default ${JSON.stringify(text)}\n`
}

export function helpArticles(feedbackPageUrl: string): Plugin {
  return {
    name: 'lk-help-articles',
    enforce: 'pre',
    transform(code, id) {
      const path = id.split('?')[0]
      if (!ARTICLE.test(path)) return null
      return { code: articleModule(code, feedbackPageUrl), map: null }
    },
  }
}
