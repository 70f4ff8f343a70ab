// The feedback form's rules, apart from its look: when it may be sent and
// what is sent.
import type { FeedbackMessageType, SubmitFeedbackRequest } from '@/api'

export const FEEDBACK_TYPES: readonly FeedbackMessageType[] = ['Bug Report', 'Feature Request', 'Support']

/** Each type's words on the form; the request carries the type itself. */
export const FEEDBACK_TYPE_KEYS: Readonly<Record<FeedbackMessageType, string>> = {
  'Bug Report': 'dialogs.feedback.typeBug',
  'Feature Request': 'dialogs.feedback.typeFeature',
  Support: 'dialogs.feedback.typeSupport',
}

export interface FeedbackForm {
  wayOfContact: string
  messageType: FeedbackMessageType
  includeSystemInfo: boolean
  message: string
}

export function emptyFeedbackForm(): FeedbackForm {
  return { wayOfContact: '', messageType: 'Bug Report', includeSystemInfo: false, message: '' }
}

/** Both texts hold more than blanks. */
export function isFeedbackComplete(form: FeedbackForm): boolean {
  return form.wayOfContact.trim() !== '' && form.message.trim() !== ''
}

/** The request as sent: texts trimmed, system information only ever for a bug report. */
export function feedbackRequest(form: FeedbackForm): SubmitFeedbackRequest {
  return {
    way_of_contact: form.wayOfContact.trim(),
    message_type: form.messageType,
    message: form.message.trim(),
    include_system_info: form.messageType === 'Bug Report' && form.includeSystemInfo,
  }
}
