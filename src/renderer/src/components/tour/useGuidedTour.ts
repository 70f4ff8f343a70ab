// Which step of the guided tour shows, and when. The tour opens by itself
// for a library without folders (until it is finished or closed, which is
// remembered), moves past "add folder" once a folder is there, and can be
// restarted from the settings.
import { computed, ref, watch } from 'vue'

export const TOUR_DISMISSED_KEY = 'loop-keep-guided-tour-dismissed'

export interface TourStep {
  id: 'add-folder' | 'file-type-filter' | 'search' | 'manage-duplicates' | 'giphy-search' | 'menu'
  target: string
  titleKey: string
  descriptionKey: string
}

const ALL_STEPS: TourStep[] = [
  { id: 'add-folder', target: '[data-tour-target="add-folder"]', titleKey: 'guidedTour.steps.addFolder.title', descriptionKey: 'guidedTour.steps.addFolder.description' },
  { id: 'file-type-filter', target: '[data-tour-target="file-type-filter"]', titleKey: 'guidedTour.steps.fileType.title', descriptionKey: 'guidedTour.steps.fileType.description' },
  { id: 'search', target: '[data-tour-target="search-input"]', titleKey: 'guidedTour.steps.search.title', descriptionKey: 'guidedTour.steps.search.description' },
  { id: 'manage-duplicates', target: '[data-tour-target="manage-duplicates"]', titleKey: 'guidedTour.steps.duplicates.title', descriptionKey: 'guidedTour.steps.duplicates.description' },
  { id: 'giphy-search', target: '[data-tour-target="giphy-search"]', titleKey: 'guidedTour.steps.giphy.title', descriptionKey: 'guidedTour.steps.giphy.description' },
  { id: 'menu', target: '[data-tour-target="menu-button"]', titleKey: 'guidedTour.steps.menu.title', descriptionKey: 'guidedTour.steps.menu.description' },
]

/** The steps shown with these feature flags, in order. */
export function tourSteps(flags: { duplicates: boolean; giphy: boolean }): TourStep[] {
  return ALL_STEPS.filter((s) => (s.id === 'manage-duplicates' ? flags.duplicates : s.id === 'giphy-search' ? flags.giphy : true))
}

/**
 * The step counter the card shows: the current step's place among the steps
 * that are shown (a step whose control is missing is skipped, so it is not
 * counted), and how many those are.
 */
export function stepCounter(steps: readonly TourStep[], index: number, available: (step: TourStep) => boolean): { number: number; count: number } {
  const shown = steps.map((s, i) => i === index || available(s))
  return { number: shown.slice(0, index + 1).filter(Boolean).length, count: shown.filter(Boolean).length }
}

export interface GuidedTourDeps {
  /** The number of library folders, or null while the library is not loaded. */
  folderCount: () => number | null
  flags: () => { duplicates: boolean; giphy: boolean }
  storage: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null
  /** Whether the page holds an element for the selector. */
  present: (selector: string) => boolean
  nextFrame: (fn: () => void) => void
  focusSearchInput: () => void
}

export function useGuidedTour(deps: GuidedTourDeps) {
  const index = ref(0)
  const dismissed = ref(false)
  const restarted = ref(false)
  const autoOpen = ref(false)

  const steps = computed(() => tourSteps(deps.flags()))
  const noFolders = () => deps.folderCount() === 0
  const current = computed(() => steps.value[index.value] ?? null)
  const wanted = computed(() => !dismissed.value && (autoOpen.value || restarted.value || deps.folderCount() === 0))
  const shown = computed(() => wanted.value && current.value !== null)

  function finish(): void {
    dismissed.value = true
    try {
      deps.storage()?.setItem(TOUR_DISMISSED_KEY, 'true')
    } catch {
      // Only the memory of it is lost.
    }
  }

  const available = (s: TourStep) => !s.target || deps.present(s.target)

  function goFirstAvailable(from: number): void {
    for (let j = Math.max(0, from); j < steps.value.length; j++) {
      if (available(steps.value[j])) {
        index.value = j
        recount()
        return
      }
    }
    finish()
  }

  // The controls on the page are no reactive state: the counter is counted again
  // whenever a step is chosen, and on `recount` once the page has changed for one.
  const presence = ref(0)
  const counter = computed(() => {
    void presence.value
    return stepCounter(steps.value, index.value, available)
  })
  const recount = () => void presence.value++

  function next(): void {
    const step = current.value
    if (step?.id === 'search') deps.focusSearchInput()
    if (index.value >= steps.value.length - 1) {
      close()
      return
    }
    goFirstAvailable(index.value + 1)
  }

  function previous(): void {
    for (let j = index.value - 1; j >= 0; j--) {
      if (available(steps.value[j])) {
        index.value = j
        return
      }
    }
  }

  function close(): void {
    restarted.value = false
    autoOpen.value = false
    finish()
  }

  function restart(): void {
    try {
      deps.storage()?.removeItem(TOUR_DISMISSED_KEY)
    } catch {
      // The tour still runs this time.
    }
    restarted.value = true
    autoOpen.value = false
    dismissed.value = false
    index.value = 0
    deps.nextFrame(() => goFirstAvailable(0))
  }

  function beforeFolderPicker(): void {
    if (shown.value && current.value?.id === 'add-folder') next()
  }

  function mount(): void {
    try {
      dismissed.value = deps.storage()?.getItem(TOUR_DISMISSED_KEY) === 'true'
    } catch {
      dismissed.value = false
    }
    if (!dismissed.value && noFolders()) autoOpen.value = true
    deps.nextFrame(() => {
      if (!dismissed.value) goFirstAvailable(0)
    })
  }

  watch([wanted, () => steps.value.length], () => {
    if (!dismissed.value && !restarted.value && noFolders()) autoOpen.value = true
    if (wanted.value) deps.nextFrame(() => wanted.value && goFirstAvailable(index.value))
  })

  watch(deps.folderCount, (count, before) => {
    if (count === null || before === null || before === undefined) return
    if (count === 0 && before > 0 && !dismissed.value && !restarted.value) autoOpen.value = true
    if (before === 0 && count > 0 && autoOpen.value && !restarted.value) index.value = Math.max(index.value, 1)
  })

  return { steps, index, current, shown, counter, recount, dismissed, mount, next, previous, close, restart, beforeFolderPicker }
}
