import { describe, expect, it } from 'vitest'
import { clearMarks, mark } from './marks'

const marks = (prefix: string) => performance.getEntriesByType('mark').filter((e) => e.name.startsWith(prefix)).map((e) => e.name)

describe('marks', () => {
  it('keeps each name once, at its latest moment, and a group is cleared whole', () => {
    for (let i = 0; i < 50; i++) mark('view:date:order')
    mark('view:name:order')
    mark('load:call')
    expect(marks('lk:view:').sort()).toEqual(['lk:view:date:order', 'lk:view:name:order'])
    clearMarks('view:')
    expect(marks('lk:')).toEqual(['lk:load:call'])
    clearMarks('load:')
  })
})
