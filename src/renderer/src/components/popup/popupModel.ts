// The rules of a popup menu that do not need the page: which item a key
// moves to.

/** The entries of a menu that the keys walk (a separator or a heading is none). */
export const MENU_ITEMS = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]'

/**
 * The index of the item that `key` moves to from the item at `current`
 * (−1: focus is on none of them) among `count` items, or null when the key
 * does not move. The arrows go round; Home and End go to the ends.
 */
export function menuKeyTarget(key: string, current: number, count: number): number | null {
  if (count <= 0) return null
  switch (key) {
    case 'ArrowDown':
      return current < 0 ? 0 : (current + 1) % count
    case 'ArrowUp':
      return current < 0 ? count - 1 : (current - 1 + count) % count
    case 'Home':
      return 0
    case 'End':
      return count - 1
    default:
      return null
  }
}
