// The log panel's lines: the newest `cap` lines in a ring, so that a line costs the
// same however many are kept (no copy of the list per line). Every line has a number,
// given in order and never reused, so a drawing of lines `from` to `to` stays valid
// for as long as those numbers are kept.
export class LogLines {
  private ring: string[] = [];
  /** where the oldest kept line sits in `ring` */
  private head = 0;
  private count = 0;
  /** the number the next line gets */
  private next = 0;

  constructor(readonly cap: number) {}

  get size(): number {
    return this.count;
  }

  /** The number of the oldest kept line; `end` when none is kept. */
  get start(): number {
    return this.next - this.count;
  }

  /** One past the number of the newest line. */
  get end(): number {
    return this.next;
  }

  /** The line with that number; it must be kept (start <= n < end). */
  at(n: number): string {
    return this.ring[(this.head + n - this.start) % this.cap];
  }

  push(line: string): void {
    if (this.count < this.cap) {
      this.ring[(this.head + this.count) % this.cap] = line;
      this.count += 1;
    } else {
      this.ring[this.head] = line;
      this.head = (this.head + 1) % this.cap;
    }
    this.next += 1;
  }

  /** Puts `older` in front of the kept lines, keeping the newest `cap`; every line is numbered anew. */
  prepend(older: readonly string[]): void {
    const all = [...older, ...this.toArray()];
    this.ring = all.slice(Math.max(0, all.length - this.cap));
    this.head = 0;
    this.count = this.ring.length;
    // Fresh numbers: no drawing of the old ones fits the new lines.
    this.next += this.cap + this.count;
  }

  clear(): void {
    this.ring = [];
    this.head = 0;
    this.count = 0;
  }

  /** The kept lines, oldest first. */
  toArray(): string[] {
    const out: string[] = new Array(this.count);
    for (let i = 0; i < this.count; i += 1) out[i] = this.ring[(this.head + i) % this.cap];
    return out;
  }
}
