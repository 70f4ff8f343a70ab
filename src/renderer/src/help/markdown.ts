// Article Markdown to HTML: GitHub-flavoured, single line breaks kept, our
// heading, image and icon-token forms, and DOMPurify over the result so an
// article can carry no script, event attribute or outside image.
import DOMPurify from 'dompurify'
import { Marked, type Tokens } from 'marked'
import { escapeHtml, parseIconToken, renderIconToken, type IconToken } from '@/components/icons/icon-token'
import { isScreenshotUrl, mapScreenshotPath, SCREENSHOTS } from './screenshots'

const TIPS_WORD = /(^|[^\p{L}\p{N}_])tips?(?![\p{L}\p{N}_])/iu

export function isTipsHeading(text: string): boolean {
  return TIPS_WORD.test(text)
}

interface IconTokenNode extends Tokens.Generic {
  type: 'lkIcon'
  icon: IconToken
}

function imageHtml(href: string, text: string, title: string | null | undefined, map: Readonly<Record<string, string>>) {
  const url = escapeHtml(mapScreenshotPath(href, map))
  const titleAttr = title ? ` title="${escapeHtml(title)}"` : ''
  return (
    `<div class="lk-help-image-panel"><a class="lk-help-image-link" href="${url}">` +
    `<img class="lk-help-image" src="${url}" alt="${escapeHtml(text)}"${titleAttr} loading="lazy"></a></div>`
  )
}

export function createArticleRenderer(map: Readonly<Record<string, string>> = SCREENSHOTS): Marked {
  return new Marked({
    gfm: true,
    breaks: true,
    renderer: {
      heading({ text, depth }) {
        const cls = isTipsHeading(text) ? ' class="lk-help-tips-title"' : ''
        return `<h${depth}${cls}>${escapeHtml(text)}</h${depth}>\n`
      },
      image({ href, title, text }) {
        return imageHtml(href, text, title, map)
      },
      paragraph({ tokens }) {
        // An image on its own line is a block panel, not inside a <p>.
        const solid = tokens.filter((t) => !(t.type === 'text' && t.raw.trim() === ''))
        if (solid.length === 1 && solid[0].type === 'image') return this.parser.parseInline(solid) + '\n'
        return `<p>${this.parser.parseInline(tokens)}</p>\n`
      },
    },
    extensions: [
      {
        name: 'lkIcon',
        level: 'inline',
        start(src: string) {
          const at = src.indexOf('[icon:')
          return at < 0 ? undefined : at
        },
        tokenizer(src: string): IconTokenNode | undefined {
          const icon = parseIconToken(src)
          return icon ? { type: 'lkIcon', raw: icon.raw, icon } : undefined
        },
        renderer(token) {
          return renderIconToken((token as IconTokenNode).icon)
        },
      },
    ],
  })
}

const ICON_STYLE = /^font-size:\d{1,3}px;--material-fill:[01]$/
const ICON_REF = /^#icon-[A-Za-z0-9_-]+$/

/** Removes what an article may not carry; keeps our classes, sprite references and screenshots. */
export function sanitizeArticleHtml(html: string, map: Readonly<Record<string, string>> = SCREENSHOTS): string {
  const purify = DOMPurify()
  purify.addHook('uponSanitizeElement', (node, data) => {
    const el = node as Element
    if (data.tagName === 'use') {
      const ref = el.getAttribute('href') ?? el.getAttribute('xlink:href') ?? ''
      if (!ICON_REF.test(ref)) el.remove()
    } else if (data.tagName === 'img') {
      if (!isScreenshotUrl(el.getAttribute('src') ?? '', map)) el.remove()
    } else if (data.tagName === 'a' && el.classList.contains('lk-help-image-link')) {
      // The preview would show whatever the link names.
      if (!isScreenshotUrl(el.getAttribute('href') ?? '', map)) el.remove()
    }
  })
  purify.addHook('afterSanitizeAttributes', (node) => {
    const el = node as Element
    const style = el.getAttribute?.('style')
    if (style !== null && style !== undefined && !(el.classList.contains('lk-md-icon') && ICON_STYLE.test(style)))
      el.removeAttribute('style')
    if (el.tagName === 'use') el.removeAttribute('xlink:href')
  })
  const fragment = purify.sanitize(html, {
    RETURN_DOM_FRAGMENT: true,
    USE_PROFILES: { html: true, svg: true },
    ADD_TAGS: ['use'],
    ADD_ATTR: ['loading', 'href'],
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'object', 'embed', 'foreignObject', 'image'],
    FORBID_ATTR: ['srcset', 'action', 'formaction', 'target'],
  })
  if (!fragment) return ''
  for (const panel of fragment.querySelectorAll('.lk-help-image-panel')) if (!panel.querySelector('img')) panel.remove()
  const holder = document.createElement('div')
  holder.append(fragment)
  return holder.innerHTML
}

const renderer = createArticleRenderer()

export function renderArticle(markdown: string): string {
  return sanitizeArticleHtml(renderer.parse(markdown, { async: false }))
}

/**
 * Style attributes parsed from markup are refused by the page's content
 * policy; the icon sizes that survived sanitizing are set again through the
 * style object, which the policy allows.
 */
export function applyArticleStyles(root: HTMLElement): void {
  for (const el of root.querySelectorAll<HTMLElement>('[style]')) {
    const text = el.getAttribute('style') ?? ''
    el.removeAttribute('style')
    for (const decl of text.split(';')) {
      const colon = decl.indexOf(':')
      if (colon > 0) el.style.setProperty(decl.slice(0, colon).trim(), decl.slice(colon + 1).trim())
    }
  }
}
