// The main view's panel layout: the sidebar's and the inspector's widths,
// kept within the bounds the window allows, dragged by their handles and
// remembered in local storage.
import { type Ref, computed, onBeforeUnmount, onMounted, ref } from 'vue'
import {
  INSPECTOR_WIDTH_KEY,
  SIDEBAR_WIDTH_KEY,
  TOKEN_FALLBACKS,
  clampWidth,
  inspectorBounds,
  readPanelTokens,
  sidebarBounds,
  storedWidth,
} from './panelGeometry'
import { readStored } from './useLocalViewState'

type Panel = 'sidebar' | 'inspector'

export function usePanelLayout(panels: { sidebarCollapsed: Ref<boolean>; rightCollapsed: Readonly<Ref<boolean>> }) {
  const { sidebarCollapsed, rightCollapsed } = panels
  const tokens = ref({ ...TOKEN_FALLBACKS })
  const windowWidth = ref(typeof window === 'undefined' ? 1280 : window.innerWidth)
  const sidebarWidth = ref(TOKEN_FALLBACKS.sidebarDefault)
  const inspectorWidth = ref(TOKEN_FALLBACKS.detailsDefault)

  const sidebarLimits = () => sidebarBounds(windowWidth.value, tokens.value)
  const shownSidebarWidth = computed(() => clampWidth(sidebarWidth.value, sidebarLimits()))
  const mainContentWidth = () => windowWidth.value - (sidebarCollapsed.value ? 0 : shownSidebarWidth.value)
  const inspectorLimits = () => inspectorBounds(mainContentWidth(), tokens.value)
  const shownInspectorWidth = computed(() => clampWidth(inspectorWidth.value, inspectorLimits()))

  const frameStyle = computed(() => ({
    '--sidebar-width': sidebarCollapsed.value ? '0px' : `${shownSidebarWidth.value}px`,
    '--details-width': rightCollapsed.value ? '0px' : `${shownInspectorWidth.value}px`,
    '--lk-sidebar-panel-width': `${shownSidebarWidth.value}px`,
    '--lk-inspector-panel-width': `${shownInspectorWidth.value}px`,
  }))

  let drag: { panel: Panel; startX: number; startWidth: number } | null = null
  const dragging = ref<Panel | null>(null)

  function startDrag(panel: Panel, event: MouseEvent): void {
    event.preventDefault()
    drag = { panel, startX: event.clientX, startWidth: panel === 'sidebar' ? shownSidebarWidth.value : shownInspectorWidth.value }
    dragging.value = panel
    document.body.style.cursor = 'ew-resize'
    document.body.style.userSelect = 'none'
    window.addEventListener('mousemove', onDragMove)
    window.addEventListener('mouseup', endDrag)
  }

  function onDragMove(event: MouseEvent): void {
    if (!drag) return
    const moved = event.clientX - drag.startX
    if (drag.panel === 'sidebar') sidebarWidth.value = Math.round(clampWidth(drag.startWidth + moved, sidebarLimits()))
    else inspectorWidth.value = Math.round(clampWidth(drag.startWidth - moved, inspectorLimits()))
  }

  function endDrag(): void {
    if (!drag) return
    const panel = drag.panel
    drag = null
    dragging.value = null
    document.body.style.cursor = ''
    document.body.style.userSelect = ''
    window.removeEventListener('mousemove', onDragMove)
    window.removeEventListener('mouseup', endDrag)
    try {
      localStorage.setItem(panel === 'sidebar' ? SIDEBAR_WIDTH_KEY : INSPECTOR_WIDTH_KEY, String(panel === 'sidebar' ? sidebarWidth.value : inspectorWidth.value))
    } catch (error) {
      console.warn('Failed to save width to localStorage: ', error)
    }
  }

  function onResize(): void {
    windowWidth.value = window.innerWidth
  }

  function readGeometry(): void {
    tokens.value = readPanelTokens()
    windowWidth.value = window.innerWidth
    sidebarWidth.value = storedWidth(readStored(SIDEBAR_WIDTH_KEY), sidebarLimits()) ?? tokens.value.sidebarDefault
    inspectorWidth.value = storedWidth(readStored(INSPECTOR_WIDTH_KEY), inspectorLimits()) ?? tokens.value.detailsDefault
  }

  // Read before the first render too: panels drawn first at the fallback
  // widths would glide to their own as the page appears.
  if (typeof window !== 'undefined') readGeometry()
  onMounted(() => {
    readGeometry()
    window.addEventListener('resize', onResize)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('resize', onResize)
    endDrag()
  })

  return { shownInspectorWidth, frameStyle, dragging, startDrag }
}
