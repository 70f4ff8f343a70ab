import { describe, expect, it } from 'vitest'
import { deferred, settle } from '@/testing/fakeBackend'
import { LibraryWriteQueue } from './writeQueue'

describe('LibraryWriteQueue', () => {
  it('runs one write at a time in order; saves asked for while one waits join it', async () => {
    const log: string[] = []
    const gates: Array<ReturnType<typeof deferred>> = []
    const queue = new LibraryWriteQueue(async () => {
      const gate = deferred()
      gates.push(gate)
      log.push('save start')
      await gate.promise
      log.push('save end')
    })
    const s1 = queue.save()
    const t = queue.run(async () => void log.push('task'))
    const s2 = queue.save()
    const s3 = queue.save()
    await settle()
    expect(log).toEqual(['save start'])
    gates[0].resolve(undefined)
    await settle()
    expect(log).toEqual(['save start', 'save end', 'task', 'save start'])
    gates[1].resolve(undefined)
    await Promise.all([s1, t, s2, s3])
    expect(gates).toHaveLength(2)
    expect(queue.busy).toBe(false)
  })

  it('passes each write’s outcome to its callers and goes on after a failure', async () => {
    let n = 0
    const queue = new LibraryWriteQueue(async () => {
      if (++n === 1) throw 'disk full'
    })
    const failed = queue.save()
    const value = queue.run(async () => 42)
    const later = queue.save()
    await expect(failed).rejects.toBe('disk full')
    await expect(value).resolves.toBe(42)
    await expect(later).resolves.toBeUndefined()
    const thrower = queue.run(() => {
      throw new Error('sync throw')
    })
    await expect(thrower).rejects.toThrow('sync throw')
    await expect(queue.drained()).resolves.toBeUndefined()
  })
})
