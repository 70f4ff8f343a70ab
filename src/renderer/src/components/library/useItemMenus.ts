// The menus of one item in the grid and the list: the item's action menu
// (opened at a point or beside a button, `At`) and the quick tag menu it
// leads to. A chosen action closes the menu and goes to the item it was
// opened on.
import { computed, ref, shallowRef, type Ref } from 'vue'
import type { UiGifItem } from '@/library/records'

export interface Point {
  x: number
  y: number
}

// One object for a closed menu's place: a new one at each render of the view
// would render the closed menu again with it.
export const NO_POINT: Readonly<Point> = Object.freeze({ x: 0, y: 0 })

export function useItemMenus<At>(items: () => readonly UiGifItem[]) {
  const actionMenu: Ref<{ item: UiGifItem; at: At } | null> = shallowRef(null)
  const tagMenu = ref<{ itemId: string; position: Point } | null>(null)
  // The item as it is now (its tags change while the menu is open).
  const tagMenuItem = computed(() => {
    const id = tagMenu.value?.itemId
    return id === undefined ? null : (items().find((i) => i.id === id) ?? null)
  })
  const tagMenuPosition = computed(() => tagMenu.value?.position ?? NO_POINT)

  function openActions(item: UiGifItem, at: At): void {
    actionMenu.value = { item, at }
  }
  /** Closes the action menu; returns what it was open on. */
  function takeActions(): { item: UiGifItem; at: At } | null {
    const m = actionMenu.value
    actionMenu.value = null
    return m
  }
  function openTags(itemId: string, position: Point): void {
    tagMenu.value = { itemId, position }
  }
  const closeActions = (): void => void takeActions()
  const closeTags = (): void => void (tagMenu.value = null)
  const anyOpen = (): boolean => actionMenu.value !== null || tagMenu.value !== null

  return { actionMenu, tagMenu, tagMenuItem, tagMenuPosition, openActions, takeActions, openTags, closeActions, closeTags, anyOpen }
}
