// Vite plugin: writes dist/third-party-licenses.txt, the paragraphs of a
// machine-readable Debian copyright file (copyright-format 1.0) for every
// npm package whose code or files this build carries: the packages that
// modules and assets of the bundle come from, and those named in `alsoFrom`
// whose works reach the build through generated sources. Each paragraph
// gives the package's copyright lines and its licence with the text of the
// package's own licence file, so the list follows the bundle and the texts
// are the packages' own. The Debian package puts these paragraphs after its
// own in usr/share/doc/loop-keep/copyright.
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { isAbsolute, join, resolve } from 'node:path'
import type { Plugin } from 'vite'

export const LICENSES_FILE = 'third-party-licenses.txt'

// SPDX identifiers as copyright-format 1.0 spells them.
const DEBIAN_NAMES: Record<string, string> = { MIT: 'Expat' }

// Texts for packages that ship no licence file of their own: the standard
// MIT text (with the package's copyright lines above it), or the pointer to
// the copy every Debian system has.
const EXPAT_TEXT = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`
const COMMON_LICENSES = new Set(['Apache-2.0', 'MPL-2.0'])

// Debian keeps the Apache License 2.0 in /usr/share/common-licenses, and
// its policy asks copyright files to point there rather than repeat it: the
// terms (from the title to the end of the appendix) give way to the pointer,
// what a licence file says around them stays.
const APACHE_TERMS =
  /^[ \t]*Apache License\s*\n\s*Version 2\.0, January 2004[\s\S]*?END OF TERMS AND CONDITIONS(?:\s*APPENDIX:[\s\S]*?limitations under the License\.)?[ \t]*$/m
const APACHE_POINTER = `On Debian systems, the complete text of the Apache License, Version 2.0 can
be found in /usr/share/common-licenses/Apache-2.0.`

export function withoutApacheTerms(text: string): string {
  return text.replace(APACHE_TERMS, APACHE_POINTER)
}

export interface PackageLicense {
  name: string
  version: string
  license: string // copyright-format expression
  copyright: string[]
  text: string
}

/** An SPDX expression ("(MPL-2.0 OR Apache-2.0)") in copyright-format's spelling ("MPL-2.0 or Apache-2.0"). */
export function debianLicense(spdx: string): string {
  return spdx
    .replace(/^\((.*)\)$/, '$1')
    .split(/\s+(OR|AND)\s+/)
    .map((part) => (part === 'OR' || part === 'AND' ? part.toLowerCase() : (DEBIAN_NAMES[part] ?? part)))
    .join(' ')
}

/** The package folder a module or asset path lies in, or null outside node_modules. */
export function packageRoot(file: string): string | null {
  const path = file.replace(/\\/g, '/').replace(/^\0/, '').split('?')[0]
  const m = /^(.*\/node_modules\/(?:@[^/]+\/)?[^/]+)\//.exec(path)
  return m ? m[1] : null
}

function licenseFile(dir: string): string | null {
  const names = readdirSync(dir).filter((f) => /^(licen[cs]e|copying|ofl)([.-].*)?$/i.test(f)).sort()
  return names.length ? join(dir, names[0]) : null
}

// "Copyright 2020 The X Authors", in a banner also "(c) Cure53 and other
// contributors |": what follows the word (or sign) up to the line's end, a
// "|" or the next font file's name, when it names someone. The licence
// texts' own uses of the word ("Copyright License", "Copyright [yyyy]",
// "Copyright Holder") do not count, nor their lists' "(c)".
export function copyrightLines(text: string, kind: 'license' | 'banner' = 'license'): string[] {
  const sign = kind === 'banner' ? /(?:Copyright|\([cC]\)|©)/ : /Copyright/
  const pattern = new RegExp(`${sign.source}[ \\t]*(?:\\([cC]\\)|©)?[ \\t]*([^|\\n]+)`, 'g')
  const found = [...text.matchAll(pattern)]
    .map((m) => m[1].split(/\s+\S+\.ttf:\s/)[0].trim().replace(/\.$/, ''))
    .filter((l) => /^[\dA-Z]/.test(l) && !/^(License|Notice|Holder|Owner)/i.test(l))
  return [...new Set(found)]
}

// A module's banner is the comment it opens with; later comments belong to
// code it bundles (a runtime helper's "Copyright … Facebook"), not to it.
export function leadingComment(source: string): string {
  return source.match(/^\s*\/\*[\s\S]*?\*\//)?.[0] ?? ''
}

/** What a package's own files say of its copyright and licence. */
export function readPackageLicense(dir: string, holder?: string): PackageLicense {
  const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'))
  const spdx = typeof manifest.license === 'string' ? manifest.license : ''
  if (!spdx) throw new Error(`${manifest.name} states no licence in its package.json`)
  const license = debianLicense(spdx)
  const file = licenseFile(dir)
  const own = file ? readFileSync(file, 'utf8') : ''
  // Without a licence file, the banner of the package's main module names
  // the holders.
  const main = [manifest.module, manifest.main].find((m) => typeof m === 'string' && existsSync(join(dir, m)))
  const banner = main ? leadingComment(readFileSync(join(dir, main), 'utf8').slice(0, 2000)) : ''
  // An Iconify icon set names its drawings' author in info.json.
  const info = existsSync(join(dir, 'info.json')) ? JSON.parse(readFileSync(join(dir, 'info.json'), 'utf8')) : {}
  const author = [manifest.author, info.author].map((a) => (typeof a === 'string' ? a : a?.name)).find(Boolean)
  let copyright = copyrightLines(own)
  if (!copyright.length) copyright = copyrightLines(banner, 'banner')
  if (!copyright.length && holder) copyright = [holder]
  if (!copyright.length && author) copyright = [author]
  if (!copyright.length) throw new Error(`${manifest.name} names no copyright holder`)
  let text = withoutApacheTerms(own)
  if (!text && license === 'Expat') text = EXPAT_TEXT
  if (!text && COMMON_LICENSES.has(license))
    text = `On Debian systems, the complete text of the license can be found in\n/usr/share/common-licenses/${license}.`
  if (!text) throw new Error(`${manifest.name} ships no licence text for ${spdx}`)
  return { name: manifest.name, version: manifest.version, license, copyright, text }
}

// A continuation block of a field: every line indented, empty lines as ".".
function block(text: string): string {
  const lines = text.replace(/\r\n?/g, '\n').replace(/\t/g, '        ').replace(/\s+$/, '').split('\n')
  while (lines.length && !lines[0].trim()) lines.shift()
  return lines.map((l) => (l.trim() ? ` ${l.trimEnd()}` : ' .')).join('\n')
}

/** One Files paragraph per package, sorted by name. */
export function licenseParagraphs(packages: PackageLicense[]): string {
  return [...packages]
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((p) =>
      [
        `Files: node_modules/${p.name}/*`,
        `Copyright: ${p.copyright.join('\n ')}`,
        `License: ${p.license}`,
        block(p.text),
        `Comment: ${p.name} ${p.version}`,
      ].join('\n'),
    )
    .join('\n\n')
    .concat('\n')
}

/**
 * The packages a text of the build's output names in its licence banners
 * ("/*! tailwindcss v4.3.5 | MIT License | … *\/", "/*! @license DOMPurify
 * 3.5.1 | … *\/"), lower-cased as npm spells package names. A plugin's
 * output (Tailwind's rules) comes from no module of the bundle: its banner
 * is what says it is there.
 */
