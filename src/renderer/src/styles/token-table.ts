// The design tokens with the values the pages must resolve to, light and dark.
// Tests read the style sheets and the live web view against this table; the
// sheets themselves are written by hand in tokens.css.
//
// `kind` says which CSS property can carry the token so that a browser
// normalises the expected and the actual value the same way.
export type TokenKind = 'color' | 'shadow' | 'length' | 'duration' | 'easing' | 'font' | 'integer'

export interface TokenSpec {
  name: string
  light: string
  /** Dark value; absent when the dark mode keeps the light value. */
  dark?: string
  kind: TokenKind
  /** Set for tokens components use that the palette did not define. */
  mended?: true
}

const t = (name: string, light: string, dark: string | undefined, kind: TokenKind): TokenSpec =>
  dark === undefined ? { name, light, kind } : { name, light, dark, kind }

const colors: TokenSpec[] = [
  t('--color-bg-app', '#f4f6fa', '#0e1117', 'color'),
  t('--color-bg-surface', '#fff', '#161a23', 'color'),
  t('--color-bg-elevated', '#f0f3f9', '#1e2432', 'color'),
  t('--color-border-subtle', '#d8deea', '#2a3040', 'color'),
  t('--color-border-strong', '#c0c9db', '#3a4256', 'color'),
  t('--color-text-primary', '#111827', '#e6eaf2', 'color'),
  t('--color-text-secondary', '#374151', '#a6aec2', 'color'),
  t('--color-text-tertiary', '#6b7280', '#6e768b', 'color'),
  t('--color-text-disabled', '#9ca3af', '#4a5165', 'color'),
  t('--color-text-selected', '#0f172a', '#f3f6fc', 'color'),
  t('--color-accent', '#4f8cff', undefined, 'color'),
  t('--color-accent-hover', '#6ea2ff', undefined, 'color'),
  t('--color-accent-active', '#2f6eff', undefined, 'color'),
  t('--color-accent-bright', '#6ea2ff', undefined, 'color'),
  t('--color-accent-border', '#4f8cff40', '#4f8cff47', 'color'),
  t('--color-accent-soft', '#007aff1a', '#4f8cff29', 'color'),
  t('--color-on-accent', '#fff', undefined, 'color'),
  t('--color-bg-accent-muted', '#e5eeff', '#253655', 'color'),
  t('--color-bg-text-selection', '#dbe6fb', '#23375c', 'color'),
  t('--color-bg-hover-strong', '#eef3fb', '#202838', 'color'),
  t('--color-focus', '#4f8cff', undefined, 'color'),
  t('--color-danger', '#ff5c5c', undefined, 'color'),
  t('--color-danger-soft', '#ff5c5c1f', '#ff5c5c29', 'color'),
  t('--color-danger-strong', '#ff3b30e6', undefined, 'color'),
  t('--color-warning', '#f2b94b', undefined, 'color'),
  t('--color-success', '#3ccf91', undefined, 'color'),
  t('--external-toggle-track-start', '#eceef3', '#2a2d34', 'color'),
  t('--external-toggle-track-end', '#e2e5ec', '#1b1d22', 'color'),
  t('--external-toggle-tab-gifs-start', '#9a5bea', undefined, 'color'),
  t('--external-toggle-tab-gifs-end', '#3a31c8', undefined, 'color'),
  t('--external-toggle-tab-stickers-start', '#3aafe6', undefined, 'color'),
  t('--external-toggle-tab-stickers-end', '#2fc2a9', undefined, 'color'),
  t('--external-toggle-text-inactive', '#2a2d34', '#e6eaf2', 'color'),
  t('--external-toggle-text-active', '#fff', undefined, 'color'),
  t('--external-search-btn-accent', '#c23f74', undefined, 'color'),
  t('--external-sticker-bg-light', '#e0e0e0', '#212222', 'color'),
  t('--external-sticker-bg-dark', '#d3d3d3', '#161616', 'color'),
]

