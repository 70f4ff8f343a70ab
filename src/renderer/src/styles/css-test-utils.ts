// Small helpers for reading our own style sheets in unit tests.

/** Removes comments. */
export function stripComments(css: string): string {
  return css.replace(/\/\*[\s\S]*?\*\//g, '')
}

export interface CssBlock {
  /** Enclosing at-rule preludes, outermost first ("@layer theme", "@media ..."). */
  context: string[]
  selector: string
  declarations: Map<string, string>
}

/** Flattens a sheet into style rules with their at-rule context. */
export function parseBlocks(css: string): CssBlock[] {
  const src = stripComments(css)
  const blocks: CssBlock[] = []
  const stack: string[] = []
  let i = 0
  let start = 0
  while (i < src.length) {
    const ch = src[i]
    if (ch === '"' || ch === "'") {
      const end = src.indexOf(ch, i + 1)
      i = end < 0 ? src.length : end + 1
      continue
    }
    if (ch === ';' && stack.length === 0) {
      start = i + 1 // top-level statement such as @import or @layer a, b;
    } else if (ch === '{') {
      const prelude = src.slice(start, i).trim()
      if (prelude.startsWith('@')) {
        stack.push(prelude)
        start = i + 1
      } else {
        const end = findClose(src, i)
        blocks.push({ context: [...stack], selector: prelude, declarations: parseDeclarations(src.slice(i + 1, end)) })
        i = end + 1
        start = i
        continue
      }
    } else if (ch === '}') {
      stack.pop()
      start = i + 1
    }
    i++
  }
  return blocks
}

function findClose(src: string, open: number): number {
  let depth = 0
  for (let i = open; i < src.length; i++) {
    if (src[i] === '{') depth++
    else if (src[i] === '}' && --depth === 0) return i
  }
  return src.length
}

export function parseDeclarations(body: string): Map<string, string> {
  const out = new Map<string, string>()
  let depth = 0
  let cur = ''
  const flush = () => {
    const idx = cur.indexOf(':')
    if (idx > 0) out.set(cur.slice(0, idx).trim(), cur.slice(idx + 1).trim().replace(/\s+/g, ' '))
    cur = ''
  }
  for (const ch of body) {
    if (ch === '(') depth++
    if (ch === ')') depth--
    if (ch === ';' && depth === 0) flush()
    else cur += ch
  }
  flush()
  return out
}

/** Canonical form of a value for comparison: long lower-case hex, tidy spaces and numbers. */
export function canonical(value: string): string {
  return value
    .trim()
    .replace(/\s+/g, ' ')
    .replace(/\s*,\s*/g, ', ')
    .replace(/#([0-9a-fA-F]+)\b/g, (_, hex: string) => '#' + expandHex(hex.toLowerCase()))
    .replace(/(^|[\s(,])\.(\d)/g, '$10.$2')
}

function expandHex(hex: string): string {
  if (hex.length === 3 || hex.length === 4) return [...hex].map((c) => c + c).join('')
  return hex
}

/**
 * Resolves var() references against `vars` and evaluates calc() over plain
 * pixel sums and products, which is all the tokens use.
 */
export function resolveValue(value: string, vars: Map<string, string>, depth = 0): string {
  if (depth > 20) throw new Error(`var() cycle in ${value}`)
  const substituted = value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => {
    const v = vars.get(name)
    if (v === undefined) throw new Error(`undefined token ${name}`)
    return resolveValue(v, vars, depth + 1)
  })
  return substituted.replace(/^calc\((.*)\)$/, (whole, expr: string) => {
    if (!/^[\d.\spx+*-]+$/.test(expr)) return whole
    const units = expr.includes('px') ? 'px' : ''
    const js = expr.replace(/px/g, '')
    // Only digits, dots, blanks and + - * remain: safe to evaluate.
    const n = Function(`"use strict"; return (${js})`)() as number
    return `${n}${units}`
  })
}
