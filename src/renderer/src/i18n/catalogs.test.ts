import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { useI18n } from 'vue-i18n'
import {
  type Catalog,
  availableUiLanguages,
  catalogsFromModules,
  createUiLocale,
  languageSelfName,
  localeCodeFromPath,
  uiCatalogs,
} from './index'

// The catalog contract: every key by namespace path, in catalog order.
const EXPECTED_KEY_GROUPS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['common', ['appName', 'close', 'cancel', 'delete', 'menu', 'refresh', 'help', 'settings', 'back', 'next', 'loading', 'check', 'save', 'system']],
  ['languages', ['system', 'en', 'sv', 'es', 'de', 'fr', 'fi', 'nb', 'da']],
  ['toolbar', ['toggleSidebar', 'libraryCount', 'gridView', 'listView', 'searchPlaceholder', 'duplicatesSearchPlaceholder', 'externalSearchPlaceholder', 'menu', 'manageDuplicates', 'updateAvailable', 'officialWebsite', 'foundBug', 'appVersion']],
  ['toolbar.fileTypeFilter', ['label', 'all', 'allShort', 'gif', 'webp']],
  ['sidebar.sections', ['library', 'external', 'tags', 'folders']],
  ['sidebar.library', ['all', 'recentAdded', 'favorites', 'stickers', 'untagged', 'hidden']],
  ['sidebar.external', ['search', 'trending', 'downloaded']],
  ['sidebar.tags', ['empty', 'sortRecent', 'sortName', 'sortMostUsed', 'showMore']],
  ['sidebar.folders', ['empty']],
  ['sidebar.folders.errors', ['foundNothing', 'notFound', 'notAFolder', 'changed', 'readFailed', 'couldNotRead', 'andMore', 'driveChanged', 'mountGone']],
  ['sidebar.actions', ['addFolder', 'openFolder', 'sortTags', 'sortTagsBy', 'editTagDecoration']],
  ['library.grid', ['sortBy', 'sortRecent', 'sortName', 'sortMostUsed', 'gridSmall', 'gridMedium', 'gridLarge', 'showTags', 'hideTags', 'toggleInspector', 'showInspector', 'hideInspector', 'bulkDone', 'bulkSelect', 'loadingTitle', 'emptyTitle', 'emptySubtitle', 'select', 'deselect', 'actionsLabel', 'copyShortcut', 'moreActions', 'missing', 'selectedCount', 'bulkCopy', 'bulkFavorite', 'bulkUnfavorite', 'bulkHide', 'bulkShow', 'bulkAddStickers', 'bulkRemoveStickers', 'bulkTags', 'bulkDelete', 'bulkClear', 'selectAll', 'unselectAll', 'notLoadedWayOut']],
  ['library.external', ['trendingTitle', 'gifsTab', 'stickersTab', 'poweredByAria']],
  ['library.external.rateLimit', ['title', 'message', 'addKey', 'wait']],
  ['library.external.inspector', ['empty', 'copy', 'import', 'importCopy']],
  ['library.external.grid', ['loading', 'emptySearchTitle', 'emptySearchSubtitle', 'emptySearchAction', 'empty', 'fallbackAlt', 'untitled', 'download', 'openSource', 'loadMore', 'retry']],
  ['library.external.grid.errors', ['noKey', 'unreachable', 'incomplete', 'refused', 'failed']],
  ['library.external.download', ['queued', 'downloading', 'downloadingPercent', 'downloadingSize', 'done', 'cancelled', 'cancel', 'retry']],
  ['library.external.download.errors', ['offline', 'timedOut', 'refused', 'tooLarge', 'notImage', 'broken', 'badAddress', 'notSaved']],
  ['library.stickers', ['emptyTitle', 'emptyDescriptionBefore', 'emptyDescriptionAfter', 'addAll']],
  ['library.inspector', ['emptyTitle', 'emptyExternal', 'emptyInternal', 'dimensions', 'size', 'frames', 'length', 'fps', 'usage', 'added', 'path', 'copy', 'revealInFolder', 'revealFailed', 'addSticker', 'removeSticker', 'hideGif', 'showGif', 'deleteGif']],
  ['duplicates', ['title', 'subtitle', 'rulesTitle', 'rulesButton', 'sortButton', 'rulesDescription', 'enableRuleWarning', 'findAction', 'scanning', 'scanningDescription', 'resultsTitle', 'resultsDescription', 'tipTitle', 'tipDescription', 'groupLabel', 'groupFileCount', 'reclaimable', 'toggleDelete', 'previewAction', 'revealAction', 'revealFailed', 'selectedSummary', 'deleteSelected', 'deletePartial', 'deleteSuccess', 'resultCount', 'readyTitle', 'readyDescription', 'emptyTitle', 'emptyDescription', 'errorTitle', 'pairLabel', 'framesValue', 'secondsValue', 'deleting', 'trashNote', 'deleteTitle', 'deleteDescription', 'moveToTrash']],
  ['duplicates.stats', ['groups', 'files', 'potential']],
  ['duplicates.sort', ['label', 'size', 'count', 'name', 'ascending', 'descending']],
  ['duplicates.rules', ['similarFileName', 'similarFileNameDescription', 'sameFrames', 'sameFramesDescription', 'sameFps', 'sameFpsDescription', 'sameDimensions', 'sameDimensionsDescription', 'sameLength', 'sameLengthDescription', 'sameFileSize', 'sameFileSizeDescription', 'sameFileType', 'sameFileTypeDescription']],
  ['duplicates', ['trashFailed']],
  ['duplicates.trashReasons', ['notInLibrary', 'gone', 'notAFile', 'readOnly', 'permission', 'noTrash']],
  ['settings', ['title', 'close']],
  ['settings.sections', ['general', 'giphy', 'updates', 'shortcuts', 'about']],
  ['settings.general', ['colorMode', 'light', 'dark', 'systemSetting', 'language', 'languageDescription', 'performance', 'disableLazyLoading', 'disableLazyLoadingDescription', 'hideStickers', 'hideStickersDescription', 'gifHoverDelay', 'gifHoverDelayDescription', 'guidedTour', 'showGuidedTour', 'showGuidedTourDescription', 'startGuidedTour', 'application', 'launchAtStartup', 'launchAtStartupDescription', 'giphyApiKey', 'giphyApiKeyDescription', 'giphyApiKeyPlaceholder', 'getGiphyApiKey', 'libraryManagement', 'reindex', 'reindexDescription', 'previewImages', 'previewImagesDescription', 'stickerSuggestions', 'stickerSuggestionsDescription', 'reindexing', 'startingReindex', 'reindexComplete', 'dataManagement', 'exportLibrary', 'exportLibraryDescription', 'export', 'exporting', 'importLibrary', 'importLibraryDescription', 'import', 'importing', 'reindexIncomplete']],
  ['settings.giphy', ['title', 'placeholder', 'validate', 'validating', 'valid', 'invalid', 'clear', 'getFreeKey']],
  ['settings.updates', ['title', 'automaticUpdates', 'automaticUpdatesDescription', 'currentVersion', 'checkForUpdates', 'checking', 'releaseNotes', 'updateReady', 'installUpdate', 'installing', 'restartApp', 'latestVersion', 'available', 'availableAuto', 'installed']],
  ['settings.updates.progress', ['downloading', 'downloadingSize', 'installing', 'checkCancelled', 'installCancelled', 'unreachable', 'stopped']],
  ['settings.updates', ['notConfigured']],
  ['settings.shortcuts', ['title', 'focusSearchTitle', 'focusSearchDescription', 'toggleSidebarTitle', 'toggleSidebarDescription', 'toggleInspectorTitle', 'toggleInspectorDescription', 'refreshLibraryTitle', 'refreshLibraryDescription', 'fullscreenTitle', 'fullscreenDescription', 'shortcutAria']],
  ['settings.about', ['title', 'version']],
  ['settings.notifications', ['updateFoundTitle', 'updateFoundMessage', 'updateInstalledTitle', 'updateInstalledMessage', 'automaticUpdateFailedTitle', 'updateAvailableTitle', 'updateAvailableMessage', 'upToDateTitle', 'upToDateMessage', 'updateCheckFailedTitle', 'restartFailedTitle', 'updateInstallFailedTitle', 'updateInstallReadyMessage', 'reindexFailedTitle', 'reindexFailedMessage', 'exportSuccessTitle', 'exportSuccessMessage', 'exportFailedTitle', 'exportFailedMessage', 'importFailedTitle', 'importFileSelectFailedMessage', 'importSuccessTitle', 'importReplaceMessage', 'importMergeMessage']],
  ['notifications', ['close']],
  ['notifications.bulkDeleteSuccess', ['title', 'message']],
  ['notifications.bulkDeleteError', ['title']],
  ['notifications.folderRefused', ['title', 'root', 'kernelFileSystem', 'dataFolder', 'invalidPath', 'other']],
  ['notifications.foldersNotRead', ['titleOne', 'titleMany', 'line']],
  ['notifications.folderHoldsNone', ['title', 'message']],
  ['dialogs.listViewSelectionChange', ['title', 'description', 'confirm']],
  ['dialogs.deleteGif', ['title', 'description']],
  ['dialogs.bulkDeleteGif', ['title', 'description']],
  ['dialogs.reindex', ['title', 'description', 'warning']],
  ['dialogs.importLibrary', ['title', 'description', 'mergeTitle', 'mergeDescription', 'replaceTitle', 'replaceDescription', 'warningTitle', 'warningDescription', 'replaceAction', 'mergeAction']],
  ['dialogs.addFolder', ['title', 'description', 'selected', 'noneSelected', 'browse', 'selecting', 'addFolder', 'adding', 'dialogTitle', 'selectFailed', 'addFailed']],
  ['libraryFile', ['changedTitle', 'changedMessage', 'keepMine', 'keepMineDescription', 'reload', 'reloadDescription', 'notSaved', 'keptTitle', 'keptMessage', 'keepFailedTitle', 'reloadedTitle']],
  ['pageRecovery', ['reloadedTitle', 'crashedMessage', 'unresponsiveMessage', 'offerTitle', 'offerMessage', 'wait', 'reload']],
  ['guidedTour', ['previous', 'close', 'nextArrow', 'done']],
  ['guidedTour.steps.addFolder', ['title', 'description']],
  ['guidedTour.steps.fileType', ['title', 'description']],
  ['guidedTour.steps.search', ['title', 'description']],
  ['guidedTour.steps.duplicates', ['title', 'description']],
  ['guidedTour.steps.giphy', ['title', 'description']],
  ['guidedTour.steps.menu', ['title', 'description']],
  ['html', ['splashTitle', 'splashSubtitle']],
]

