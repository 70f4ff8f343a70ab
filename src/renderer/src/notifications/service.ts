// Notifications: outcomes of the user's actions as short messages on top of
// the window. One service per notification area; the root one is the
// "notifications" store, which stores (not only components) can reach.
import { defineStore } from 'pinia'
import { inject, type InjectionKey, shallowReactive } from 'vue'

export type NotificationType = 'success' | 'error' | 'warning' | 'info'
export type NotificationPosition = 'top-right' | 'top-left' | 'bottom-right' | 'bottom-left' | 'top-center'

export interface NotificationInput {
  type: NotificationType
  title: string
  message?: string
  /** Milliseconds; 0 or less stays until closed (or removed by its owner). */
  duration: number
  dismissible?: boolean
  position?: NotificationPosition
}

export interface AppNotification extends Required<Omit<NotificationInput, 'message'>> {
  id: number
  message?: string
}

export interface NotificationService {
  readonly notifications: readonly AppNotification[]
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

  function remove(id: number): void {
    const timer = timers.get(id)
    if (timer !== undefined) clearTimeout(timer)
    timers.delete(id)
    const i = notifications.findIndex((n) => n.id === id)
    if (i >= 0) notifications.splice(i, 1)
  }

  function add(input: NotificationInput): number {
    const id = nextId++
    notifications.push({
      id,
      type: input.type,
      title: input.title,
      message: input.message,
      duration: input.duration,
      dismissible: input.dismissible ?? true,
      position: input.position ?? 'top-right',
    })
    if (input.duration > 0) timers.set(id, setTimeout(() => remove(id), input.duration + REMOVE_GRACE_MS))
    return id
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