export function bannerPackages(text: string): string[] {
  const banner = /\/\*!\s*(?:@license\s+)?(@?[A-Za-z0-9][\w.-]*(?:\/[\w.-]+)?)\s+v?\d+\.\d+[^*]*\*\//g
  return [...new Set([...text.matchAll(banner)].map((m) => m[1].toLowerCase()))]
}

// `holders`: the copyright holder of a package that names none in its files.
export function thirdPartyLicenses(options: {
  nodeModules: string
  alsoFrom?: string[]
  holders?: Record<string, string>
}): Plugin {
  let root = process.cwd()
  return {
    name: 'lk-third-party-licenses',
    apply: 'build',
    configResolved(config) {
      root = config.root
    },
    generateBundle(_, bundle) {
      const roots = new Set<string>()
      // Assets name their source relative to the project root.
      const add = (file: string) => {
        const dir = packageRoot(isAbsolute(file) || file.startsWith('\0') ? file : resolve(root, file))
        if (dir) roots.add(dir)
      }
      for (const item of Object.values(bundle)) {
        if (item.type === 'chunk') item.moduleIds.forEach(add)
        else (item.originalFileNames ?? []).forEach(add)
        const text =
          item.type === 'chunk' ? item.code : typeof item.source === 'string' ? item.source : /\.(css|js|html)$/.test(item.fileName) ? new TextDecoder().decode(item.source) : ''
        for (const name of bannerPackages(text)) {
          const dir = join(options.nodeModules, name)
          if (existsSync(join(dir, 'package.json'))) roots.add(dir)
        }
      }
      for (const name of options.alsoFrom ?? []) roots.add(join(options.nodeModules, name))
      const packages = [...roots].map((dir) => {
        const name = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')).name
        return readPackageLicense(dir, options.holders?.[name])
      })
      // Several installed copies of one package are one entry.
      const unique = [...new Map(packages.map((p) => [`${p.name}@${p.version}`, p])).values()]
      this.emitFile({ type: 'asset', fileName: LICENSES_FILE, source: licenseParagraphs(unique) })
    },
  }
}
