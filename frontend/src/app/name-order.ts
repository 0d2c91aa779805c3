// The order of names the folder views sort by: the runtime's collator with
// numbers in numeric order and letter case ignored. A collator comparison
// costs about a microsecond, so sorting a folder of 100,000 names takes more
// than a second; most names on a phone are plain ASCII, and for those a sort
// key read off the collator's own order once (each character's rank, each run
// of digits as its length and digits) compares as the collator does, with
// plain string comparison. Names with anything else, and every name in a
// language whose collation joins or moves ASCII letters, use the collator.

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const baseCollator = new Intl.Collator(undefined, { sensitivity: "base" });

// Languages whose collation neither joins ASCII letters (Czech "ch", Danish
// "aa", Hungarian "cs", Welsh "ll") nor moves or folds one (Lithuanian "y",
// Turkish dotless i, Estonian "z").
const plainLanguages = new Set(["en", "de", "fr", "it", "pt", "nl", "ru", "uk", "be", "bg", "el", "ja", "zh", "ko", "pl", "ro", "id", "ms", "vi", "th", "he", "ar", "hi"]);

// Digit runs longer than this are cut into parts by the collator; leave them to it.
const longestDigitRun = 200;

interface CharRanks {
  /** Rank of each printable ASCII character other than a digit, by code. */
  rank: Int32Array;
  /** Rank standing for a run of digits (between the characters the collator puts around digits). */
  digits: number;
}

/** Reads the ranks off a collator: the printable ASCII characters in its order, equal ones sharing a rank. */
function ranksOf(compare: (a: string, b: string) => number, numeric: boolean): CharRanks {
  const chars: string[] = [];
  for (let code = 0x20; code < 0x7f; code += 1) {
    if (!numeric || code < 0x30 || code > 0x39) chars.push(String.fromCharCode(code));
  }
  chars.sort(compare);
  const rank = new Int32Array(0x80).fill(-1);
  let next = 1;
  let digits = -1;
  chars.forEach((char, index) => {
    if (index > 0 && compare(chars[index - 1], char) !== 0) next += 1;
    // Digits take a rank of their own just before the first character the collator puts after them.
    if (numeric && digits < 0 && compare("0", char) < 0) {
      digits = next;
      next += 1;
    }
    rank[char.charCodeAt(0)] = next;
  });
  if (numeric && digits < 0) digits = next + 1;
  return { rank, digits };
}

const plainLocale = (() => {
  const language = collator.resolvedOptions().locale.split("-")[0];
  return plainLanguages.has(language);
})();

const numericRanks = ranksOf((a, b) => collator.compare(a, b), true);
const baseRanks = ranksOf((a, b) => baseCollator.compare(a, b), false);

// Keys are built as one-byte strings in one step: a key grown character by
// character is a chain of pieces that every comparison has to walk or flatten
// first, and two-byte characters compare slower. Ranks and digit-run lengths
// both fit under 0x100 (at most 96 ranks, runs of at most 200 digits).
const rankCode = (rank: number) => 0x01 + rank;
const codes: number[] = [];

/** The sort key of a plain ASCII name, or null when the name needs the collator. */
export function sortKeyOf(name: string, numeric = true): string | null {
  if (!plainLocale) return null;
  const ranks = numeric ? numericRanks : baseRanks;
  codes.length = 0;
  let i = 0;
  while (i < name.length) {
    const code = name.charCodeAt(i);
    if (code < 0x20 || code >= 0x7f) return null;
    if (numeric && code >= 0x30 && code <= 0x39) {
      let end = i;
      while (end < name.length && name.charCodeAt(end) >= 0x30 && name.charCodeAt(end) <= 0x39) end += 1;
      let first = i;
      while (first < end - 1 && name.charCodeAt(first) === 0x30) first += 1;
      if (end - i > longestDigitRun) return null;
      // A longer number is the greater one; of two as long, the digits decide.
      codes.push(rankCode(ranks.digits), rankCode(end - first));
      for (let at = first; at < end; at += 1) codes.push(name.charCodeAt(at));
      i = end;
      continue;
    }
    codes.push(rankCode(ranks.rank[code]));
    i += 1;
  }
  return keyText(codes);
}

// fromCharCode takes its arguments on the stack; long names go in slices.
function keyText(list: number[]): string {
  if (list.length <= 4096) return String.fromCharCode.apply(null, list);
  let text = "";
  for (let at = 0; at < list.length; at += 4096) text += String.fromCharCode.apply(null, list.slice(at, at + 4096));
  return text;
}

const numericKeys = new Map<string, string | null>();
const baseKeys = new Map<string, string | null>();

function cachedKey(cache: Map<string, string | null>, name: string, numeric: boolean): string | null {
  let key = cache.get(name);
  if (key === undefined) {
    key = sortKeyOf(name, numeric);
    // Keys are small; the cache only has to outlive one folder's sort.
    if (cache.size > 400_000) cache.clear();
    cache.set(name, key);
  }
  return key;
}

const byKeys = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Names in numeric order, letter case ignored; equal names give 0. */
export function compareNames(a: string, b: string): number {
  const ka = cachedKey(numericKeys, a, true);
  const kb = ka === null ? null : cachedKey(numericKeys, b, true);
  return ka !== null && kb !== null ? byKeys(ka, kb) : collator.compare(a, b);
}

/** Texts (extensions) in the collator's order, letter case ignored, digits as characters. */
export function compareTexts(a: string, b: string): number {
  const ka = cachedKey(baseKeys, a, false);
  const kb = ka === null ? null : cachedKey(baseKeys, b, false);
  return ka !== null && kb !== null ? byKeys(ka, kb) : baseCollator.compare(a, b);
}

/** The collators themselves, for checking the fast order against them. */
export const collatorOrder = {
  names: (a: string, b: string) => collator.compare(a, b),
  texts: (a: string, b: string) => baseCollator.compare(a, b),
};
