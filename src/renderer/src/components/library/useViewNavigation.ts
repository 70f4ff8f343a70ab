// Which view the main window shows and how it gets there: the sidebar's
// views, the GIPHY area and the duplicates view, the search of each, the
// grid/list switch and the item selection, with what each records.
import { computed, onBeforeUnmount, watch } from 'vue'
import { type ExternalGifItem, call, isNativeShell } from '@/api'
import { countBucket, duplicateManagementEnabled, giphyFeatureFlags, trackEvent } from '@/analytics'
import { viewOfQuery, viewQuery } from '@/library/views'
import { SEARCH_VIEW_ID, type ViewArea, type ViewFeatures, viewArea, viewOffered, viewRow } from '@/library/views'
import type { UiGifItem } from '@/library/records'
import { useGifStore } from '@/stores/gif'
import { externalKey } from './external/externalGridModel'
import type { BulkSelection } from './useBulkSelection'
import type { LocalViewState } from './useLocalViewState'
import { destinationOf, isExternalView } from './viewMeta'

/** Puts the keyboard in the toolbar's search field, its text selected. */
export function focusSearch(): void {
  const input = document.querySelector<HTMLInputElement>('.lk-search input')
  input?.focus()
  input?.select()
}

export function useViewNavigation(state: LocalViewState, bulk: BulkSelection) {
  const store = useGifStore()
  const { currentViewId, selectedExternalKey, settingsOpen, inspectorCollapsed } = state
  /** The GIPHY browsing the open view stands for, if it is a GIPHY view. */
  const browsing = computed(() => viewRow(currentViewId.value)?.browse)
  // The GIPHY browsing state of the store: "none" in the library views.
  const externalMode = computed({ get: () => store.externalMode, set: (v) => (store.externalMode = v) })
  const externalQuery = computed({ get: () => store.externalQuery, set: (v) => (store.externalQuery = v) })
  let searchReportTimer: ReturnType<typeof setTimeout> | undefined

  const features = (): ViewFeatures => {
    const flags = giphyFeatureFlags.value
    return { duplicates: duplicateManagementEnabled.value, giphy: flags.integrationEnabled, trending: flags.trendingEnabled }
  }
  /** Whether a GIPHY view can be open now (a library view always can). */
  const giphyViewOffered = (id: string) => {
    const row = viewRow(id)
    return !row || row.area !== 'giphy' || viewOffered(row, features())
  }
  /** What the content shows: the view's own area; a GIPHY view while GIPHY is off shows the library's. */
  const shownArea = computed<ViewArea>(() => {
    const area = viewArea(currentViewId.value)
    return area === 'giphy' && !giphyViewOffered(currentViewId.value) ? 'library' : area
  })
  const isDuplicatesView = computed(() => shownArea.value === 'duplicates')
  const giphyViewOpen = computed(() => shownArea.value === 'giphy')
  /** The right panel exists only in grid mode outside the GIPHY and duplicates views. */
  const rightPanelAvailable = computed(() => store.viewMode === 'grid' && !giphyViewOpen.value && !isDuplicatesView.value)
  const rightCollapsed = computed(() => !rightPanelAvailable.value || inspectorCollapsed.value)
  const toolbarSearch = computed(() => (giphyViewOpen.value ? externalQuery.value : store.searchQuery))

  // ---- navigation ----------------------------------------------------------------------------
  function trackNavigation(id: string): void {
    trackEvent('library_navigation_selected', {
      ...destinationOf(id),
      folder_count: store.indexedFolders.length,
      gif_count_bucket: countBucket(store.gifs.length),
    })
  }

  async function navigate(id: string): Promise<void> {
    if (id === currentViewId.value) return
    if (!giphyViewOffered(id)) return
    if (!(await bulk.mayLeaveSelection())) return
    bulk.leaveBulkSelection()
    currentViewId.value = id
    selectedExternalKey.value = null
    trackNavigation(id)
    const browse = viewRow(id)?.browse
    if (browse) {
      externalMode.value = browse
      store.setExternalContentType('gifs')
      const shown = browse === 'search' ? store.searchExternal(externalQuery.value ?? '', { immediate: true }) : store.loadExternalTrending()
      void shown.then(selectFirstExternal)
      return
    }
    externalMode.value = 'none'
    const selection = viewQuery(id)
    store.search(selection.query)
    if (selection.sort && selection.sort !== store.sortOption) {
      store.setSortOption(selection.sort).catch((error) => console.error('Failed to save the sort order:', error))
    }
  }

  /** The first GIPHY result becomes the highlighted one once its page is shown. */
  function selectFirstExternal(shown: boolean): void {
    if (!shown) return
    const first = store.visibleExternalResults[0]
    selectedExternalKey.value = first ? `${first.provider}:${first.external_id}` : null
  }

  function openDuplicates(): void {
    if (!duplicateManagementEnabled.value) return
    settingsOpen.value = false
    currentViewId.value = 'duplicates'
    externalMode.value = 'none'
    store.selectGif(null)
    trackNavigation('duplicates')
  }

  function returnToAll(): void {
    currentViewId.value = 'all'
    externalMode.value = 'none'
    selectedExternalKey.value = null
    store.search('')
  }

  watch(duplicateManagementEnabled, (enabled) => {
    if (!enabled && currentViewId.value === 'duplicates') returnToAll()
    syncDuplicateMenu(enabled)
  })

  function syncDuplicateMenu(enabled: boolean): void {
    if (!isNativeShell()) return
    call('set_duplicate_management_enabled', { enabled }).catch((error) =>
      console.error('Failed to update duplicate management menu state:', error),
    )
  }

  function applyFeatureFlags(): void {
    const flags = giphyFeatureFlags.value
    if (!flags.integrationEnabled && isExternalView(currentViewId.value)) returnToAll()
    else if (!flags.trendingEnabled && browsing.value === 'trending') {
      currentViewId.value = SEARCH_VIEW_ID
      externalMode.value = 'search'
    }
  }
  watch(giphyFeatureFlags, applyFeatureFlags, { deep: true })

  // ---- search --------------------------------------------------------------------------------
  function cancelSearchReport(): void {
    if (searchReportTimer !== undefined) clearTimeout(searchReportTimer)
    searchReportTimer = undefined
  }

  function searchProperties(text: string, resultCount: number): Record<string, unknown> {
    const q = text.trim()
    return {
      query_length: q.length,
      has_tag_filter: /tag:/i.test(q),
      has_folder_filter: /folder:/i.test(q),
      is_empty: q.length === 0,
      ...destinationOf(currentViewId.value),
      result_count: resultCount,
      result_count_bucket: countBucket(resultCount),
      zero_results: resultCount === 0,
    }
  }

  function setSearchText(text: string): void {
    if (giphyViewOpen.value) externalQuery.value = text
  }

  function onSearch(text: string): void {
    cancelSearchReport()
    if (giphyViewOpen.value) {
      void store.searchExternal(text).then((shown) => {
        if (!shown) return
        selectFirstExternal(shown)
        cancelSearchReport()
        searchReportTimer = setTimeout(() => {
          searchReportTimer = undefined
          trackEvent('library_search_performed', { mode: 'external', ...searchProperties(text, store.visibleExternalResults.length) })
        }, 500)
      })
      return
    }
    store.search(text)
    // The title and the sidebar show the view the query now is: a folder's
    // own query keeps the folder's view, any other text is a search of all.
    if (!isDuplicatesView.value) {
      currentViewId.value = viewOfQuery(text, currentViewId.value, {
        tags: store.allTags,
        folderPaths: store.indexedFolders.map((f) => f.path),
      })
    }
    searchReportTimer = setTimeout(() => {
      searchReportTimer = undefined
      trackEvent('library_search_performed', {
        mode: 'library',
        view_mode: store.viewMode,
        sort_option: store.sortOption,
        ...searchProperties(text, store.filteredGifs.length),
      })
    }, 500)
  }

  // ---- view mode and selection ---------------------------------------------------------------------
  async function toggleViewMode(): Promise<void> {
    if (externalMode.value !== 'none' || isDuplicatesView.value) return
    if (!(await bulk.mayLeaveSelection())) return
    bulk.leaveBulkSelection()
    const previous = store.viewMode
    const next = previous === 'grid' ? 'list' : 'grid'
    store.viewMode = next
    trackEvent('library_view_changed', { previous_mode: previous, next_mode: next, ...destinationOf(currentViewId.value) })
    if (next === 'list') inspectorCollapsed.value = true
  }

  function selectItem(item: UiGifItem): void {
    store.selectGif(item)
    trackEvent('gif_inspector_opened', {
      source: 'library',
      view_mode: store.viewMode,
      ...destinationOf(currentViewId.value),
      has_tags: item.tags.length > 0,
      tag_count_bucket: countBucket(item.tags.length),
      usage_count_bucket: countBucket(item.usageCount),
      is_sticker: item.isSticker,
    })
    // A collapsed inspector stays collapsed: the user opens it with its toggle.
    if (store.viewMode === 'list') inspectorCollapsed.value = true
  }

  // ---- GIPHY area ------------------------------------------------------------------------------------------
  const externalTabsShown = computed(
    () =>
      giphyFeatureFlags.value.stickersEnabled &&
      (browsing.value === 'trending' || (store.externalQuery ?? '').trim() !== ''),
  )
  const showEmptySearchCta = computed(
    () =>
      browsing.value === 'search' &&
      !store.externalLoading &&
      !store.externalError &&
      store.visibleExternalResults.length === 0,
  )

  /** Loads the open GIPHY view's page again: trending, or a search for the current text. */
  function reloadExternal(): void {
    if (browsing.value === 'trending') void store.loadExternalTrending().then(selectFirstExternal)
    else void store.searchExternal(store.externalQuery ?? '', { immediate: true }).then(selectFirstExternal)
  }

  function setExternalContentType(type: 'gifs' | 'stickers'): void {
    if (type === store.externalContentType) return
    store.setExternalContentType(type)
    trackEvent('external_content_type_changed', { content_type: type, mode: externalMode.value, ...destinationOf(currentViewId.value) })
    if (browsing.value === 'trending') {
      void store.loadExternalTrending().then(selectFirstExternal)
      return
    }
    const q = (store.externalQuery ?? '').trim()
    if (q !== '') void store.searchExternal(q, { immediate: true }).then(selectFirstExternal)
  }

  watch(
    () => giphyFeatureFlags.value.stickersEnabled,
    (on) => {
      if (!on && store.externalContentType === 'stickers') store.setExternalContentType('gifs')
    },
  )

  function selectExternal(item: ExternalGifItem): void {
    selectedExternalKey.value = externalKey(item)
    trackEvent('gif_inspector_opened', { source: 'external', ...destinationOf(currentViewId.value) })
  }

  function onEmptySearch(): void {
    const q = (store.externalQuery ?? '').trim()
    if (q !== '') void store.searchExternal(q, { immediate: true }).then(selectFirstExternal)
    else focusSearch()
  }

  onBeforeUnmount(cancelSearchReport)

  return {
    externalMode,
    shownArea,
    isDuplicatesView,
    giphyViewOpen,
    rightPanelAvailable,
    rightCollapsed,
    toolbarSearch,
    externalTabsShown,
    showEmptySearchCta,
    navigate,
    openDuplicates,
    returnToAll,
    syncDuplicateMenu,
    applyFeatureFlags,
    setSearchText,
    onSearch,
    toggleViewMode,
    selectItem,
    reloadExternal,
    setExternalContentType,
    selectExternal,
    onEmptySearch,
  }
}
