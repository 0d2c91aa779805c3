import { collatorOrder, compareNames, compareTexts, sortKeyOf } from "../../src/app/name-order";

// A fixed-seed generator, so a failing case can be replayed.
function generator(seed: number) {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const sign = (n: number) => (n < 0 ? -1 : n > 0 ? 1 : 0);

it.each([
  ["digits, letters and the camera's punctuation", "aAbBzZ0019_-. "],
  ["every printable ASCII character", Array.from({ length: 95 }, (_, i) => String.fromCharCode(0x20 + i)).join("")],
])("on random names of %s the fast order agrees with the collator", (_label, alphabet) => {
  const random = generator(alphabet.length);
  const name = () =>
    Array.from({ length: 1 + Math.floor(random() * 9) }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
  // The check means something only when the fast keys are in use.
  expect(sortKeyOf("IMG_20240101_0001.jpg")).not.toBeNull();
  const disagreements: string[] = [];
  for (let i = 0; i < 20_000; i += 1) {
    const a = name();
    const b = random() < 0.2 ? a.toUpperCase() : name();
    if (sign(compareNames(a, b)) !== sign(collatorOrder.names(a, b))) disagreements.push(`names ${JSON.stringify([a, b])}`);
    if (sign(compareTexts(a, b)) !== sign(collatorOrder.texts(a, b))) disagreements.push(`texts ${JSON.stringify([a, b])}`);
  }
  expect(disagreements.slice(0, 10)).toEqual([]);
});

it.each([
  ["numbers by value", "IMG_9.jpg", "IMG_10.jpg", -1],
  ["leading zeros do not count", "a01", "a1", 0],
  ["a number before a letter", "a0b", "ab", -1],
  ["letter case ignored", "Readme", "readme", 0],
  ["a prefix first", "file", "file.txt", -1],
  ["accented names through the collator", "éa", "eb", -1],
  ["a long number through the collator", "1".repeat(300), `${"1".repeat(299)}2`, -1],
] as const)("%s: %s against %s", (_label, a, b, expected) => {
  expect(sign(compareNames(a, b))).toBe(expected);
  expect(sign(compareNames(b, a))).toBe(expected === 0 ? 0 : -expected);
});

it.each([
  ["a non-ASCII character", "photo é.jpg"],
  ["a control character", "a\tb"],
  ["a digit run too long to model", "9".repeat(201)],
])("a name with %s has no fast key", (_label, name) => {
  expect(sortKeyOf(name)).toBeNull();
});
