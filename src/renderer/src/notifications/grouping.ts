// Which notices an area shows when a new one comes: the rules alone, without
// timers or the page, so they can be tested as a table.
//
// - One action, one toast: the notices of one action carry the same `story`,
//   and each replaces the one before it (keeping its id, one step further),
//   so the action's toast goes through its steps instead of stacking them.
// - Room for a few: an area shows the newest `maxShown` of a position. A
//   timed notice pushed past them is dropped at once, since it would come
//   back when the newer ones go, after what it told is over; one that stays
//   until it is closed tells of a state that still holds, so it waits.

export type NotificationType = 'success' | 'error' | 'warning' | 'info'
export type NotificationPosition = 'top-right' | 'top-left' | 'bottom-right' | 'bottom-left' | 'top-center'

export interface AppNotification {
  id: number
  type: NotificationType
  title: string
  message?: string
  /** Milliseconds; 0 or less stays until closed (or removed by its owner). */
  duration: number
  dismissible: boolean
  position: NotificationPosition
  /** The action the notice tells about; none for a notice of its own. */
  story?: string
  /** Counts the story's notices shown in this toast, from 1. */
  step: number
}

/** More at once would cover the screen they report on. */
export const MAX_SHOWN = 3

const timed = (n: AppNotification) => n.duration > 0

/**
 * The area's notices once `incoming` (its id freshly given) has come, and
 * the ids that are gone: the replaced step of its story keeps its id, so
 * `list` holds the incoming notice under the id it shows with.
 */
export function admit(
  current: readonly AppNotification[],
  incoming: AppNotification,
  maxShown = MAX_SHOWN,
): { list: AppNotification[]; shown: AppNotification; dropped: number[] } {
  const before = incoming.story === undefined ? undefined : current.find((n) => n.story === incoming.story)
  const shown = before ? { ...incoming, id: before.id, step: before.step + 1 } : { ...incoming, step: 1 }
  // The newest lies last: a story's next step is news, so its toast comes to the top.
  const list = [...current.filter((n) => n !== before), shown]
  const here = list.filter((n) => n.position === shown.position)
  const pushedOut = here.slice(0, Math.max(0, here.length - maxShown)).filter(timed)
  const dropped = pushedOut.map((n) => n.id)
  return { list: list.filter((n) => !pushedOut.includes(n)), shown, dropped }
}

/** The notices a position shows, newest first. */
export function shownAt(list: readonly AppNotification[], position: NotificationPosition, maxShown = MAX_SHOWN): AppNotification[] {
  return list
    .filter((n) => n.position === position)
    .reverse()
    .slice(0, maxShown)
}