const EXPECTED_NAMESPACE_COUNTS: Record<string, number> = {
  common: 14,
  languages: 9,
  toolbar: 18,
  sidebar: 33,
  library: 104,
  duplicates: 69,
  settings: 120,
  notifications: 15,
  dialogs: 31,
  libraryFile: 11,
  pageRecovery: 7,
  guidedTour: 16,
  html: 2,
}

const EXPECTED_KEYS = EXPECTED_KEY_GROUPS.flatMap(([ns, leaves]) => leaves.map((leaf) => `${ns}.${leaf}`))

const LANGS = ['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv'] as const
const TRANSLATED = LANGS.filter((lang) => lang !== 'en')

const PLACEHOLDERS = new Set([
  'count', 'version', 'platform', 'sort', 'number', 'size', 'name', 'deleted', 'failed', 'value', 'title', 'error',
  'path', 'done', 'total', 'query', 'reason', 'seconds', 'status', 'percent', 'received',
])

const SELF_NAMES: Record<string, string> = {
  en: 'English', sv: 'Svenska', es: 'Español', de: 'Deutsch', fr: 'Français', fi: 'Suomi', nb: 'Norsk bokmal', da: 'Dansk',
}

const FOLLOW_SYSTEM: Record<string, string> = {
  en: 'Follow system', da: 'Følg systemet', de: 'Folgen Sie dem System', es: 'Seguir el sistema',
  fi: 'Seuraa järjestelmää', fr: 'Suivre le système', nb: 'Følg systemet', sv: 'Följ operativsystemet',
}

