// Notifications: outcomes of the user's actions as short messages on top of
// the window. One service per notification area; the root one is the
// "notifications" store, which stores (not only components) can reach.
// The notices of one action share a toast (`story`, see grouping.ts).
import { defineStore } from 'pinia'
import { inject, type InjectionKey, shallowReactive } from 'vue'
import { type AppNotification, type NotificationPosition, type NotificationType, admit } from './grouping'

export type { AppNotification, NotificationPosition, NotificationType } from './grouping'

export interface NotificationInput {
  type: NotificationType
  title: string
  message?: string
  /** Milliseconds; 0 or less stays until closed (or removed by its owner). */
  duration: number
  dismissible?: boolean
  position?: NotificationPosition
  /**
   * The action this notice tells about, when it raises several: its notices
   * share one toast, each the action's next step.
   */
  story?: string
}

export interface NotificationService {
  readonly notifications: readonly AppNotification[]
  /** The id the notice shows under (a story's toast keeps the id it has). */
  add(input: NotificationInput): number
  remove(id: number): void
  clear(): void
  success(title: string, message?: string, duration?: number): number
  error(title: string, message?: string, duration?: number): number
  warning(title: string, message?: string, duration?: number): number
  info(title: string, message?: string, duration?: number): number
}

/** The grace after a notification's own time before its container drops it. */
export const REMOVE_GRACE_MS = 500

export function createNotificationService(): NotificationService {
  const notifications = shallowReactive<AppNotification[]>([])
  const timers = new Map<number, ReturnType<typeof setTimeout>>()
  let nextId = 1

  function stopTimer(id: number): void {
    const timer = timers.get(id)
    if (timer !== undefined) clearTimeout(timer)
    timers.delete(id)
  }

  function remove(id: number): void {
    stopTimer(id)
    const i = notifications.findIndex((n) => n.id === id)
    if (i >= 0) notifications.splice(i, 1)
  }

  function add(input: NotificationInput): number {
    const { list, shown, dropped } = admit(notifications, {
      id: nextId++,
      type: input.type,
      title: input.title,
      message: input.message,
      duration: input.duration,
      dismissible: input.dismissible ?? true,
      position: input.position ?? 'top-right',
      story: input.story,
      step: 1,
    })
    for (const id of dropped) stopTimer(id)
    stopTimer(shown.id)
    notifications.splice(0, notifications.length, ...list)
    if (shown.duration > 0) timers.set(shown.id, setTimeout(() => remove(shown.id), shown.duration + REMOVE_GRACE_MS))
    return shown.id
  }

  const shorthand =
    (type: NotificationType, fallback: number) =>
    (title: string, message?: string, duration = fallback) =>
      add({ type, title, message, duration })

  return {
    notifications,
    add,
    remove,
    clear() {
      for (const n of [...notifications]) remove(n.id)
    },
    success: shorthand('success', 3000),
    error: shorthand('error', 5000),
    warning: shorthand('warning', 4000),
    info: shorthand('info', 3000),
  }
}

/** The application's own notification area (the one the root container shows). */
export const useNotificationStore = defineStore('notifications', () => createNotificationService())

export const NOTIFICATIONS_KEY: InjectionKey<NotificationService> = Symbol('notifications')

/** The `add` of the nearest enclosing notification container. */
export function useNotifications(): { showNotification: (input: NotificationInput) => number | undefined } {
  const service = inject(NOTIFICATIONS_KEY, null)
  return {
    showNotification(input) {
      if (service) return service.add(input)
      console.warn('Notification service not available', input)
      return undefined
    },
  }
}
