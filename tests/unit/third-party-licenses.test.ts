import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import {
  bannerPackages,
  copyrightLines,
  debianLicense,
  licenseParagraphs,
  packageRoot,
  readPackageLicense,
  withoutApacheTerms,
} from '../../scripts/vite-third-party-licenses.ts'

describe('third-party licences', () => {
  const dirs: string[] = []
  afterEach(() => dirs.splice(0).forEach((d) => rmSync(d, { recursive: true })))
  const pkg = (files: Record<string, string>) => {
    const dir = mkdtempSync(join(tmpdir(), 'lk-licence-'))
    dirs.push(dir)
    for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text)
    return dir
  }

  it('spells SPDX expressions as the copyright format does', () => {
    expect(debianLicense('MIT')).toBe('Expat')
    expect(debianLicense('(MPL-2.0 OR Apache-2.0)')).toBe('MPL-2.0 or Apache-2.0')
    expect(debianLicense('(Apache-2.0 AND MIT)')).toBe('Apache-2.0 and Expat')
    expect(debianLicense('OFL-1.1')).toBe('OFL-1.1')
  })

  it('finds the package a module or asset comes from', () => {
    expect(packageRoot('/p/node_modules/vue/dist/vue.runtime.esm-bundler.js')).toBe('/p/node_modules/vue')
    expect(packageRoot('/p/node_modules/@vue/shared/dist/shared.js?v=1')).toBe('/p/node_modules/@vue/shared')
    expect(packageRoot('/p/node_modules/a/node_modules/b/index.js')).toBe('/p/node_modules/a/node_modules/b')
    expect(packageRoot('\0/p/node_modules/marked/lib/marked.esm.js')).toBe('/p/node_modules/marked')
    expect(packageRoot('/p/src/renderer/src/main.ts')).toBeNull()
  })

  it('takes the holders from a licence or banner, not the licence terms', () => {
    const apache = 'Grant of Copyright License. Subject to\n  (c) You must retain\n Copyright [yyyy] [name of copyright owner]\n'
    expect(copyrightLines(apache)).toEqual([])
    expect(copyrightLines('Copyright (c) 2019-present Eduardo San Martin Morote\n\nPermission')).toEqual([
      '2019-present Eduardo San Martin Morote',
    ])
    expect(copyrightLines('Copyright 2011 The Roboto Project Authors (https://x) Roboto-Italic[wdth,wght].ttf: Copyright 2011')).toEqual([
      '2011 The Roboto Project Authors (https://x)',
    ])
    expect(copyrightLines('/*! @license DOMPurify 3.5.1 | (c) Cure53 and other contributors | Released */', 'banner')).toEqual([
      'Cure53 and other contributors',
    ])
  })

  it('points to the Apache License in common-licenses in place of its terms, keeping what surrounds them', () => {
    const terms =
      '                                 Apache License\n                           Version 2.0, January 2004\n' +
      '   TERMS AND CONDITIONS FOR USE\n   END OF TERMS AND CONDITIONS\n\n   APPENDIX: How to apply\n' +
      '   limitations under the License.\n'
    expect(withoutApacheTerms(`Copyright 2020 A\n\n${terms}\n---\nMIT part\n`)).toBe(
      'Copyright 2020 A\n\nOn Debian systems, the complete text of the Apache License, Version 2.0 can\n' +
        'be found in /usr/share/common-licenses/Apache-2.0.\n\n---\nMIT part\n',
    )
    expect(withoutApacheTerms('Licensed under the Apache License, Version 2.0')).toBe('Licensed under the Apache License, Version 2.0')
  })

  it('writes one paragraph per package with its own licence text, empty lines as "."', () => {
    const own = pkg({
      'package.json': JSON.stringify({ name: 'own', version: '1.0.0', license: 'MIT' }),
      LICENSE: 'MIT License\n\nCopyright (c) 2020 Someone\n\nPermission is hereby granted\n',
    })
    const bare = pkg({
      'package.json': JSON.stringify({ name: 'bare', version: '2.0.0', license: 'MIT', module: 'index.mjs' }),
      // A helper the module bundles has a banner of its own, further down.
      'index.mjs': '/*!\n * Copyright (c) Rene Haas | KingSora.\n */\nvar a\n/*! runtime -- Copyright (c) 2014-present, Facebook, Inc. */\n',
    })
    const iconSet = pkg({
      'package.json': JSON.stringify({ name: '@iconify-json/x', version: '1.0.0', license: 'Apache-2.0' }),
      'info.json': JSON.stringify({ author: { name: 'Google Inc' } }),
    })
    const text = licenseParagraphs([readPackageLicense(own), readPackageLicense(bare), readPackageLicense(iconSet)])
    const paragraphs = text.trimEnd().split('\n\n')
    expect(paragraphs.map((p) => p.split('\n')[0])).toEqual([
      'Files: node_modules/@iconify-json/x/*',
      'Files: node_modules/bare/*',
      'Files: node_modules/own/*',
    ])
    expect(paragraphs[2]).toBe(
      'Files: node_modules/own/*\nCopyright: 2020 Someone\nLicense: Expat\n MIT License\n .\n Copyright (c) 2020 Someone\n .\n' +
        ' Permission is hereby granted\nComment: own 1.0.0',
    )
    expect(paragraphs[1]).toContain('Copyright: Rene Haas\nLicense: Expat\n Permission is hereby granted, free of charge')
    expect(paragraphs[0]).toContain('Copyright: Google Inc\nLicense: Apache-2.0\n On Debian systems')
    expect(() => readPackageLicense(pkg({ 'package.json': JSON.stringify({ name: 'n', version: '1', license: 'MIT' }) }))).toThrow(
      'n names no copyright holder',
    )
  })

  it('names the packages whose licence banners the output carries, as npm spells them', () => {
    const css = '/*! tailwindcss v4.3.5 | MIT License | https://tailwindcss.com */\n@layer x{}/*! tailwindcss v4.3.5 | MIT */'
    expect(bannerPackages(css)).toEqual(['tailwindcss'])
    expect(bannerPackages('/*! @license DOMPurify 3.5.1 | (c) Cure53 */ /*! @scope/pkg v1.2.0 */')).toEqual(['dompurify', '@scope/pkg'])
    // Comments that are no banner, and a minifier's kept comments without a version.
    expect(bannerPackages('/*! keep me */ /* tailwindcss v4 */ a{color:red}')).toEqual([])
  })
})