// Entries that read the same in every catalog.
const INVARIANT: Record<string, string> = {
  'common.appName': 'Loop Keep',
  'toolbar.duplicatesSearchPlaceholder': 'filter:duplicates',
  'library.inspector.fps': 'FPS',
  'library.list.column.fps': 'FPS',
  'duplicates.secondsValue': '{value} s',
  'settings.sections.giphy': 'GIPHY',
  'settings.giphy.title': 'GIPHY',
  'guidedTour.previous': '←',
  'guidedTour.nextArrow': '→',
  ...Object.fromEntries(Object.entries(SELF_NAMES).map(([code, name]) => [`languages.${code}`, name])),
}

// The four entries the splash page reads, where its languages fix them.
const SPLASH: Record<string, Record<string, string>> = {
  sv: { 'common.appName': 'Loop Keep', 'common.loading': 'Laddar…', 'html.splashTitle': 'Loop Keep - Laddar', 'html.splashSubtitle': 'Förbereder ditt bibliotek...' },
  es: { 'common.appName': 'Loop Keep', 'common.loading': 'Cargando...', 'html.splashTitle': 'Loop Keep - Cargando', 'html.splashSubtitle': 'Preparando tu biblioteca...' },
  de: { 'common.appName': 'Loop Keep', 'common.loading': 'Wird geladen…', 'html.splashTitle': 'Loop Keep - Laden', 'html.splashSubtitle': 'Deine Bibliothek wird vorbereitet...' },
}

