// Page-level element tests shared by the main window's components.

/**
 * Whether typing or the context menu belongs to the element: it is
 * content-editable, or lies inside an input or text area that is neither
 * read-only nor disabled, or inside an element marked contenteditable "true".
 */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false
  if (target.isContentEditable === true) return true
  const field = target.closest('input, textarea') as HTMLInputElement | HTMLTextAreaElement | null
  if (field) return !field.readOnly && !field.disabled
  return target.closest('[contenteditable="true"]') !== null
}
