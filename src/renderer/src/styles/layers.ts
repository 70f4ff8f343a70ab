// Stacking order of the main window (same values as layers.css), for
// components that set z-index from script.
export const LAYERS = {
  emojiPickerHeading: 1,
  stickyHeader: 3,
  collapseToggle: 5,
  listRowAction: 6,
  resizeHandle: 10,
  listHeaderRow: 10,
  listRowCheck: 20,
  duplicatesPopover: 20,
  listHeaderCell: 25,
  dialog: 1000,
  emojiPickerMenu: 1000,
  listRowActionBar: 2000,
  listPreviewPopover: 2500,
  guidedTour: 2500,
  notificationLayer: 9998,
  menuBackdrop: 9999,
  feedbackOverlay: 9999,
  statusBar: 9999,
  notification: 9999,
  settingsOverlay: 10020,
  duplicatesDialog: 10031,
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