// Texts a language may share with English because the word is the same there
// (or the text is only its placeholders, with the punctuation English uses).
const SAME_AS_ENGLISH: Record<string, readonly string[]> = {
  da: ['Menu', 'System', 'Tip', 'Type', 'Support', 'Loop Keep {version} ({platform})', 'Version {version}', '{name}: {error}'],
  de: ['Name', 'GIFs', 'Updates', 'Sticker', 'Support', 'Loop Keep {version} ({platform})', 'Version {version}', '{name}: {error}'],
  es: ['General', 'No', 'Loop Keep {version} ({platform})', '{name}: {error}'],
  fi: ['Loop Keep {version} ({platform})', '{name}: {error}'],
  fr: ['Menu', 'Dimensions', 'Application', 'Actions', 'Type', 'Message', 'Loop Keep {version} ({platform})', 'Version {version}'],
  nb: ['Type', 'Loop Keep {version} ({platform})', '{name}: {error}'],
  sv: ['System', 'Support', 'Loop Keep {version} ({platform})', 'Version {version}', '{name}: {error}'],
}

type Leaf = { key: string; value: unknown }

/** Leaves in document order, with the dotted path of the nesting. */
function leaves(node: Catalog, prefix = ''): Leaf[] {
  return Object.entries(node).flatMap(([name, value]) => {
    const key = prefix ? `${prefix}.${name}` : name
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? leaves(value as Catalog, key)
      : [{ key, value }]
  })
}

function flat(lang: string): Record<string, string> {
  return Object.fromEntries(leaves(uiCatalogs[lang]).map(({ key, value }) => [key, value as string]))
}

function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{([A-Za-z]+)\}/g)].map((m) => m[1]).sort()
}

const english = flat('en')
// Every key of the catalogs: the listed ones and the screens' further texts.
const ALL_KEYS = Object.keys(english)

describe('the bundled catalogs', () => {
  it('are the eight languages', () => {
    expect(Object.keys(uiCatalogs).sort()).toEqual([...LANGS].sort())
  })

  it('list the expected keys per namespace', () => {
    expect(EXPECTED_KEYS).toHaveLength(new Set(EXPECTED_KEYS).size)
    const counts: Record<string, number> = {}
    for (const key of EXPECTED_KEYS) counts[key.split('.')[0]] = (counts[key.split('.')[0]] ?? 0) + 1
    expect(counts).toEqual(EXPECTED_NAMESPACE_COUNTS)
    expect(EXPECTED_KEYS).toHaveLength(449)
  })
})

