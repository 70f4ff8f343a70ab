// The page's one road to the back end. Components and stores call commands
// with `call`, follow events with `listen`, and reach the shell's own
// operations (window, version, dialogs, addresses) through the re-exports
// below; nothing else touches the shell's global.
export { call, commands, setCommandTransport } from './commands'
export type { CommandArgs, CommandName, CommandReply, CommandTransport } from './commands'
export { events, listen, setEventTransport } from './events'
export type { EventName, EventPayload, EventTransport, Unlisten } from './events'
export * from './records'
export {
  errorText,
  failureText,
  getCurrentWindow,
  getVersion,
  isNativeShell,
  openDialog,
  openUrl,
  saveDialog,
  testFlags,
  withArgsText,
  withReplyReader,
} from './bridge'
export type { CurrentWindow, DialogFilter, OpenDialogOptions, ReplyPieces, SaveDialogOptions } from './bridge'
