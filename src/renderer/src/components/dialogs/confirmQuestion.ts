// One general confirmation dialog asked as a promise: `ask` shows the
// question and resolves with true (confirmed) or false (cancelled). Bind the
// state to a `ConfirmDialog` and its events to `confirm` and `cancel`.
//
// There is one dialog and so one open question: asking again while a
// question is open answers the open one "cancelled" first, so no caller's
// promise is left waiting forever.
import { reactive, readonly } from 'vue'

export interface ConfirmQuestion {
  title: string
  message: string
  confirmLabel: string
  cancelLabel?: string
  danger?: boolean
}

export interface ConfirmQuestionState {
  show: boolean
  title: string
  message: string
  confirmLabel: string
  cancelLabel: string | undefined
  danger: boolean
}

export function createConfirmQuestion() {
  const state = reactive<ConfirmQuestionState>({
    show: false,
    title: '',
    message: '',
    confirmLabel: '',
    cancelLabel: undefined,
    danger: false,
  })
  let resolveOpen: ((answer: boolean) => void) | null = null

  function settle(answer: boolean): void {
    const resolve = resolveOpen
    resolveOpen = null
    state.show = false
    resolve?.(answer)
  }

  function ask(question: ConfirmQuestion): Promise<boolean> {
    settle(false)
    Object.assign(state, {
      title: question.title,
      message: question.message,
      confirmLabel: question.confirmLabel,
      cancelLabel: question.cancelLabel,
      danger: question.danger ?? false,
    })
    state.show = true
    return new Promise<boolean>((resolve) => {
      resolveOpen = resolve
    })
  }

  return {
    /** The props of the `ConfirmDialog`. */
    state: readonly(state),
    ask,
    confirm: () => settle(true),
    cancel: () => settle(false),
  }
}

export type ConfirmQuestionHandle = ReturnType<typeof createConfirmQuestion>
