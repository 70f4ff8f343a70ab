import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { TOUR_DISMISSED_KEY, tourSteps, stepCounter, useGuidedTour } from './useGuidedTour'

function setup(options: { folders?: number | null; stored?: string; missing?: string[]; duplicates?: boolean; giphy?: boolean } = {}) {
  const folders = ref<number | null>(options.folders === undefined ? 0 : options.folders)
  const store = new Map<string, string>(options.stored ? [[TOUR_DISMISSED_KEY, options.stored]] : [])
  const frames: (() => void)[] = []
  const missing = new Set(options.missing ?? [])
  const focused: string[] = []
  const tour = useGuidedTour({
    folderCount: () => folders.value,
    flags: () => ({ duplicates: options.duplicates ?? true, giphy: options.giphy ?? true }),
    storage: () => ({
      getItem: (k) => store.get(k) ?? null,
      setItem: (k, v) => void store.set(k, v),
      removeItem: (k) => void store.delete(k),
    }),
    present: (selector) => ![...missing].some((m) => selector.includes(m)),
    nextFrame: (fn) => void frames.push(fn),
    focusSearchInput: () => void focused.push('search'),
  })
  const flush = async () => {
    await nextTick()
    while (frames.length) frames.shift()!()
    await nextTick()
  }
  const step = () => (tour.shown.value ? tour.current.value?.id : null)
  return { tour, folders, store, flush, step, focused }
}

describe('guided tour', () => {
  it('opens at add-folder for a library without folders and moves past it once a folder is there', async () => {
    const t = setup()
    t.tour.mount()
    await t.flush()
    expect(t.step()).toBe('add-folder')
    t.folders.value = 1
    await t.flush()
    expect(t.step()).toBe('file-type-filter')
  })

  it('choosing the folder picker on the first step advances first', async () => {
    const t = setup()
    t.tour.mount()
    await t.flush()
    t.tour.beforeFolderPicker()
    expect(t.step()).toBe('file-type-filter')
  })

  it('stays closed once dismissed, and for a library with folders', async () => {
    for (const options of [{ stored: 'true' }, { folders: 2 }, { folders: null }]) {
      const t = setup(options)
      t.tour.mount()
      await t.flush()
      expect(t.step()).toBeNull()
    }
  })

  it('has five steps without duplicate management and skips steps whose control is missing', async () => {
    const t = setup({ duplicates: false, missing: ['file-type-filter'] })
    t.tour.mount()
    await t.flush()
    expect(t.tour.steps.value.map((s) => s.id)).toEqual(['add-folder', 'file-type-filter', 'search', 'giphy-search', 'menu'])
    expect(t.tour.counter.value).toEqual({ number: 1, count: 4 })
    t.tour.next()
    expect(t.step()).toBe('search')
    expect(t.tour.counter.value).toEqual({ number: 2, count: 4 })
    t.tour.previous()
    expect(t.step()).toBe('add-folder')
  })

  it.each([
    // missing controls, index → the counter
    [[], 0, { number: 1, count: 6 }],
    [[], 5, { number: 6, count: 6 }],
    [['file-type-filter'], 2, { number: 2, count: 5 }],
    [['file-type-filter', 'giphy-search'], 5, { number: 4, count: 4 }],
    // A current step whose control went away since still counts as shown.
    [['search-input'], 2, { number: 3, count: 6 }],
  ])('the counter with %j missing at index %i is %j', (missing, index, expected) => {
    const steps = tourSteps({ duplicates: true, giphy: true })
    expect(stepCounter(steps, index, (s) => !missing.some((m) => s.target.includes(m)))).toEqual(expected)
  })

  it('next from search focuses the field; next on the last step and close finish and remember it', async () => {
    const t = setup({ giphy: false })
    t.tour.mount()
    await t.flush()
    t.tour.next()
    t.tour.next()
    expect(t.step()).toBe('search')
    t.tour.next()
    expect(t.focused).toEqual(['search'])
    expect(t.step()).toBe('manage-duplicates')
    t.tour.next()
    expect(t.step()).toBe('menu')
    t.tour.next()
    expect(t.step()).toBeNull()
    expect(t.store.get(TOUR_DISMISSED_KEY)).toBe('true')
  })

  it('a restart forgets the dismissal and starts again at the first step, also with folders', async () => {
    const t = setup({ stored: 'true', folders: 3 })
    t.tour.mount()
    await t.flush()
    t.tour.restart()
    await t.flush()
    expect(t.step()).toBe('add-folder')
    expect(t.store.has(TOUR_DISMISSED_KEY)).toBe(false)
    t.tour.close()
    expect(t.step()).toBeNull()
    expect(t.store.get(TOUR_DISMISSED_KEY)).toBe('true')
  })
})