describe.each(LANGS)('catalog %s', (lang) => {
  const catalog = uiCatalogs[lang]
  const texts = flat(lang)

  it('has the listed keys in their order, and exactly the keys, nesting and order of English, each a non-empty text', () => {
    const found = leaves(catalog)
    const keys = found.map((leaf) => leaf.key)
    expect(keys).toEqual(ALL_KEYS)
    const listed = new Set(EXPECTED_KEYS)
    expect(keys.filter((key) => listed.has(key))).toEqual(EXPECTED_KEYS)
    // A dotted JSON name would flatten to the same path without being nested.
    const names = JSON.stringify(catalog).match(/"[^"]*"(?=\s*:)/g) ?? []
    expect(names.filter((name) => name.includes('.'))).toEqual([])
    for (const { key, value } of found) {
      expect(typeof value, key).toBe('string')
      expect((value as string).trim(), key).not.toBe('')
      expect(value, `${key} has outer blanks`).toBe((value as string).trim())
    }
  })

  it('uses only known placeholders, the same set as English', () => {
    for (const key of ALL_KEYS) {
      const names = placeholdersOf(texts[key])
      for (const name of names) expect(PLACEHOLDERS.has(name), `${key}: {${name}}`).toBe(true)
      expect(names, key).toEqual(placeholdersOf(english[key]))
    }
  })

  it('holds no message syntax outside placeholders and no markup', () => {
    for (const key of ALL_KEYS) {
      const rest = texts[key].replace(/\{[A-Za-z]+\}/g, '')
      expect(rest, key).not.toMatch(/[{}@|<]/)
    }
  })

  it('renders every text literally, with arguments in place of its placeholders', () => {
    const locale = createUiLocale({ catalogs: uiCatalogs, rootElement: () => null })
    locale.setUiLocale(lang)
    for (const key of ALL_KEYS) {
      const args = Object.fromEntries(placeholdersOf(texts[key]).map((name) => [name, `<${name}>`]))
      const expected = texts[key].replace(/\{([A-Za-z]+)\}/g, (_, name: string) => `<${name}>`)
      expect(locale.translate(key, args), key).toBe(expected)
    }
  })

  it('keeps the invariant entries, the language table and the splash entries', () => {
    for (const [key, text] of Object.entries(INVARIANT)) expect(texts[key], key).toBe(text)
    expect(texts['languages.system']).toBe(FOLLOW_SYSTEM[lang])
    for (const [key, text] of Object.entries(SPLASH[lang] ?? {})) expect(texts[key], key).toBe(text)
  })

  it('keeps the product name wherever English has it', () => {
    for (const key of ALL_KEYS) {
      if (english[key].includes('Loop Keep')) expect(texts[key], key).toContain('Loop Keep')
    }
  })
})

describe.each(TRANSLATED)('translation %s', (lang) => {
  const texts = flat(lang)

  it('leaves no text in English beyond its short allow-list', () => {
    const same = ALL_KEYS.filter((key) => !(key in INVARIANT) && texts[key] === english[key]).map(
      (key) => texts[key],
    )
    expect([...new Set(same)].sort()).toEqual([...SAME_AS_ENGLISH[lang]].sort())
  })

  it('keeps the search syntax in the search placeholder', () => {
    const placeholder = texts['toolbar.searchPlaceholder']
    expect(placeholder).toContain('tag:')
    expect(placeholder.includes('folder:')).toBe(lang !== 'de')
    // The example terms stand apart by the same double blanks.
    expect(placeholder.split('  ')).toHaveLength(3)
  })
})

describe('English texts', () => {
  it.each([
    ['toolbar.searchPlaceholder', 'Search…  tag:funny  folder:drive'],
    ['common.loading', 'Loading…'],
    ['library.grid.loadingTitle', 'Loading GIFs...'],
    ['duplicates.selectedSummary', '{count} selected · {size}'],
    ['duplicates.deletePartial', 'Deleted {deleted} files; {failed} could not be moved to Trash.'],
    ['settings.close', 'Close settings'],
    ['guidedTour.close', 'CLOSE'],
    ['languages.nb', 'Norsk bokmal'],
  ])('%s reads %j', (key, text) => {
    expect(english[key]).toBe(text)
  })
})

