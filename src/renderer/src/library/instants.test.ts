import { describe, expect, it } from 'vitest'
import { instantOf } from './instants'

describe('the date an item was added', () => {
  it('parses RFC 3339 instants to the nanosecond, offsets included', () => {
    expect(instantOf('2024-05-01T12:00:00+02:00')).toEqual([Date.UTC(2024, 4, 1, 10), 0])
    expect(instantOf('2024-05-01T10:00:00.123456789Z')).toEqual([Date.UTC(2024, 4, 1, 10, 0, 0, 123), 456789])
  })

  it.each([
    ['2024-05-01t10:00:00z', [Date.UTC(2024, 4, 1, 10), 0]],
    ['2024-05-01 10:00:00.5Z', [Date.UTC(2024, 4, 1, 10, 0, 0, 500), 0]],
    ['2024-05-01T10:00:00.123456Z', [Date.UTC(2024, 4, 1, 10, 0, 0, 123), 456000]],
    ['2024-05-01T10:00:00.1234567891Z', [Date.UTC(2024, 4, 1, 10, 0, 0, 123), 456789]],
    ['2024-05-01T10:00:00-05:30', [Date.UTC(2024, 4, 1, 15, 30), 0]],
    ['2024-05-01T10:00:00.000001+00:00', [Date.UTC(2024, 4, 1, 10), 1000]],
    ['2024-05-01T10:00:00', [Date.parse('2024-05-01T10:00:00'), 0]],
    ['2024-05-01T10:00:00.Z', [Date.parse('2024-05-01T10:00:00.Z') || Number.NEGATIVE_INFINITY, 0]],
    ['2024-05-01T10:00:00Z ', [Date.parse('2024-05-01T10:00:00Z ') || Number.NEGATIVE_INFINITY, 0]],
    ['2024-5-01T10:00:00Z', [Date.parse('2024-5-01T10:00:00Z') || Number.NEGATIVE_INFINITY, 0]],
    ['not a date', [Number.NEGATIVE_INFINITY, 0]],
  ])('reads %j as the RFC 3339 form it is, or as Date.parse does', (text, expected) => {
    expect(instantOf(text)).toEqual(expected)
  })
})
