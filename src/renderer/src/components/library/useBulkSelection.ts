// The bulk selection of the grid and of the list: the grid's mode and ids
// live here, the list keeps its own and reports whether it holds one. Leaving
// a view or switching the mode asks first while a selection is held.
import { computed, ref, watch } from 'vue'
import type { ConfirmQuestion } from '@/components/dialogs/confirmQuestion'
import type { UiGifItem } from '@/library/records'
import { useGifStore } from '@/stores/gif'
import type GifListView from './list/GifListView.vue'
import { everySelected, idsStillShown, selectAllOrNone, selectedInViewOrder, toggledIds } from './bulkSelectionModel'

export function useBulkSelection(deps: { confirm: (q: ConfirmQuestion) => Promise<boolean>; t: (key: string) => string }) {
  const store = useGifStore()
  const gridBulkSelectMode = ref(false)
  const gridBulkSelectedIds = ref<string[]>([])
  /** Set by the list view while it holds a bulk selection. */
  const listBulkActive = ref(false)
  const listView = ref<InstanceType<typeof GifListView> | null>(null)

  function leaveBulkSelection(): void {
    gridBulkSelectMode.value = false
    gridBulkSelectedIds.value = []
    listBulkActive.value = false
    listView.value?.resetBulkSelection()
  }

  async function mayLeaveSelection(): Promise<boolean> {
    const listActive = listBulkActive.value || listView.value?.hasActiveBulkSelectionMode() === true
    if (!gridBulkSelectMode.value && !listActive) return true
    return deps.confirm({
      title: deps.t('dialogs.listViewSelectionChange.title'),
      message: deps.t('dialogs.listViewSelectionChange.description'),
      confirmLabel: deps.t('dialogs.listViewSelectionChange.confirm'),
    })
  }

  function toggleGridBulk(): void {
    gridBulkSelectMode.value = !gridBulkSelectMode.value
    gridBulkSelectedIds.value = []
  }

  watch(
    () => store.viewMode,
    (mode, before) => {
      if (before === 'grid' && mode !== 'grid') {
        gridBulkSelectMode.value = false
        gridBulkSelectedIds.value = []
      }
      if (before === 'list' && mode !== 'list') listBulkActive.value = false
    },
  )

  return { gridBulkSelectMode, gridBulkSelectedIds, listView, leaveBulkSelection, mayLeaveSelection, toggleGridBulk }
}

export type BulkSelection = ReturnType<typeof useBulkSelection>

/**
 * The selected ids of one view (the grid's, held by the library view, or the
 * list's own) with the view's actions on them. Items that leave the view
 * leave the selection.
 */
export function useSelectedIds(view: {
  items: () => readonly UiGifItem[]
  ids: () => readonly string[]
  setIds: (ids: string[]) => void
}) {
  const selected = computed(() => new Set(view.ids()))
  const allSelected = computed(() => everySelected(selected.value, view.items()))

  watch(view.items, (items) => {
    const kept = idsStillShown(view.ids(), items)
    if (kept) view.setIds(kept)
  })

  return {
    selected,
    allSelected,
    selectedInOrder: () => selectedInViewOrder(view.items(), selected.value),
    toggle: (item: UiGifItem) => view.setIds(toggledIds(view.ids(), item.id)),
    toggleAll: () => view.setIds(selectAllOrNone(selected.value, view.items())),
    clear: () => view.setIds([]),
  }
}
