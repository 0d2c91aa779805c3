// Arrays that only ever grow by appends (a listing while its walk streams), told apart
// from any other array: a reader that kept what it made of an earlier one can take in
// only what the later one added, instead of reading it whole again.

/** Arrays of one lineage are each a prefix of the next, so the newer holds the older plus what follows. */
interface Lineage {
  /** The length of the longest array of the lineage; appending to a shorter one starts a lineage of its own. */
  tip: number;
}

const lineageOf = new WeakMap<readonly unknown[], Lineage>();

/** `base` followed by `added`, remembered as grown from `base`; `base` itself when nothing is added. */
export function appendEntries<T>(base: T[], added: readonly T[]): T[] {
  if (added.length === 0) return base;
  let lineage = lineageOf.get(base);
  if (!lineage || lineage.tip !== base.length) {
    lineage = { tip: base.length };
    lineageOf.set(base, lineage);
  }
  const next = base.concat(added);
  lineage.tip = next.length;
  lineageOf.set(next, lineage);
  return next;
}

/** The entries `later` holds after those of `earlier`, or null when `later` was not grown from `earlier`. */
export function addedSince<T>(later: readonly T[], earlier: readonly T[]): readonly T[] | null {
  if (later === earlier) return [];
  const lineage = lineageOf.get(later);
  if (!lineage || lineageOf.get(earlier) !== lineage || earlier.length > later.length) return null;
  return later.slice(earlier.length);
}
