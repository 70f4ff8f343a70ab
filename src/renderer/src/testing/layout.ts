// The test page has no layout: a scroller that a view measures is given a
// size here.

/** Elements carrying `className` report this client size, others 0; returns the undo. */
export function fakeClientSize(className: string, width: number, height: number): () => void {
  const undo: (() => void)[] = []
  for (const [prop, value] of [
    ['clientWidth', width],
    ['clientHeight', height],
  ] as const) {
    const before = Object.getOwnPropertyDescriptor(Element.prototype, prop)!
    Object.defineProperty(Element.prototype, prop, {
      configurable: true,
      get(this: Element) {
        return this.classList.contains(className) ? value : 0
      },
    })
    undo.push(() => Object.defineProperty(Element.prototype, prop, before))
  }
  return () => undo.forEach((u) => u())
}
