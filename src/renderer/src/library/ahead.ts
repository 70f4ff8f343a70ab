// What a load leaves to be done ahead of need, in steps between frames (see
// `slices.ts`): the search texts from now on, and a moment later the texts
// of the items for a save. A search or a save that comes first makes what
// is still missing itself.
import { keepItemTextsAhead } from './libraryText'
import { type PreparedLibrary, keepSearchTextsAhead } from './query'
import type { UiGifItem } from './records'

/** Starts both for the loaded `items`, while `current()` says no other load replaced them; `prepared()` is the library as it stands. */
export function keepLoadedTextsAhead(items: readonly UiGifItem[], prepared: () => PreparedLibrary | undefined, current: () => boolean): void {
  void keepSearchTextsAhead(() => (current() ? prepared() : undefined))
  void keepItemTextsAhead(items, current)
}
