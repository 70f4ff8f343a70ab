// What a load leaves to be done ahead of need, in steps between frames (see
// `slices.ts`): the search texts from now on, then the order by name, and a
// moment later the texts of the items for a save. A search, a sort or a save
// that comes first makes what is still missing itself.
import { keepItemTextsAhead } from './libraryText'
import { type PreparedLibrary, keepNameOrderAhead, keepSearchTextsAhead } from './query'
import type { UiGifItem } from './records'

/** Starts them for the loaded `items`, while `current()` says no other load replaced them; `prepared()` is the library as it stands. */
export function keepLoadedTextsAhead(items: readonly UiGifItem[], prepared: () => PreparedLibrary | undefined, current: () => boolean): void {
  const library = () => (current() ? prepared() : undefined)
  void keepSearchTextsAhead(library).then(() => keepNameOrderAhead(library))
  void keepItemTextsAhead(items, current)
}
