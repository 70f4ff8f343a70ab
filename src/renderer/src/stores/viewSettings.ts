// The library view's own settings, kept by the library store: the media type
// filter (remembered in the page's storage) and the view preferences of each
// view (grid or list, the list's columns), saved with the library.
import { type Ref, computed, ref, watch } from 'vue'
import type { MediaTypeFilter } from '@/library/query'
import { FOLDER_DEFAULT_KEY, LIBRARY_DEFAULT_KEY, TAG_DEFAULT_KEY, type UiViewPreferences, type ViewMode } from '@/library/snapshot'
import { storeServices as services } from './services'

export const MEDIA_TYPE_FILTER_KEY = 'loop-keep-media-type-filter'

function readMediaTypeFilter(): MediaTypeFilter {
  try {
    const v = services().storage()?.getItem(MEDIA_TYPE_FILTER_KEY)
    return v === 'gif' || v === 'webp' ? v : 'all'
  } catch {
    return 'all'
  }
}

/** The media type filter as last chosen; each change is remembered. */
export function rememberedMediaTypeFilter(): Ref<MediaTypeFilter> {
  const filter = ref<MediaTypeFilter>(readMediaTypeFilter())
  watch(filter, (value) => {
    try {
      services().storage()?.setItem(MEDIA_TYPE_FILTER_KEY, value)
    } catch {
      // A full or blocked storage only forgets the choice.
    }
  })
  return filter
}

/**
 * The current view's mode and list columns, read from `viewPreferences`; a
 * change gives the view its own entry (from its kind's default) and is
 * saved with `save`.
 */
export function currentViewPreferences(
  viewPreferences: Ref<Record<string, UiViewPreferences>>,
  currentViewKey: Readonly<Ref<string>>,
  save: () => void,
) {
  function viewPreferencesFor(key: string): UiViewPreferences {
    const existing = viewPreferences.value[key]
    if (existing) return existing
    const base = key.startsWith('Tag:') ? TAG_DEFAULT_KEY : key.startsWith('Folder:') ? FOLDER_DEFAULT_KEY : LIBRARY_DEFAULT_KEY
    const from = viewPreferences.value[base] ?? { viewMode: 'grid', listColumns: [] }
    viewPreferences.value[key] = { viewMode: from.viewMode, listColumns: [...from.listColumns] }
    return viewPreferences.value[key]
  }

  const viewMode = computed<ViewMode>({
    get: () => viewPreferences.value[currentViewKey.value]?.viewMode ?? 'grid',
    set: (mode) => {
      viewPreferencesFor(currentViewKey.value).viewMode = mode
      save()
    },
  })

  const listViewVisibleColumnKeys = computed<string[]>({
    get: () => viewPreferences.value[currentViewKey.value]?.listColumns ?? [],
    set: (columns) => {
      viewPreferencesFor(currentViewKey.value).listColumns = [...columns]
      save()
    },
  })

  return { viewMode, listViewVisibleColumnKeys }
}
