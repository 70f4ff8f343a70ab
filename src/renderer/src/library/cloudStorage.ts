// Cloud-storage labels of library folders and the short display path of a
// file inside a synchronised folder ("/Dropbox/GIFs/a.gif"). The sidebar,
// the inspector and the duplicates view share these.
//
// Paths are compared in slash form (every backslash turned into a slash,
// trailing slashes removed), so libraries made on another system keep their
// labels. Besides the macOS and Windows locations the Linux ones are known:
// the user's home folder is /home/<name> (or /root), and pCloud's drive is
// the folder "pCloudDrive" in it.

export interface CloudService {
  /** The service's name, as shown ("Dropbox"). */
  name: string
  /** The icon of the service (an `Icon` name). */
  icon: string
  /** The path up to and including the matched component, in slash form. */
  root: string
}

const ICLOUD = { name: 'iCloud Drive', icon: 'icloud' }
const GOOGLE_DRIVE = { name: 'Google Drive', icon: 'custom-google-drive' }
const ONEDRIVE = { name: 'OneDrive', icon: 'onedrive' }
const BOX = { name: 'Box', icon: 'box' }
const DROPBOX = { name: 'Dropbox', icon: 'dropbox' }
const MEGA = { name: 'MEGA', icon: 'mega' }
const PCLOUD = { name: 'pCloud', icon: 'pcloud' }
const NEXTCLOUD = { name: 'Nextcloud', icon: 'nextcloud' }

/** One component test of a rule: the exact text, a prefix, or either ignoring case. */
type Part = { exact: string } | { prefix: string } | { any: true }

interface Rule {
  service: { name: string; icon: string }
  /** Consecutive components; the root ends after the last one. */
  parts: Part[]
  ignoreCase: boolean
}

const exact = (text: string): Part => ({ exact: text })
const prefix = (text: string): Part => ({ prefix: text })
const ANY: Part = { any: true }

const CASE_SENSITIVE_RULES: Rule[] = [
  { service: ICLOUD, parts: [exact('Library'), exact('Mobile Documents'), exact('com~apple~CloudDocs')], ignoreCase: false },
  { service: GOOGLE_DRIVE, parts: [exact('Library'), exact('CloudStorage'), prefix('GoogleDrive-')], ignoreCase: false },
  { service: ONEDRIVE, parts: [exact('Library'), exact('CloudStorage'), prefix('OneDrive-')], ignoreCase: false },
  { service: BOX, parts: [exact('Library'), exact('CloudStorage'), prefix('Box-')], ignoreCase: false },
  { service: DROPBOX, parts: [exact('Dropbox')], ignoreCase: false },
  { service: MEGA, parts: [exact('MEGAsync')], ignoreCase: false },
  { service: PCLOUD, parts: [exact('pCloud Drive')], ignoreCase: false },
  { service: NEXTCLOUD, parts: [exact('Nextcloud')], ignoreCase: false },
]

// The services' folders inside the user's profile folder, in this order of
// trial, compared without case.
const PROFILE_FOLDERS: [string, { name: string; icon: string }][] = [
  ['Google Drive', GOOGLE_DRIVE],
  ['OneDrive', ONEDRIVE],
  ['Dropbox', DROPBOX],
  ['iCloudDrive', ICLOUD],
  ['Box', BOX],
  ['MEGAsync', MEGA],
  ['Nextcloud', NEXTCLOUD],
]

// The profile folder: C:\Users\<name> or /Users/<name>, /home/<name>, and
// root's own /root (only right after the file-system root).
const PROFILE_PREFIXES: Part[][] = [[exact('Users'), ANY], [exact('home'), ANY]]

function partMatches(part: Part, component: string, ignoreCase: boolean): boolean {
  if ('any' in part) return true
  const c = ignoreCase ? component.toLowerCase() : component
  if ('exact' in part) return c === (ignoreCase ? part.exact.toLowerCase() : part.exact)
  return c.startsWith(ignoreCase ? part.prefix.toLowerCase() : part.prefix)
}

/** Every backslash a slash, trailing slashes removed (a lone "/" stays). */
export function slashForm(path: string): string {
  const s = path.replace(/\\/g, '/')
  const trimmed = s.replace(/\/+$/, '')
  return trimmed === '' && s.startsWith('/') ? '/' : trimmed
}