describe('setUiLocale', () => {
  function fixture(browser: string | undefined, catalogs: Record<string, Catalog> = uiCatalogs) {
    const root = { lang: 'en' }
    const locale = createUiLocale({ catalogs, browserLanguage: () => browser, rootElement: () => root })
    return { locale, root }
  }

  it.each([
    // setting, web view language, chosen language
    ['de-AT', 'en-US', 'de'],
    ['xx', 'sv-SE', 'en'],
    [null, 'sv-SE', 'sv'],
    [undefined, 'sv-SE', 'sv'],
    ['system', 'sv-SE', 'sv'],
    ['', 'sv-SE', 'sv'],
    ['nb-NO', 'en-US', 'nb'],
    ['sv_SE', 'en-US', 'sv'],
    ['  FR ', 'en-US', 'fr'],
    ['no', 'sv-SE', 'en'],
    ['pt-BR', 'sv-SE', 'en'],
    [null, 'de-AT', 'de'],
    ['system', 'ja', 'en'],
    [null, undefined, 'en'],
    ['fi', 'de-DE', 'fi'],
    ['System', 'fi-FI', 'fi'],
    [42 as unknown as string, 'nb-NO', 'nb'],
  ] as const)('setting %j with web view %j selects %s', (setting, browser, code) => {
    const { locale, root } = fixture(browser)
    expect(locale.setUiLocale(setting)).toBe(code)
    expect(locale.i18n.global.locale.value).toBe(code)
    expect(root.lang).toBe(code)
    expect(locale.translate('common.close')).toBe(flat(code)['common.close'])
  })

  it('registers a catalog once, on first use', () => {
    const { locale } = fixture('en-US')
    expect(locale.registeredLocales()).toEqual(['en'])
    expect(Object.keys(locale.i18n.global.messages.value)).toEqual(['en'])
    const register = vi.spyOn(locale.i18n.global, 'setLocaleMessage')
    locale.setUiLocale('fi')
    locale.setUiLocale('fi')
    locale.setUiLocale('en')
    expect(register).toHaveBeenCalledTimes(1)
    expect(locale.registeredLocales()).toEqual(['en', 'fi'])
  })

  it('fails for a supported language without a compiled catalog', () => {
    const { locale, root } = fixture('en-US', { en: uiCatalogs.en })
    expect(() => locale.setUiLocale('fi')).toThrow(new Error('Missing locale messages for "fi"'))
    expect(locale.i18n.global.locale.value).toBe('en')
    expect(root.lang).toBe('en')
  })

  it('marks the document root by default', () => {
    const locale = createUiLocale({ catalogs: uiCatalogs, browserLanguage: () => 'da-DK' })
    expect(locale.setUiLocale(null)).toBe('da')
    expect(document.documentElement.lang).toBe('da')
    locale.setUiLocale('en')
    expect(document.documentElement.lang).toBe('en')
  })
})

describe('lookup', () => {
  const partialSwedish: Catalog = { common: { close: 'Stäng' } }
  const locale = createUiLocale({
    catalogs: { en: uiCatalogs.en, sv: partialSwedish },
    rootElement: () => null,
  })

  it.each([
    ['sv', 'common.close', {}, 'Stäng'],
    ['sv', 'common.cancel', {}, 'Cancel'],
    ['sv', 'no.such.key', {}, 'no.such.key'],
    ['en', 'duplicates.groupLabel', { number: 2 }, 'Group 2'],
    ['en', 'duplicates.groupLabel', {}, 'Group '],
    ['en', 'duplicates.selectedSummary', { size: '3 MB' }, ' selected · 3 MB'],
    ['en', 'dialogs.addFolder.selectFailed', { error: 'Permission denied' }, 'Failed to select folder: Permission denied'],
  ] as const)('in %s, %s with %j gives %j', (lang, key, args, text) => {
    locale.setUiLocale(lang)
    expect(locale.translate(key, { ...args })).toBe(text)
  })

  it('redraws components in a new language without a reload', async () => {
    const own = createUiLocale({ catalogs: uiCatalogs, rootElement: () => null })
    const Probe = defineComponent({
      setup() {
        const { t } = useI18n()
        return { t }
      },
      render() {
        return h('p', [this.t('common.cancel'), '|', this.$t('duplicates.groupLabel', { number: 3 })])
      },
    })
    const wrapper = mount(Probe, { global: { plugins: [own.i18n] } })
    expect(wrapper.text()).toBe('Cancel|Group 3')
    own.setUiLocale('de')
    await nextTick()
    expect(wrapper.text()).toBe('Abbrechen|Gruppe 3')
    expect(own.translate('common.cancel')).toBe('Abbrechen')
    wrapper.unmount()
  })
})

