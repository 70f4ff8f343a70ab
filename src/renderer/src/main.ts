// Main window start-up: load the library (at most 10 s), then hand over
// from the splash window. The library view mounts here as it arrives.
import './styles/shared.css'
import './styles/main.css'
import { invoke, isNativeShell } from './lib/bridge'
import { withTimeout } from './lib/timeout'
import { holdCloseForSave } from './startup/close'
import { handOverSplash } from './startup/handover'

async function loadSnapshot(): Promise<unknown> {
  try {
    return await invoke('load_snapshot')
  } catch (error) {
    // A failed load leaves an empty library; start-up goes on.
    console.error('Failed to load snapshot:', error)
    return null
  }
}

async function initializeApp(): Promise<void> {
  console.log('[Startup] Initializing Loop Keep renderer...')
  await withTimeout(loadSnapshot(), 10000, 'loadSnapshot')
  // Only once started: a page that failed to start closes without a save.
  // The page keeps no library edits of its own yet (every command saves its
  // own changes), so the held close has nothing more to write.
  if (isNativeShell()) await holdCloseForSave({ save: async () => {} })
}

function showFailure(): void {
  const app = document.getElementById('app')
  if (!app) return
  app.innerHTML = ''
  const box = document.createElement('div')
  box.style.cssText =
    'font-family: var(--font-ui); background: var(--color-bg-surface); color: var(--color-text-primary); padding: var(--space-md)'
  const line = document.createElement('div')
  line.textContent = 'Failed to start Loop Keep.'
  const hint = document.createElement('div')
  hint.style.cssText = 'opacity: 0.8; font-size: var(--text-xs)'
  hint.textContent = 'Check DevTools console for details.'
  box.append(line, hint)
  app.append(box)
}

async function start(): Promise<void> {
  try {
    await initializeApp()
  } catch (error) {
    console.error('Failed to initialize app:', error)
    showFailure()
  }
  if (isNativeShell()) await handOverSplash()
}

void start()
