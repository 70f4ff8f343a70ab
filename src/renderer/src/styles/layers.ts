// Stacking order of the main window, for components that set z-index from
// script (`:style="{ zIndex: LAYERS.dialog }"`). The numbers are written once,
// in layers.css; each entry is the custom property of its place on the scale.
export const LAYERS = {
  emojiPickerHeading: 'var(--z-emoji-picker-heading)',
  stickyHeader: 'var(--z-sticky-header)',
  collapseToggle: 'var(--z-collapse-toggle)',
  listRowAction: 'var(--z-list-row-action)',
  resizeHandle: 'var(--z-resize-handle)',
  listHeaderRow: 'var(--z-list-header-row)',
  listRowCheck: 'var(--z-list-row-check)',
  duplicatesPopover: 'var(--z-duplicates-popover)',
  listHeaderCell: 'var(--z-list-header-cell)',
  dialog: 'var(--z-dialog)',
  emojiPickerMenu: 'var(--z-dialog)',
  listRowActionBar: 'var(--z-list-row-action-bar)',
  listPreviewPopover: 'var(--z-popover)',
  guidedTour: 'var(--z-popover)',
  notificationLayer: 'var(--z-notification-layer)',
  contentNotices: 'var(--z-content-notices)',
  menuBackdrop: 'var(--z-menu-backdrop)',
  feedbackOverlay: 'var(--z-feedback-overlay)',
  statusBar: 'var(--z-status-bar)',
  notification: 'var(--z-notification)',
  settingsOverlay: 'var(--z-settings-overlay)',
  duplicatesDialog: 'var(--z-duplicates-dialog)',
} as const

export type LayerName = keyof typeof LAYERS

// Window widths (CSS pixels) at which the layout changes; each value is the
// largest width that still gets the narrow layout.
export const BREAKPOINTS = {
  /** Collapse buttons always shown; wider, the toolbar hides its sidebar button while the sidebar shows. */
  panelToggles: 1200,
  /** The grid's bulk-action bar closes up. */
  bulkBarCompact: 1080,
  /** GIPHY results: 3 columns of at least 180 px (wider: 4 of at least 220 px). */
  giphyThreeColumns: 1000,
  /** No file-type menu in the toolbar; inspector held at --details-width. */
  toolbarCompact: 900,
  /** Duplicates view: no summary, narrow rules column, footer numbers only. */
  duplicatesCompact: 820,
  /** GIPHY results: 2 columns of at least 160 px. */
  giphyTwoColumns: 760,
  /** Duplicates view: rules above results in one column. */
  duplicatesStacked: 680,
  /** Notifications span the window less 16 px each side. */
  notificationsFullWidth: 600,
} as const

/** Media query text for "window width up to `px`". */
export function upTo(px: number): string {
  return `(max-width: ${px}px)`
}
