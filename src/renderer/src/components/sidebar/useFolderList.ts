// The sidebar's folder list: drawn as a window over the rows in view (a
// library of thousands of folders costs the page what a few do), with the
// focused row and the one being renamed kept in the page wherever they are,
// and the rename of a folder's shown name in place.
import { type Ref, nextTick, ref } from 'vue'
import type { UiIndexedFolder } from '@/library/records'
import { useRowWindow } from './useRowWindow'

/** A row of the folder list: a folder, or the line that says there is none. */
export type FolderRow =
  | { kind: 'folder'; id: string; path: string; label: string; error: string | null }
  | { kind: 'empty'; label: string }

const FOLDER_ROW_GUESS_PX = 35
const FOLDER_ERROR_ROW_GUESS_PX = 58

export interface FolderListDeps<T extends FolderRow> {
  /** The sidebar's scrolled area. */
  scrollArea: Ref<HTMLElement | null>
  rows: () => readonly T[]
  folders: () => readonly UiIndexedFolder[]
  /** Saves a folder's new shown name; a failure is the caller's to tell. */
  rename: (folderId: string, text: string) => Promise<unknown>
  renameFailed: (error: unknown) => void
}

export function useFolderList<T extends FolderRow>(deps: FolderListDeps<T>) {
  // ---- rename ----------------------------------------------------------------------
  /** The path of the folder whose name is being edited. */
  const renaming = ref<string | null>(null)
  const renameText = ref('')
  const renameField = ref<HTMLInputElement[] | HTMLInputElement | null>(null)

  async function startRename(row: { kind: string }): Promise<void> {
    const folder = row as FolderRow
    if (folder.kind !== 'folder') return
    renaming.value = folder.path
    renameText.value = folder.label
    await nextTick()
    const field = Array.isArray(renameField.value) ? renameField.value[0] : renameField.value
    field?.focus()
    field?.select()
  }

  function commitRename(): void {
    const path = renaming.value
    if (path === null) return
    renaming.value = null
    const text = renameText.value.trim()
    const folder = deps.folders().find((f) => f.path === path)
    if (!folder || text === '' || text === (folder.displayName ?? undefined)) return
    deps.rename(folder.id, text).catch(deps.renameFailed)
  }

  function onRenameKey(event: KeyboardEvent): void {
    // The field's own keys reach no other keyboard handler.
    if (event.key === 'Enter') {
      event.preventDefault()
      event.stopPropagation()
      commitRename()
    } else if (event.key === 'Escape') {
      event.preventDefault()
      event.stopPropagation()
      renaming.value = null
    }
  }

  // ---- the window ------------------------------------------------------------------
  const listElement = ref<HTMLElement | null>(null)
  const focusedKey = ref<string | null>(null)
  const rowWindow = useRowWindow(deps.scrollArea, listElement, {
    rows: deps.rows,
    key: (row) => (row.kind === 'empty' ? 'empty-folders' : row.id),
    guess: (row) => (row.kind === 'folder' && row.error ? FOLDER_ERROR_ROW_GUESS_PX : FOLDER_ROW_GUESS_PX),
    gap: 1,
    kept: () => [focusedKey.value, renaming.value === null ? null : `folder:${renaming.value}`],
  })

  /** The rows as drawn; `top` places a kept row outside the window. */
  const drawn = (): { entry: T; top?: number }[] => rowWindow.shown.value.map((s) => ({ entry: s.row, top: s.top }))

  function setListElement(el: unknown): void {
    listElement.value = el instanceof HTMLElement ? el : null
  }

  /** Follows the focus in the list (focusin and focusout), so the focused row stays drawn. */
  function onFocus(event: FocusEvent): void {
    const row = (event.target as HTMLElement | null)?.closest<HTMLElement>('[data-entry-id]')
    focusedKey.value = event.type === 'focusin' && row ? (row.dataset.entryId ?? null) : null
  }

  return {
    renaming,
    renameText,
    renameField,
    startRename,
    commitRename,
    onRenameKey,
    listStyle: rowWindow.listStyle,
    drawn,
    setListElement,
    onFocus,
    /** Call when the area scrolls. */
    update: rowWindow.update,
  }
}
