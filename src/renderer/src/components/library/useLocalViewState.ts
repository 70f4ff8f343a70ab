// The main view's own state, which belongs to none of its parts: the open
// view, what is collapsed or open, the GIPHY highlight, and the two grid
// preferences the page keeps in local storage.
import { ref, watch } from 'vue'

const GRID_SIZE_KEY = 'loop-keep-grid-size'
const TAGS_VISIBLE_KEY = 'loop-keep-tags-visible'

export function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value)
  } catch {
    // The preference is only forgotten.
  }
}

export function useLocalViewState() {
  const currentViewId = ref('all')
  const sidebarCollapsed = ref(false)
  const inspectorCollapsed = ref(true)
  const settingsOpen = ref(false)
  const focusUpdatesSignal = ref(0)
  const focusGiphySignal = ref(0)
  /** "Found a bug?" asked for; the feedback dialog shows while it is set. */
  const feedbackOpen = ref(false)
  const selectedExternalKey = ref<string | null>(null)
  const gridSize = ref<'S' | 'M' | 'L'>('M')
  const tagsVisible = ref(true)

  // A section asked for is asked for that opening only: the settings read the
  // signals when they open, so a closed overlay forgets them and opens as before.
  watch(settingsOpen, (open) => {
    if (open) return
    focusUpdatesSignal.value = 0
    focusGiphySignal.value = 0
  })
  watch(gridSize, (v) => writeStored(GRID_SIZE_KEY, v))
  watch(tagsVisible, (v) => writeStored(TAGS_VISIBLE_KEY, v ? 'true' : 'false'))

  /** Takes the stored grid preferences (once mounted). */
  function restoreStored(): void {
    const size = readStored(GRID_SIZE_KEY)
    if (size === 'S' || size === 'M' || size === 'L') gridSize.value = size
    const tags = readStored(TAGS_VISIBLE_KEY)
    tagsVisible.value = tags === null ? true : tags === 'true'
  }

  function openSettingsOverlay(section?: 'updates' | 'giphy'): void {
    settingsOpen.value = true
    if (section === 'updates') focusUpdatesSignal.value++
    if (section === 'giphy') focusGiphySignal.value++
  }

  return {
    currentViewId,
    sidebarCollapsed,
    inspectorCollapsed,
    settingsOpen,
    focusUpdatesSignal,
    focusGiphySignal,
    feedbackOpen,
    selectedExternalKey,
    gridSize,
    tagsVisible,
    restoreStored,
    openSettingsOverlay,
  }
}

export type LocalViewState = ReturnType<typeof useLocalViewState>
