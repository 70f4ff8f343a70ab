// A session bus of the test's own, with a monitor that notes every call to
// the desktop's file manager (org.freedesktop.FileManager1): what the program
// asks it to show, whether or not a file manager answers.
//
//   const bus = await privateSessionBus()
//   startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } })
//   await app.waitFor(() => bus.fileManagerCalls().length > 0)
//   await bus.stop()
import { spawn } from 'node:child_process'

/** Resolves with the first line `child` writes to its output. */
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let text = ''
    const onData = (chunk) => {
      text += chunk
      const end = text.indexOf('\n')
      if (end < 0) return
      child.stdout.off('data', onData)
      resolve(text.slice(0, end).trim())
    }
    child.stdout.on('data', onData)
    child.once('exit', (code) => reject(new Error(`${what} exited (${code}) before it was ready`)))
  })
}

/**
 * The monitor's record as calls: each method call to the file manager with
 * its member name and the texts of its arguments, in the order they came.
 */
export function parseMonitor(text) {
  const calls = []
  let current = null
  for (const line of text.split('\n')) {
    const head = /^method call .*interface=org\.freedesktop\.FileManager1; member=(\w+)/.exec(line)
    if (head) {
      current = { member: head[1], strings: [] }
      calls.push(current)
      continue
    }
    if (/^\S/.test(line)) current = null
    const string = current && /^\s+string "(.*)"$/.exec(line)
    if (string) current.strings.push(string[1])
  }
  return calls
}

export async function privateSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const address = await firstLine(daemon, 'dbus-daemon')
  const monitor = spawn('dbus-monitor', ['--address', address, "interface='org.freedesktop.FileManager1'"], {
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  let record = ''
  monitor.stdout.setEncoding('utf8')
  // Becoming a monitor, it gives up the name the bus gave it: from then on it sees every call.
  const watching = new Promise((resolve, reject) => {
    monitor.stdout.on('data', (chunk) => {
      record += chunk
      if (record.includes('member=NameLost')) resolve()
    })
    monitor.once('exit', (code) => reject(new Error(`dbus-monitor exited (${code}) before it watched`)))
  })
  await watching
  const stopped = (child) => new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)))
  return {
    address,
    /** The calls the file manager was sent so far: { member, strings }. */
    fileManagerCalls: () => parseMonitor(record),
    async stop() {
      monitor.kill('SIGTERM')
      daemon.kill('SIGTERM')
      await Promise.all([stopped(monitor), stopped(daemon)])
    },
  }
}
