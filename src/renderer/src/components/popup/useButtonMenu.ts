// A menu that opens under the button pressed: the button's box when it was
// pressed, the button itself (the focus goes back to it), and the place the
// menu's rule gives for them, for a PopupMenu's `place` and `opener`.
import { computed, ref } from 'vue'
import { belowButtonPlacement, type AnchorBox, type BelowButtonRule, type WindowSize } from '@/lib/menuPlacement'

export function useButtonMenu(rule: BelowButtonRule) {
  const opened = ref<{ anchor: AnchorBox; opener: HTMLElement } | null>(null)
  const isOpen = computed(() => opened.value !== null)
  const opener = computed(() => opened.value?.opener ?? null)
  const place = computed(() => {
    const anchor = opened.value?.anchor
    return (_: unknown, win: WindowSize) => (anchor ? belowButtonPlacement(anchor, win, rule) : { left: 0, top: 0 })
  })

  /** Opens it under the button the event came from. */
  function open(event: MouseEvent): void {
    const button = event.currentTarget as HTMLElement
    opened.value = { anchor: button.getBoundingClientRect(), opener: button }
  }
  function close(): void {
    opened.value = null
  }

  return { isOpen, opener, place, open, close }
}