const effects: TokenSpec[] = [
  t('--hover-bg', '#ffffff0a', undefined, 'color'),
  t('--active-bg', '#ffffff14', undefined, 'color'),
  t('--disabled-bg', '#1118270f', '#e6eaf20f', 'color'),
  t('--focus-ring', '0 0 0 2px #4f8cff2e', '0 0 0 2px #4f8cff26', 'shadow'),
  t('--shadow-xs', '0 1px 2px #0003', '0 1px 2px #00000042', 'shadow'),
  t('--shadow-sm', '0 4px 12px #0000001f', '0 4px 12px #00000029', 'shadow'),
  t('--shadow-md', '0 8px 20px #0000002e', '0 8px 20px #0000003d', 'shadow'),
  t('--shadow-lg', '0 10px 26px #00000038', '0 10px 26px #0000004d', 'shadow'),
  t('--shadow-xl', '0 20px 60px #0000004d', '0 20px 60px #00000061', 'shadow'),
  t('--shadow-xl-strong', '0 20px 60px #0009', undefined, 'shadow'),
  t('--shadow-inset-weak', 'inset 0 1px 0 #ffffff14', undefined, 'shadow'),
  t('--scrim-weak', '#0006', '#00000080', 'color'),
  t('--scrim-strong', '#0009', '#000000a6', 'color'),
  t('--surface-tint', '#ffffff08', '#ffffff0d', 'color'),
  t('--scrollbar-thumb', '#0000002e', '#ffffff2e', 'color'),
  t('--thumbnail-actions-scrim', '#f1f1f1e6', '#000000f2', 'color'),
  t('--thumbnail-actions-border', '#ffffff24', undefined, 'color'),
  t('--thumbnail-action-bg', '#ffffffe6', '#ffffff24', 'color'),
  t('--thumbnail-action-bg-hover', '#ffffff38', undefined, 'color'),
  t('--thumbnail-action-bg-active', '#ffffff2e', undefined, 'color'),
  t('--thumbnail-action-border', '#ffffff38', undefined, 'color'),
  t('--thumbnail-action-border-hover', '#ffffff4d', undefined, 'color'),
  t('--thumbnail-action-danger-border', '#ff5c5c8c', undefined, 'color'),
  // Follows the primary text colour, so it changes with the mode.
  t('--thumbnail-action-fg', '#111827', '#e6eaf2', 'color'),
]

const px = (name: string, value: string): TokenSpec => t(name, value, undefined, 'length')

const type: TokenSpec[] = [
  t(
    '--font-ui',
    '"Roboto", system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", sans-serif',
    undefined,
    'font',
  ),
  t(
    '--font-ui-condensed',
    '"Roboto Condensed", "Roboto", system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
    undefined,
    'font',
  ),
  t(
    '--font-mono',
    '"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Courier New", monospace',
    undefined,
    'font',
  ),
  px('--text-xs', '12px'),
  px('--text-sm', '13px'),
  px('--text-md', '14px'),
  px('--text-lg', '16px'),
  px('--text-xl', '20px'),
  px('--text-2xl', '28px'),
  px('--text-3xl', '32px'),
  t('--weight-medium', '500', undefined, 'integer'),
  t('--weight-semibold', '600', undefined, 'integer'),
  px('--text-mono-tracking', '2px'),
]

const spacing: TokenSpec[] = [
  px('--space-3xs', '2px'),
  px('--space-2xs', '4px'),
  px('--space-xs', '8px'),
  px('--space-sm', '12px'),
  px('--space-md', '16px'),
  px('--space-lg', '24px'),
  px('--space-xl', '32px'),
  px('--space-2xl', '48px'),
  px('--radius-sm', '4px'),
  px('--radius-md', '6px'),
  px('--radius-lg', '8px'),
  px('--radius-xl', '12px'),
  px('--radius-pill', '999px'),
  t('--duration-fast', '0.15s', undefined, 'duration'),
  t('--duration-normal', '0.25s', undefined, 'duration'),
  t('--duration-slow', '0.35s', undefined, 'duration'),
  t('--easing-standard', 'cubic-bezier(.4, 0, .2, 1)', undefined, 'easing'),
]

