// A value kept for an object, as a WeakMap keeps it, but on the object
// itself: under a symbol of the slot's own, not enumerable, so that no copy
// (a spread, Object.assign), comparison, JSON text or clone carries it. The
// script engine reads every entry of every WeakMap in the pause that ends
// each full collection, so a WeakMap with an entry per library item made
// that pause about 100 ms longer at 300,000 items; a property costs nothing
// there. An object that takes no new property (frozen, sealed) keeps its
// value in a WeakMap instead.

export class ObjectSlot<K extends object, V> {
  private readonly key: symbol
  private readonly fallback = new WeakMap<K, V>()

  constructor(name: string) {
    this.key = Symbol(name)
  }

  /** The value set for `o` (never undefined once set). */
  get(o: K): V | undefined {
    const value = (o as Record<symbol, V | undefined>)[this.key]
    return value === undefined ? this.fallback.get(o) : value
  }

  set(o: K, value: V): void {
    if (Object.prototype.hasOwnProperty.call(o, this.key) || Object.isExtensible(o)) {
      Object.defineProperty(o, this.key, { value, writable: true, configurable: true, enumerable: false })
    } else {
      this.fallback.set(o, value)
    }
  }
}
