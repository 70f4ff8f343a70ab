// The product version, read from VERSION at the project root: the one place
// it is written. CMake reads the same file for the back end; the front-end
// build and the end-to-end tests read it through here.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'

const SEMVER = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/

/** The version in `<projectRoot>/VERSION`; throws unless it is MAJOR.MINOR.PATCH. */
export function productVersion(projectRoot) {
  const file = resolve(projectRoot, 'VERSION')
  const text = readFileSync(file, 'utf8').split('\n')[0].trim()
  if (!SEMVER.test(text)) throw new Error(`${file} must hold MAJOR.MINOR.PATCH, not "${text}"`)
  return text
}
