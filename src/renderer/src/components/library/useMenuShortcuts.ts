// The main view's reactions to the back end's "menu-*" events and to the
// page shortcuts the settings list (no native menu delivers those). Typing
// in a field keeps its keys, except the settings' chord, which no field
// uses; a modal layer over the page (the settings overlay, a dialog) keeps
// them all: the page behind it is out of reach. Escape closes the settings
// overlay through the layer stack.
import { type Ref, computed, onBeforeUnmount, onMounted } from 'vue'
import { type Unlisten, listen } from '@/api'
import { modalLayerOpen } from '@/components/dialogs/dialogStack'
import { isEditableTarget } from '@/lib/dom'
import { isMacPlatform } from '@/lib/platform'
import { matchesShortcut, parseShortcut } from '@/lib/shortcuts'
import { useGifStore } from '@/stores/gif'
import { focusSearch } from './useViewNavigation'

export interface MenuDeps {
  sidebarCollapsed: Ref<boolean>
  inspectorCollapsed: Ref<boolean>
  openSettingsOverlay(section?: 'updates'): void
  openDuplicates(): void
  copySelected(): Promise<void>
  refresh(): Promise<void>
}

export function useMenuShortcuts(deps: MenuDeps) {
  const store = useGifStore()
  const mac = isMacPlatform()

  const menu = {
    openSettings: (focusUpdates: boolean) => deps.openSettingsOverlay(focusUpdates ? 'updates' : undefined),
    manageDuplicates: () => deps.openDuplicates(),
    copy: () => {
      if (isEditableTarget(document.activeElement)) document.execCommand('copy')
      else void deps.copySelected()
    },
    selectAll: () => {
      const el = document.activeElement
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select()
      else if (el instanceof HTMLElement && el.isContentEditable) document.execCommand('selectAll')
    },
    find: () => focusSearch(),
    toggleSidebar: () => (deps.sidebarCollapsed.value = !deps.sidebarCollapsed.value),
    toggleInspector: () => (deps.inspectorCollapsed.value = !deps.inspectorCollapsed.value),
    refresh: () => void deps.refresh(),
  }

  const unlisteners: Unlisten[] = []
  let unmounted = false

  async function subscribeMenuEvents(): Promise<void> {
    try {
      const subs = await Promise.all([
        listen('menu-open-settings', (focus) => menu.openSettings(Boolean(focus))),
        listen('menu-manage-duplicates', menu.manageDuplicates),
        listen('menu-copy', menu.copy),
        listen('menu-select-all', menu.selectAll),
        listen('menu-find', menu.find),
        listen('menu-toggle-sidebar', menu.toggleSidebar),
        listen('menu-toggle-inspector', menu.toggleInspector),
        listen('menu-refresh', menu.refresh),
      ])
      if (unmounted) subs.forEach((u) => u())
      else unlisteners.push(...subs)
    } catch (error) {
      console.error('Failed to setup menu event listeners:', error)
    }
  }

  const pageShortcuts = computed(() => [
    { shortcut: parseShortcut(store.appSettings.search_shortcut?.trim() || 'CmdOrCtrl+F', mac), run: menu.find },
    { shortcut: parseShortcut('CmdOrCtrl+Alt+1', mac), run: menu.toggleSidebar },
    { shortcut: parseShortcut('CmdOrCtrl+Alt+2', mac), run: menu.toggleInspector },
    { shortcut: parseShortcut('CmdOrCtrl+R', mac), run: menu.refresh },
    { shortcut: parseShortcut('CmdOrCtrl+,', mac), run: () => deps.openSettingsOverlay(), inFields: true },
  ])

  function onWindowKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || modalLayerOpen()) return
    const inField = isEditableTarget(event.target)
    for (const { shortcut, run, inFields } of pageShortcuts.value) {
      if ((!inField || inFields) && matchesShortcut(event, shortcut)) {
        event.preventDefault()
        run()
        return
      }
    }
  }

  onMounted(() => window.addEventListener('keydown', onWindowKey))
  onBeforeUnmount(() => {
    unmounted = true
    window.removeEventListener('keydown', onWindowKey)
    unlisteners.splice(0).forEach((u) => u())
  })

  return { menu, subscribeMenuEvents }
}