const layout: TokenSpec[] = [
  px('--topbar-height', '56px'),
  px('--contextbar-height', '56px'),
  px('--status-bar-height', '56px'),
  px('--sidebar-width', '220px'),
  px('--details-width', '320px'),
  px('--inspector-panel-min-width', '240px'),
  px('--resize-handle-width', '10px'),
  px('--collapse-toggle-width', '24px'),
  px('--collapse-toggle-height', '40px'),
  px('--bulk-actions-bar-height', '72px'),
  px('--sidebar-min-width', '180px'),
  px('--grid-min-width', '320px'),
  px('--details-min-width', '272px'),
  px('--workspace-gutter', '16px'),
  px('--workspace-surface-padding', '16px'),
  px('--workspace-panel-padding', '16px'),
  px('--workspace-section-gap', '16px'),
  px('--workspace-toolbar-gap', '12px'),
  px('--workspace-empty-max-width', '36ch'),
  px('--grid-card-min-width', '200px'),
  px('--grid-card-min-width-compact', '148px'),
  px('--list-preview-popover-size', '250px'),
  px('--inspector-preview-max-height', '300px'),
  px('--inspector-meta-gap', '12px'),
  px('--inspector-meta-block-gap', '16px'),
  t('--path-max-lines', '2', undefined, 'integer'),
  px('--menu-min-width', '220px'),
  px('--menu-max-width', '320px'),
  px('--dialog-min-width', '320px'),
  px('--dialog-max-width', '480px'),
  px('--duplicates-dialog-max-width', '960px'),
  px('--duplicates-dialog-max-height', '720px'),
  px('--duplicates-rules-width', '320px'),
  px('--duplicates-stat-min-width', '112px'),
  px('--duplicates-thumbnail-size', '64px'),
  px('--duplicates-preview-height', '360px'),
  px('--duplicates-compact-rules-width', '260px'),
  px('--duplicates-compact-results-min-height', '440px'),
  px('--duplicates-rules-popover-width', '360px'),
  px('--help-sidebar-width', '260px'),
  px('--help-search-width', '320px'),
  px('--help-article-max-width', '860px'),
  px('--help-image-max-height', '420px'),
  px('--icon-size-small', '14px'),
  px('--icon-size-default', '18px'),
  px('--icon-size-action', '18px'),
  px('--icon-size-sidebar-header', '20px'),
  px('--icon-size-title', '24px'),
  px('--icon-size-empty', '48px'),
  px('--icon-button-size-sm', '32px'),
  px('--icon-button-size-md', '36px'),
  px('--control-height-sm', '32px'),
  px('--control-height-md', '36px'),
  px('--control-height-lg', '40px'),
  px('--nav-row-height', '34px'),
  px('--badge-height', '20px'),
  px('--segment-width', '58px'),
  px('--search-shortcut-padding-right', '84px'),
  px('--spinner-size', '32px'),
  px('--spinner-border-width', '3px'),
  px('--progress-height', '6px'),
  px('--scrollbar-size', '6px'),
]

// Values chosen for tokens the components name but the palette leaves out.
const mended: TokenSpec[] = [
  { name: '--color-error', light: '#ff5c5c', kind: 'color', mended: true },
  { name: '--color-error-bg', light: '#ff5c5c1f', dark: '#ff5c5c29', kind: 'color', mended: true },
  { name: '--color-error-bg-hover', light: '#ff5c5c33', dark: '#ff5c5c3d', kind: 'color', mended: true },
  { name: '--color-danger-subtle', light: '#ff5c5c1f', dark: '#ff5c5c29', kind: 'color', mended: true },
  { name: '--text-l', light: '16px', kind: 'length', mended: true },
]

export const TOKENS: readonly TokenSpec[] = [...colors, ...effects, ...type, ...spacing, ...layout, ...mended]

/** Value of a token in a mode. */
export function tokenValue(spec: TokenSpec, mode: 'light' | 'dark'): string {
  return mode === 'dark' && spec.dark !== undefined ? spec.dark : spec.light
}
