// The open modal layers of the page, in the order they were shown. Escape
// belongs to the topmost one only: with a confirmation open over another
// dialog, one key press closes the confirmation and nothing beneath it. A
// layer that ignores Escape (the import choice, the feedback form) still
// takes the key, so it never reaches a dialog hidden behind it.
//
// One keydown listener sits on the document while at least one layer is
// open and is removed with the last one.
import { onBeforeUnmount, watch, type WatchSource } from 'vue'

export interface DialogLayer {
  /** Takes this layer off the stack (again: no effect). */
  close(): void
  /** Whether this layer is the topmost open one. */
  isTop(): boolean
}

interface Entry {
  onEscape: (() => void) | null
}

const stack: Entry[] = []
let listening: Document | null = null

function onKeydown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.isComposing || event.defaultPrevented) return
  const top = stack[stack.length - 1]
  if (!top) return
  // The layer owns the key whether or not it acts on it.
  event.preventDefault()
  event.stopPropagation()
  top.onEscape?.()
}

function syncListener(): void {
  const doc = typeof document === 'undefined' ? null : document
  if (stack.length > 0 && !listening && doc) {
    doc.addEventListener('keydown', onKeydown)
    listening = doc
  } else if (stack.length === 0 && listening) {
    listening.removeEventListener('keydown', onKeydown)
    listening = null
  }
}

/** Puts a layer on top of the stack; `onEscape` null means Escape does nothing here. */
export function openDialogLayer(onEscape: (() => void) | null): DialogLayer {
  const entry: Entry = { onEscape }
  stack.push(entry)
  syncListener()
  return {
    close() {
      const i = stack.indexOf(entry)
      if (i < 0) return
      stack.splice(i, 1)
      syncListener()
    },
    isTop: () => stack[stack.length - 1] === entry,
  }
}

/** How many layers are open (tests and diagnostics). */
export function openDialogLayerCount(): number {
  return stack.length
}

/**
 * A component's layer, open exactly while `shown` is true (and the
 * component is mounted). `onEscape` runs when Escape is pressed while this
 * layer is the topmost; null lets the layer swallow the key.
 */
export function useDialogLayer(shown: WatchSource<boolean>, onEscape: (() => void) | null): { isTop(): boolean } {
  let layer: DialogLayer | null = null
  watch(
    shown,
    (value) => {
      if (value && !layer) layer = openDialogLayer(onEscape)
      else if (!value && layer) {
        layer.close()
        layer = null
      }
    },
    { immediate: true },
  )
  onBeforeUnmount(() => {
    layer?.close()
    layer = null
  })
  return { isTop: () => layer?.isTop() ?? false }
}
