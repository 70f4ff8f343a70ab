// The fixed sentences the back end (and the library store) write in
// English, recognised so the page can show them in the window's language.
// A stored text (a folder's `error`) stays as it was written; only its
// display changes. A text that matches nothing here (a system's own error
// text) is shown as it is, and so is the part of a sentence that carries one.
import { failureText, errorText } from '@/api'
import { currentFormatter, i18n, translate, type Translate } from './index'

interface Sentence {
  /** The whole text; its groups are the sentence's variable parts. */
  pattern: RegExp
  key: string
  /** The placeholders the groups fill, in order; `error` parts are read again. */
  parts?: readonly string[]
}

/** The GIPHY provider's refusal while no key is set; the page offers the settings with it. */
export const GIPHY_KEY_REQUIRED = 'GIPHY require API Key. Open settings to create one.'

const exact = (text: string): RegExp => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`)

// First match wins: the longer sentences come before the prefixes they
// begin with.
export const BACKEND_SENTENCES: readonly Sentence[] = [
  {
    pattern: exact(
      'No GIF files found in this folder: is its drive connected? Its GIFs are kept until it can be read; remove the folder to drop them',
    ),
    key: 'sidebar.folders.errors.foundNothing',
  },
  // A folder a walk could not read, told as the sidebar tells it when it is the folder's stored error.
  { pattern: /^Failed to read folder (.+): it changed during the scan$/s, key: 'sidebar.folders.errors.changed', parts: ['name'] },
  { pattern: /^Failed to read folder (.+): ([^:]*)$/s, key: 'sidebar.folders.errors.readFailed', parts: ['name', 'error'] },
  // The library store's refusal to write a library that did not load.
  {
    pattern: exact('The library could not be loaded, so it is not saved or exported until it loads; the library file is left as it is'),
    key: 'errors.writeRefused',
  },
  // The store's refusal to write over a library file another program changed.
  {
    pattern: exact("The library file was changed outside Loop Keep, so Loop Keep does not save over it; reload the file or keep Loop Keep's library"),
    key: 'errors.libraryChangedOutside',
  },
  { pattern: exact('No valid files to copy'), key: 'errors.noValidFiles' },
  { pattern: exact(GIPHY_KEY_REQUIRED), key: 'library.external.keyRequired' },
  { pattern: /^File missing: (.*)$/s, key: 'errors.fileMissing', parts: ['path'] },
  { pattern: /^GIF is too large \((\d+) bytes\); limit is (\d+) bytes$/, key: 'errors.fileTooLarge', parts: ['size', 'value'] },
  { pattern: /^File does not exist: (.*)$/s, key: 'errors.fileNotFound', parts: ['path'] },
  { pattern: /^Folder does not exist: (.*)$/s, key: 'errors.folderNotFound', parts: ['path'] },
  { pattern: /^Failed to open folder: (.*)$/s, key: 'errors.openFolderFailed', parts: ['error'] },
  { pattern: /^Failed to open in the file manager: (.*)$/s, key: 'errors.fileManagerFailed', parts: ['error'] },
  { pattern: /^The file manager exited with status (.*)$/s, key: 'errors.fileManagerExited', parts: ['error'] },
  // What "Open folder" and "Show in folder" give when the desktop's opener is all there is.
  { pattern: /^the application that opens folders exited with status (.*)$/s, key: 'errors.openerExited', parts: ['error'] },
  { pattern: exact('no application opens folders'), key: 'errors.noFolderOpener' },
  { pattern: /^exit code: (-?\d+|0x[0-9a-f]+)$/, key: 'errors.exitCode', parts: ['number'] },
  { pattern: /^signal: (\d+)$/, key: 'errors.exitSignal', parts: ['number'] },
  { pattern: exact('No folders to reindex'), key: 'errors.noFoldersToReindex' },
  { pattern: exact('Message is required'), key: 'errors.messageRequired' },
  { pattern: /^Failed to submit message: (.*)$/s, key: 'errors.feedbackFailed', parts: ['error'] },
  { pattern: exact('no feedback service address is configured'), key: 'errors.feedbackNoAddress' },
  { pattern: exact('no feedback service access token is configured'), key: 'errors.feedbackNoToken' },
  { pattern: /^Failed to check for updates: (.*)$/s, key: 'errors.updateCheckFailed', parts: ['error'] },
  {
    pattern: /^this build cannot install updates itself; the verified package is at (.*)$/s,
    key: 'errors.updateNotInstallable',
    parts: ['path'],
  },
  { pattern: /^`?Download request failed with status: (.*)$/s, key: 'errors.downloadFailed', parts: ['error'] },
]

/** How a size in bytes is shown inside a sentence. */
const SIZE_PARTS = new Set(['size', 'value'])

/** The text in the window's language when it is a known sentence; else the text itself. */
export function backendText(text: string, t: Translate = translate, depth = 0): string {
  for (const sentence of BACKEND_SENTENCES) {
    const match = sentence.pattern.exec(text)
    if (!match) continue
    const args: Record<string, string> = {}
    sentence.parts?.forEach((name, i) => {
      const part = match[i + 1] ?? ''
      if (name === 'error') args.error = depth < 3 ? backendText(part, t, depth + 1) : part
      else if (SIZE_PARTS.has(name)) args[name] = currentFormatter().size(Number(part))
      else args[name] = part
    })
    return t(sentence.key, args)
  }
  return text
}

/** A failure's text as the window shows it (`fallback` when it has none). */
export function errorMessage(error: unknown, fallback?: string): string {
  return backendText(fallback === undefined ? errorText(error) : failureText(error, fallback))
}

/** A status or notice text that is a catalog key (the page's own fallback) or a failure's text. */
export function messageText(text: string): string {
  return i18n.global.te(text, 'en') ? translate(text) : backendText(text)
}
