import { describe, expect, it } from 'vitest'
import { addTag, quickAddTags, removeTag, shownTags, tagsAfterEdit, tagsAfterHideToggle } from './tagRules'

describe('hide and show', () => {
  it.each([
    // Hiding appends "hidden" and keeps every tag.
    [['cats', 'favorite'], ['cats', 'favorite', 'hidden']],
    [[], ['hidden']],
    [['giphy', 'funny'], ['giphy', 'funny', 'hidden']],
    // Showing removes "hidden" only; the user and special tags stay.
    [['cats', 'hidden', 'favorite'], ['cats', 'favorite']],
    [['hidden'], []],
    // Only the exact text hides an item, so a look-alike is a tag like any other.
    [['Hidden'], ['Hidden', 'hidden']],
  ])('%j gives %j', (tags, next) => {
    expect(tagsAfterHideToggle(tags)).toEqual(next)
  })

  it('hiding and showing again gives back the list it started from', () => {
    const tags = ['cats', 'funny', 'favorite', 'downloaded']
    expect(tagsAfterHideToggle(tagsAfterHideToggle(tags))).toEqual(tags)
  })
})

describe('tag editor rules', () => {
  it('the edited user tags are followed by the item’s special tags, without repeats', () => {
    expect(tagsAfterEdit(['cats', 'favorite', 'giphy'], ['cats', 'dogs'])).toEqual(['cats', 'dogs', 'favorite', 'giphy'])
    expect(tagsAfterEdit(['hidden', 'cats'], [])).toEqual(['hidden'])
    expect(tagsAfterEdit(['favorite'], ['dogs', 'dogs'])).toEqual(['dogs', 'favorite'])
  })

  it.each([
    ['Dogs', ['cats'], { kind: 'add', tags: ['cats', 'dogs'] }],
    ['  New Tag  ', [], { kind: 'add', tags: ['new tag'] }],
    // A tag already listed, in any case and with blanks, only clears the field.
    ['Cats ', ['cats'], { kind: 'clear' }],
    ['cats', ['Cats'], { kind: 'clear' }],
    // Special tags are never added here.
    ['Favorite', [], { kind: 'clear' }],
    [' hidden', [], { kind: 'clear' }],
    ['', ['cats'], { kind: 'none' }],
    ['   ', ['cats'], { kind: 'none' }],
  ])('adding %j to %j', (typed, listed, outcome) => {
    expect(addTag(listed, typed)).toEqual(outcome)
  })

  it('removing gives the list less that tag, and never removes a special tag', () => {
    expect(removeTag(['cats', 'dogs'], 'cats')).toEqual(['dogs'])
    expect(removeTag(['cats'], 'favorite')).toBeNull()
  })

  it('quick add offers at most five library tags in their order, not listed and not special', () => {
    const all = ['a', 'b', 'cats', 'c', 'favorite', 'd', 'e', 'f']
    expect(quickAddTags(all, ['cats'])).toEqual(['a', 'b', 'c', 'd', 'e'])
    expect(quickAddTags(all, ['a', 'b', 'c', 'd', 'e', 'f', 'cats'])).toEqual([])
    expect(quickAddTags(['Cats', 'dogs'], ['cats'])).toEqual(['dogs'])
  })

  it.each([
    [10, false, 10, 0],
    [11, false, 10, 1],
    [12, false, 10, 2],
    [12, true, 12, 0],
    [3, true, 3, 0],
  ])('%d tags (expanded %s) list %d and leave out %d', (count, expanded, shown, left) => {
    const tags = Array.from({ length: count }, (_, i) => `t${i}`)
    const result = shownTags(tags, expanded)
    expect(result.shown).toHaveLength(shown)
    expect(result.shown).toEqual(tags.slice(0, shown))
    expect(result.hiddenCount).toBe(left)
  })
})