describe('catalog paths', () => {
  it.each([
    ['./locales/en.json', 'en'],
    ['/src/renderer/src/i18n/locales/nb.json', 'nb'],
    ['./locales/pt-BR.json', 'pt-BR'],
  ])('%s names %s', (path, code) => {
    expect(localeCodeFromPath(path)).toBe(code)
  })

  it.each(['en.json', './locales/en.yaml', './locales/.json', './locales/en.json/'])('%s stops the load', (path) => {
    expect(() => localeCodeFromPath(path)).toThrow(new Error(`Could not infer locale code from path: ${path}`))
    expect(() => catalogsFromModules({ [path]: {} })).toThrow('Could not infer locale code from path: ')
  })
})

describe('availableUiLanguages', () => {
  afterEach(() => {
    vi.restoreAllMocks()
  })

  it('lists English first, then the codes in locale order, each by its own name', () => {
    expect(availableUiLanguages).toEqual([
      { code: 'en', label: 'English' },
      { code: 'da', label: 'Dansk' },
      { code: 'de', label: 'Deutsch' },
      { code: 'es', label: 'Español' },
      { code: 'fi', label: 'Suomi' },
      { code: 'fr', label: 'Français' },
      { code: 'nb', label: 'Norsk bokmål' },
      { code: 'sv', label: 'Svenska' },
    ])
  })

  it.each([
    ['qq', 'qq'],
    ['not a tag', 'not a tag'],
  ])('falls back to the code %j when no name is known', (code, label) => {
    expect(languageSelfName(code)).toBe(label)
  })

  it('falls back to the code when the web view has no language names', () => {
    vi.spyOn(Intl, 'DisplayNames').mockImplementation(function () {
      throw new TypeError('unsupported')
    })
    expect(languageSelfName('de')).toBe('de')
  })
})

describe('catalog keys used by the front end', () => {
  const rendererRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
  const namespaces = EXPECTED_KEY_GROUPS.map(([ns]) => ns.split('.')[0])
  const keyShape = new RegExp(`^(?:${[...new Set(namespaces)].join('|')})\\.`)
  const known = new Set(ALL_KEYS)

  function sources(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
      const path = join(dir, name)
      if (name === 'node_modules' || name.startsWith('.')) return []
      if (statSync(path).isDirectory()) return sources(path)
      return /\.(ts|js|vue|html)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : []
    })
  }

  // Calls of the text set (t, $t, i18n.global.t, translate) and the splash page's markers.
  const usage = [
    /(?:\$t|\bt|\btranslate)\(\s*(['"`])([^'"`$]+)\1/g,
    /\bdata-i18n(?:-alt|-aria)?\s*=\s*(["'])([^"']+)\1/g,
  ]

  it('finds every used key in the catalogs', () => {
    const missing: string[] = []
    for (const file of sources(rendererRoot)) {
      const text = readFileSync(file, 'utf8')
      for (const pattern of usage) {
        for (const match of text.matchAll(pattern)) {
          const key = match[2]
          if (keyShape.test(key) && !known.has(key)) missing.push(`${relative(rendererRoot, file)}: ${key}`)
        }
      }
    }
    expect(missing).toEqual([])
  })
})
