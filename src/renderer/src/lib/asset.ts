// Local files reach the pages only as asset addresses; the back end serves
// them when the path lies inside a library folder or the app's data folders.

const ASSET_ORIGIN = 'asset://localhost/'

// A lone UTF-16 surrogate cannot be percent-encoded; no stored path holds
// one, so such a path gets an address that simply fails to load.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

/**
 * The asset address of an absolute file path: the whole path as one URI
 * component, so "/" travels as %2F and "#", "?" and "%" stay part of the path.
 */
export function convertFileSrc(path: string): string {
  return ASSET_ORIGIN + encodeURIComponent(path.replace(LONE_SURROGATE, '\uFFFD'))
}
