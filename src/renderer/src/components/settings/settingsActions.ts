// The settings' actions and their outcomes: the update check and install,
// the reindex, and the library's export and import. Each flow keeps its own
// busy state, always cleared at its end, and reports to the settings' own
// notification area.
import { createLibraryTransferActions } from './libraryTransferActions'
import { createReindexActions } from './reindexActions'
import { type SettingsActionDeps, settingsFlow } from './settingsFlow'
import { createUpdateActions } from './updateActions'

export { LINGER_MS } from './reindexActions'
export type { SettingsActionDeps, SettingsActionStore } from './settingsFlow'

/**
 * The settings' actions: the Updates card's, the reindex's and the
 * library's export and import, each flow in a file of its own.
 */
export function createSettingsActions(deps: SettingsActionDeps) {
  const flow = settingsFlow(deps)
  const reindex = createReindexActions(flow)
  return {
    ...createUpdateActions(flow),
    ...reindex,
    ...createLibraryTransferActions(flow),
    dispose: reindex.dispose,
  }
}

export type SettingsActions = ReturnType<typeof createSettingsActions>
