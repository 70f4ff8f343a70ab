import { describe, expect, it, vi } from 'vitest'
import { articleAfterLoad, ARTICLE_LOADERS, articleTitle, loadArticles, type ArticleLoader, type HelpArticle } from './articles'
import { classifyArticleClick } from './links'
import { createArticleRenderer, isTipsHeading, renderArticle, sanitizeArticleHtml } from './markdown'
import { mapScreenshotPath, SCREENSHOTS } from './screenshots'
import { cutSnippet, searchArticles, snippetFor } from './search'
import { articleKey, FLAT_ARTICLE_IDS, HELP_TREE, treeTitle } from './tree'

async function allArticles(): Promise<Map<string, HelpArticle>> {
  const { articles, failed } = await loadArticles()
  expect(failed).toEqual([])
  return articles
}

describe('article tree', () => {
  it('walks sections before their children, in the fixed order', () => {
    expect(HELP_TREE.map((s) => [s.id, s.title, s.children.length])).toEqual([
      ['overview', 'Overview', 2],
      ['manage-gifs', 'How to manage GIFs', 11],
      ['folders', 'Folders', 3],
      ['tag-management', 'Tag management', 4],
      ['terms-and-conditions', 'Terms and Conditions', 0],
    ])
    expect(FLAT_ARTICLE_IDS).toEqual([
      'overview', 'keyboard-shortcuts', 'settings', 'manage-gifs', 'sorting-options', 'grid-view', 'refresh',
      'details-window', 'search', 'external-gifs', 'manage-duplicates', 'untagged', 'hidden-gifs', 'favorites',
      'stickers', 'folders', 'add-folder', 'remove-folder', 'rename-folder', 'tag-management', 'create-tag',
      'add-gifs-to-tag', 'change-emoji', 'sort-tags', 'terms-and-conditions',
    ])
  })

  it('has one loader per article and nothing else', () => {
    expect(Object.keys(ARTICLE_LOADERS).sort()).toEqual(FLAT_ARTICLE_IDS.map(articleKey).sort())
  })

  it('each article is CR LF text whose first line is its tree title', async () => {
    for (const [id, a] of await allArticles()) {
      const [first] = a.markdown.split('\r\n')
      expect(first, id).toBe(`# ${treeTitle(id)}`)
      expect(a.markdown.replace(/\r\n/g, ''), id).not.toMatch(/[\r\n]/)
      expect(a.title, id).toBe(treeTitle(id))
    }
  })

  it('every image line renders as a served screenshot, and all 18 are used', async () => {
    expect(Object.keys(SCREENSHOTS)).toHaveLength(18)
    const used = new Set<string>()
    for (const [id, a] of await allArticles()) {
      const lines = a.markdown.split('\r\n').filter((l) => l.startsWith('!['))
      const doc = new DOMParser().parseFromString(renderArticle(a.markdown), 'text/html')
      const sources = [...doc.querySelectorAll('.lk-help-image-panel > a.lk-help-image-link > img')].map((i) => i.getAttribute('src')!)
      expect(sources.length, id).toBe(lines.length)
      for (const src of sources) {
        expect(Object.values(SCREENSHOTS), id).toContain(src)
        used.add(src)
      }
    }
    expect(used.size).toBe(18)
  })

  it('the terms article has 15 numbered sections, GIPHY links and the feedback page of the build', async () => {
    const terms = (await allArticles()).get('terms-and-conditions')!.markdown
    const numbers = [...terms.matchAll(/^## (\d+)\. /gm)].map((m) => Number(m[1]))
    expect(numbers).toEqual(Array.from({ length: 15 }, (_, i) => i + 1))
    expect(terms).toContain('[GIPHY Terms of Service](https://giphy.com/terms)')
    expect(terms).toContain('[GIPHY Privacy Policy](https://giphy.com/privacy)')
    expect(terms).not.toContain('%FEEDBACK_PAGE_URL%')
    expect(terms).toMatch(/https:\/\/\S+feedback/)
  })
})

describe('loading', () => {
  const text = (t: string): ArticleLoader => () => Promise.resolve({ default: t })

  it('skips an article whose module fails and loads the rest', async () => {
    const onError = vi.fn()
    const { articles, failed } = await loadArticles(
      {
        [articleKey('overview')]: () => Promise.reject(new Error('network')),
        [articleKey('settings')]: text('# Settings\r\nx'),
        [articleKey('search')]: () => Promise.resolve({ default: 42 as unknown as string }),
      },
      onError,
    )
    expect([...articles.keys()]).toEqual(['settings'])
    expect(failed).toEqual(['overview', 'search'])
    expect(onError).toHaveBeenCalledTimes(2)
    expect(articleAfterLoad('overview', articles)).toBe('settings')
    expect(articleAfterLoad('overview', new Map())).toBe('overview')
  })

  it.each([
    ['# Own title\r\ntext', 'Own title'],
    ['intro\r\n#   Spaced   \r\n', 'Spaced'],
    ['## Only level two', 'Settings'],
    ['#NoBlank', 'Settings'],
    ['', 'Settings'],
  ])('title of %j is %j', (markdown, title) => {
    expect(articleTitle('settings', markdown)).toBe(title)
  })
})

describe('screenshot paths', () => {
  const map = { './images/a.png': '/assets/a-1.png', './images/b c.png': '/assets/b%20c-2.png' }
  it.each([
    ['../images/a.png', '/assets/a-1.png'],
    ['images/a.png', '/assets/a-1.png'],
    ['./images/a.png', '/assets/a-1.png'],
    ['./../images/a.png', '/assets/a-1.png'],
    ['../images/b c.png', '/assets/b%20c-2.png'],
    ['../images/missing.png', '../images/missing.png'],
    ['https://example.com/a.png', 'https://example.com/a.png'],
    ['../../images/a.png', '../../images/a.png'],
    [undefined, ''],
    [7, ''],
  ])('%j maps to %j', (path, url) => {
    expect(mapScreenshotPath(path, map)).toBe(url)
  })

  it('serves names with blanks URL-encoded', () => {
    expect(SCREENSHOTS['./images/add-folder _ folders.png']).toMatch(/^\/.*add-folder%20_%20folders.*\.png$/)
  })
})

describe('search', () => {
  it('"png" lists exactly the articles with a screenshot, each with its image line', async () => {
    const articles = await allArticles()
    const results = searchArticles('png', articles)!
    const withImage = FLAT_ARTICLE_IDS.filter((id) => /!\[[^\]]*\]\(<?[^)]*\.png>?\)/.test(articles.get(id)!.markdown))
    expect(results.map((r) => r.id)).toEqual(withImage)
    expect(withImage).toHaveLength(21)
    for (const r of results) {
      const line = articles.get(r.id)!.markdown.split('\r\n').find((l) => l.startsWith('!['))!
      expect(r.snippet, r.id).toBe(cutSnippet(line.replace(/[*_`]/g, '').trim()))
    }
  })

  it('"tips" shows a Tips heading as "Tips"', async () => {
    const results = searchArticles('tips', await allArticles())!
    expect(results.filter((r) => r.snippet === 'Tips').length).toBeGreaterThan(3)
    expect(results.find((r) => r.id === 'details-window')?.snippet).toBe('Tag editing tips')
  })

  it.each([
    ['', null],
    ['   ', null],
    ['\t\n', null],
  ])('%j shows the tree again', (q, expected) => {
    expect(searchArticles(q, new Map())).toBe(expected)
  })

  const articles = new Map<string, HelpArticle>([
    ['overview', { id: 'overview', title: 'Overview', markdown: '# Overview\r\nSee **Grid** and `code_x`.\r\n\r\n  ## Bold _Word_  \r\n' }],
    ['search', { id: 'search', title: 'Search', markdown: '# Search\r\nfind things' }],
  ])
  it.each([
    ['grid', [['overview', 'See Grid and codex.']]],
    ['WORD', [['overview', 'Bold Word']]],
    ['overview', [['overview', 'Overview']]],
    ['search', [['search', 'Search']]],
    ['nothing here', []],
  ])('%j gives %j', (q, expected) => {
    expect(searchArticles(q, articles)!.map((r) => [r.id, r.snippet])).toEqual(expected)
  })

  it('a match in the title alone gives no snippet', () => {
    const a = new Map([['settings', { id: 'settings', title: 'Prefs', markdown: 'nothing' }]])
    expect(searchArticles('pref', a)).toEqual([{ id: 'settings', title: 'Prefs', snippet: null }])
  })

  it.each([
    ['a'.repeat(200), 'a'.repeat(140) + '…'],
    ['a'.repeat(140), 'a'.repeat(140)],
    ['a'.repeat(139) + '😀' + 'b', 'a'.repeat(139) + '😀…'],
    ['a'.repeat(139) + '😀', 'a'.repeat(139) + '😀'],
    ['😀'.repeat(141), '😀'.repeat(140) + '…'],
  ])('cuts %#: by code points', (line, snippet) => {
    expect(snippetFor(`x\r\n${line}`, line.slice(0, 1))).toBe(snippet)
    expect(snippet).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/)
  })
})

describe('rendering', () => {
  it.each([
    ['Tips', true],
    ['Tag editing tips', true],
    ['TIP: copy first', true],
    ['A tip', true],
    ['Multiple items', false],
    ['Tipsy cats', false],
    ['Stip', false],
    ['tips_and_more', false],
  ])('heading %j is a tips heading: %s', (text, tips) => {
    expect(isTipsHeading(text)).toBe(tips)
    const html = renderArticle(`## ${text}`)
    expect(html.includes('class="lk-help-tips-title"'), html).toBe(tips)
  })

  it('writes heading text escaped, with no inline markup', () => {
    const parse = (md: string) => createArticleRenderer({}).parse(md, { async: false })
    expect(parse('# A **b** <i> & "q" \'s')).toBe('<h1>A **b** &lt;i&gt; &amp; &quot;q&quot; &#39;s</h1>\n')
    expect(parse('### Three')).toBe('<h3>Three</h3>\n')
  })

  it('keeps single line breaks and renders tables', () => {
    const html = renderArticle('one\r\ntwo\r\n\r\n| a | b |\r\n| --- | --- |\r\n| 1 | 2 |')
    expect(html).toContain('one<br>two')
    expect(html).toContain('<td>1</td>')
  })

  it('draws an image as a panel with a link to the served screenshot', () => {
    const url = SCREENSHOTS['./images/search.png']
    const html = renderArticle('![The "field" <x>](../images/search.png "Its title")')
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
    const panel = doc.body.firstElementChild!
    expect(panel.outerHTML.startsWith('<div class="lk-help-image-panel"><a')).toBe(true)
    const link = panel.querySelector(':scope > a.lk-help-image-link')!
    expect(link.getAttribute('href')).toBe(url)
    const img = link.querySelector(':scope > img.lk-help-image')!
    expect([img.getAttribute('src'), img.getAttribute('alt'), img.getAttribute('title'), img.getAttribute('loading')]).toEqual([
      url,
      'The "field" <x>',
      'Its title',
      'lazy',
    ])
    expect(doc.querySelectorAll('p').length).toBe(0)
    const raw = createArticleRenderer(SCREENSHOTS).parse('![a "b" <c>](../images/search.png)', { async: false })
    expect(raw).toContain('alt="a &quot;b&quot; &lt;c&gt;"')
  })

  it.each([
    ['[icon:sticker]', /<svg[^>]*class="lk-md-icon icon icon-sticker"[^>]*width="16"[^>]*><use href="#icon-sticker"><\/use><\/svg>/],
    ['[icon:sticker size:24]', /<svg[^>]*width="24" height="24"/],
    ['[icon:refresh]', /<span class="lk-md-icon material-symbols-rounded material-icon" style="font-size:16px;--material-fill:0"[^>]*>refresh<\/span>/],
    ['[icon:favorites filled:1 size:20]', /style="font-size:20px;--material-fill:1"[^>]*>favorite<\/span>/],
    ['[icon:add  size:999]', /style="font-size:999px;--material-fill:0"[^>]*>add</],
    ['[icon:]', /^<p>\[icon:\]<\/p>/],
    ['[icon:add', /^<p>\[icon:add<\/p>/],
    ['`[icon:add]`', /<code>\[icon:add\]<\/code>/],
  ])('icon token %j', (md, pattern) => {
    expect(renderArticle(md)).toMatch(pattern)
  })

  it('keeps no script, event attribute, outside image or outside sprite reference of a hostile article', () => {
    const hostile = [
      '# Hostile <script>alert(1)</script>',
      '<script>window.evil = 1</script>',
      '<img src="https://evil.example/x.png" onerror="alert(1)">',
      '![x](https://evil.example/y.png)',
      '<a href="javascript:alert(1)" onclick="alert(1)">click</a> [js](javascript:alert(2))',
      '<svg onload="alert(1)"><use href="https://evil.example/s.svg#a"></use><use href="#icon-sticker"></use></svg>',
      '<iframe src="https://evil.example"></iframe><object data="x"></object><embed src="x">',
      '<form action="https://evil.example"><input name="k"><button formaction="x">go</button></form>',
      '<div style="position:fixed;inset:0" onmouseover="alert(1)">cover</div>',
      '<span class="lk-md-icon" style="background:url(https://evil.example)">i</span>',
      '<style>body{display:none}</style><math><mi xlink:href="javascript:alert(1)">x</mi></math>',
      '<svg><image href="https://evil.example/i.png"></image><a href="javascript:alert(1)"><text>t</text></a></svg>',
      '[icon:sticker] <p title="x" data-x="1" srcset="https://evil.example/a.png 1x">ok</p>',
    ].join('\r\n\r\n')
    const html = renderArticle(hostile)
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html')
    expect(doc.querySelectorAll('script, iframe, object, embed, form, input, button, style, image').length).toBe(0)
    for (const el of doc.body.querySelectorAll('*')) {
      for (const attr of el.attributes) {
        expect(attr.name, el.outerHTML).not.toMatch(/^on/i)
        expect(attr.value, el.outerHTML).not.toMatch(/javascript:|evil\.example/i)
      }
    }
    expect(doc.querySelectorAll('img').length).toBe(0)
    expect([...doc.querySelectorAll('use')].map((u) => u.getAttribute('href'))).toEqual(['#icon-sticker', '#icon-sticker'])
    expect(doc.querySelectorAll('[style]').length).toBe(0)
    expect(doc.body.textContent).toContain('cover')
    expect(doc.querySelector('h1')?.textContent).toBe('Hostile <script>alert(1)</script>')
  })

  it('keeps our own forms through sanitizing', () => {
    const url = SCREENSHOTS['./images/overview.png']
    const ours =
      `<h2 class="lk-help-tips-title">Tips</h2><div class="lk-help-image-panel"><a class="lk-help-image-link" href="${url}">` +
      `<img class="lk-help-image" src="${url}" alt="a" loading="lazy"></a></div>` +
      '<span class="lk-md-icon material-symbols-rounded material-icon" style="font-size:16px;--material-fill:1" role="img" aria-label="">add</span>' +
      '<a href="https://giphy.com/">g</a><a href="mailto:a@b.example">m</a>'
    expect(sanitizeArticleHtml(ours)).toBe(ours)
  })
})

describe('article links', () => {
  const origin = 'loopkeep://localhost'
  function linkTo(href: string, cls = ''): Element {
    const div = document.createElement('div')
    div.innerHTML = `<a class="${cls}" href="${href}"><img alt="The alt"><span>inner</span></a>`
    return div.querySelector('span')!
  }
  it.each([
    ['https://giphy.com/terms', { kind: 'external', url: 'https://giphy.com/terms' }],
    ['http://example.com', { kind: 'external', url: 'http://example.com/' }],
    ['mailto:help@example.com', { kind: 'external', url: 'mailto:help@example.com' }],
    ['#section', { kind: 'default' }],
    ['/index.html', { kind: 'blocked' }],
    ['javascript:alert(1)', { kind: 'blocked' }],
    ['file:///etc/passwd', { kind: 'blocked' }],
  ])('%j', (href, expected) => {
    expect(classifyArticleClick(linkTo(href), origin)).toEqual(expected)
  })

  it('an image link opens the preview with the image alt text', () => {
    expect(classifyArticleClick(linkTo('/assets/x.png', 'lk-help-image-link'), origin)).toEqual({
      kind: 'preview',
      url: '/assets/x.png',
      alt: 'The alt',
    })
  })

  it('a click outside any link is left alone', () => {
    expect(classifyArticleClick(document.createElement('p'), origin)).toEqual({ kind: 'default' })
    expect(classifyArticleClick(null, origin)).toEqual({ kind: 'default' })
  })
})