/**
 * The index just past the last run of `parts` among the components after
 * the first one, or -1. The last run gives the longest matching prefix.
 */
function lastRunEnd(components: string[], parts: Part[], ignoreCase: boolean, from = 1): number {
  for (let start = components.length - parts.length; start >= from; start--) {
    if (parts.every((p, i) => partMatches(p, components[start + i], ignoreCase))) return start + parts.length
  }
  return -1
}

function rootOf(components: string[], end: number): string {
  const root = components.slice(0, end).join('/')
  return root === '' ? '/' : root
}

/** The cloud service whose synchronised folder holds `path`, or null. */
export function cloudServiceFor(path: string): CloudService | null {
  if (typeof path !== 'string' || path === '') return null
  const s = slashForm(path)
  const components = s.split('/')

  // Rules 1 to 8, case-sensitive.
  for (const rule of CASE_SENSITIVE_RULES) {
    const end = lastRunEnd(components, rule.parts, false)
    if (end > 0) return { ...rule.service, root: rootOf(components, end) }
  }

  // Rule 9: a service folder in the user's profile folder, ignoring case.
  for (const [folder, service] of PROFILE_FOLDERS) {
    let best = -1
    for (const profile of PROFILE_PREFIXES) best = Math.max(best, lastRunEnd(components, [...profile, exact(folder)], true))
    // root's home: "/root/<folder>", right after the file-system root.
    if (components[0] === '' && components.length > 2 && partMatches(exact('root'), components[1], true)) {
      if (partMatches(exact(folder), components[2], true)) best = Math.max(best, 3)
    }
    if (best > 0) return { ...service, root: rootOf(components, best) }
  }

  // Rule 10: pCloud's drive. On Windows the drive P:; on Linux the folder
  // "pCloudDrive" in the profile folder.
  if (/^p:(\/|$)/i.test(s)) return { ...PCLOUD, root: s.slice(0, 2) }
  let pcloud = -1
  for (const profile of PROFILE_PREFIXES) pcloud = Math.max(pcloud, lastRunEnd(components, [...profile, exact('pCloudDrive')], true))
  if (components[0] === '' && components.length > 2 && /^root$/i.test(components[1]) && /^pclouddrive$/i.test(components[2])) {
    pcloud = Math.max(pcloud, 3)
  }
  if (pcloud > 0) return { ...PCLOUD, root: rootOf(components, pcloud) }
  return null
}

/**
 * A file's path as shown: inside a cloud folder "/" + service + the rest
 * after the service's root ("/Dropbox/GIFs/a.gif"); otherwise its slash form.
 */
export function displayPath(path: string): string {
  const s = slashForm(path)
  const service = cloudServiceFor(path)
  if (!service || !s.startsWith(service.root)) return s
  const rest = s.slice(service.root.length).replace(/^\/+/, '')
  return rest ? `/${service.name}/${rest}` : `/${service.name}`
}

/** The last component of a path (split at "/" or "\"), trailing separators ignored. */
export function lastPathComponent(path: string): string {
  const parts = path.replace(/[\\/]+$/, '').split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

/** Whether a file lies in a folder: the folder path itself, or the path followed by a separator. */
export function isInFolder(filePath: string, folderPath: string): boolean {
  if (folderPath.endsWith('/') || folderPath.endsWith('\\')) return filePath.startsWith(folderPath)
  if (!filePath.startsWith(folderPath)) return false
  if (filePath.length === folderPath.length) return true
  const next = filePath[folderPath.length]
  return next === '/' || next === '\\'
}

export interface FolderLike {
  path: string
  displayName?: string | null
}

/** A folder's label: its display name, else its cloud service, else its last component, else the path. */
export function folderLabel(folder: FolderLike): string {
  const name = folder.displayName?.trim()
  if (name) return name
  const service = cloudServiceFor(folder.path)
  if (service) return service.name
  return lastPathComponent(folder.path) || folder.path
}

/** A folder's icon: its cloud service's, else "folder". */
export function folderIcon(folder: FolderLike): string {
  return cloudServiceFor(folder.path)?.icon ?? 'folder'
}
