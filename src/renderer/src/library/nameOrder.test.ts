import { describe, expect, it } from 'vitest'
import { nameOrder } from './nameOrder'

// What the order must be: the collator's, ties in position order.
const plainSort = (names: string[], collator: Intl.Collator) =>
  Array.from(names.keys()).sort((a, b) => collator.compare(names[a], names[b]) || a - b)

const ascii = [
  'clip9.gif', 'Zebra.gif', 'clip10.gif', 'apple.gif', 'banana.gif', 'Apple.gif', 'APPLE.gif', 'apple.gif',
  'a b.gif', 'a_b.gif', 'a-b.gif', 'a.b.gif', 'a~b.gif', 'a$b.gif', 'a[b].gif', 'ab.gif', 'aB.gif', 'Ab.gif', 'a.gif', 'a',
  'chata.gif', 'cihla.gif', 'hrad.gif', 'aar.gif', 'zoo.gif', 'Aa.gif', 'vw.gif', 'wv.gif', '', ' ', '!', '~~', '10', '9', '0x',
  'co-op.gif', 'coop.gif', 'co op.gif', "it's.gif", 'its.gif', 'ITS.gif',
]
const mixed = [
  ...ascii, 'ápple.gif', 'Ápple.gif', 'äpple.gif', 'ærø.gif', 'ß.gif', 'ss.gif', 'ﬁle.gif', 'file.gif', 'İstanbul.gif', 'istanbul.gif',
  '😀 smile.gif', '😀.gif', 'smile 😀.gif', 'Ωmega.gif', 'ωmega.gif', '日本.gif', 'にほん.gif', 'e\u0301.gif', 'é.gif', 'tab\there.gif', 'nul\u0000.gif',
]
// Many names of few shapes: long runs of equal prefixes and of equal names.
const many = Array.from({ length: 3000 }, (_, i) => `${['cat', 'Cat', 'dog', 'a-b', 'a_b'][i % 5]}-${(i * 7919) % 97}.${i % 3 ? 'gif' : 'webp'}`)

describe('the order by name', () => {
  it.each([
    ['en-US', ascii], ['en-US', mixed], ['en-US', many],
    ['en-US-u-va-posix', ascii], ['en-US-u-va-posix', mixed], ['en-US-u-va-posix', many],
    // Locales that join letters ("ch", "aa") or put capitals first: the pair test sees it and the plain sort answers.
    ['cs', ascii], ['cs', mixed], ['da', ascii], ['da', mixed], ['sv', mixed], ['de', mixed], ['ja', mixed], ['tr', mixed],
    ['en-US', []], ['en-US', ['only.gif']],
  ])('under %s is the collator\'s, ties in library order (%#)', (locale, names) => {
    const collator = new Intl.Collator(locale)
    expect(Array.from(nameOrder(names, collator))).toEqual(plainSort(names, collator))
  })
})
