// Opening a web address from the main window. Inside the program it goes
// through the shell's checked opener only: a failure is logged, never
// retried with window.open, which would load the address in an app window
// past the shell's address rule. Outside the program (a plain browser)
// a new browser tab is the only way.
import { isNativeShell, openUrl } from '@/api'

export interface OpenExternalDeps {
  native: () => boolean
  openUrl: (address: string) => Promise<void>
  windowOpen: (address: string) => void
  log: (text: string, error: unknown) => void
}

const defaults: OpenExternalDeps = {
  native: isNativeShell,
  openUrl,
  windowOpen: (address) => void window.open(address, '_blank', 'noopener'),
  log: (text, error) => console.error(text, error),
}

/** Opens the address; `failureText` starts the console line of a failure. */
export async function openExternal(address: string, failureText: string, deps: Partial<OpenExternalDeps> = {}): Promise<void> {
  const d = { ...defaults, ...deps }
  if (!d.native()) {
    try {
      d.windowOpen(address)
    } catch (error) {
      d.log(failureText, error)
    }
    return
  }
  try {
    await d.openUrl(address)
  } catch (error) {
    d.log(failureText, error)
  }
}
