// The update commands in the real program. The updater has no network
// access yet, so both commands must say so instead of answering null.
//
//   xvfb-run -a node --test tests/e2e/updates.e2e.mjs   (scripts/e2e does this)
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { freshProfile, removeProfile, startApp } from './lib/app.mjs'

describe('updates', { concurrency: false }, () => {
  it('check_for_updates and install_update compose the address and report the missing network', async () => {
    const profile = freshProfile()
    const app = await startApp({
      profile,
      env: { LOOPKEEP_UPDATE_ENDPOINT: 'https://127.0.0.1:9/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}' },
    })
    try {
      await app.window('main')
      const offline =
        'error sending request for url (https://127.0.0.1:9/linux/x86_64/1.26.22?k=unknown): ' +
        'this build has no network access for the updater'
      assert.deepEqual(await app.invoke('check_for_updates'), {
        ok: false,
        error: `Failed to check for updates: ${offline}`,
      })
      assert.deepEqual(await app.invoke('install_update'), {
        ok: false,
        error: `Failed to check for updates: ${offline}`,
      })
    } finally {
      await app.stop()
      removeProfile(profile)
    }
  })
})
