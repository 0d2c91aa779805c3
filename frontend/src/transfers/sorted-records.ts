// The rows of a Transfers tab (its filter, in the table's order) kept as
// records come and change: a new or changed record is put in its place by a
// binary search, so recording a file never sorts or copies the whole list. The
// order is that of `sortTransferRecords`; it is kept back to front, so that the
// newest record in the default order (time, newest first) is a push at the end.
import { compareRecords, isFinishedRecord, isVerifiedRecord } from "./status";
import type { SortDir, SortKey, TransferRecord, TransfersFilter } from "./types";

/** Rows in display order: `at(0)` is the first row. */
export interface RecordRows {
  readonly length: number;
  at(index: number): TransferRecord;
}

export function recordFilter(filter: TransfersFilter): (record: TransferRecord) => boolean {
  return filter === "verified" ? isVerifiedRecord : isFinishedRecord;
}

export class SortedRecords implements RecordRows {
  /** the rows, last row first */
  private reversed: TransferRecord[];
  private readonly passes: (record: TransferRecord) => boolean;

  constructor(
    readonly filter: TransfersFilter,
    readonly key: SortKey,
    readonly dir: SortDir,
    records: readonly TransferRecord[],
  ) {
    this.passes = recordFilter(filter);
    this.reversed = records.filter(this.passes).sort((a, b) => this.order(b, a));
  }

  get length(): number {
    return this.reversed.length;
  }

  at(index: number): TransferRecord {
    return this.reversed[this.reversed.length - 1 - index];
  }

  /** Lets go of the rows: the book no longer keeps them up to date. */
  release(): void {
    this.reversed = [];
  }

  add(record: TransferRecord): void {
    if (!this.passes(record)) return;
    const at = this.place(record);
    if (at === this.reversed.length) this.reversed.push(record);
    else this.reversed.splice(at, 0, record);
  }

  remove(record: TransferRecord): void {
    if (!this.passes(record)) return;
    const at = this.place(record);
    // Only the record itself compares equal to it (ids are unique), so the search lands on it.
    const found = this.reversed[at] === record ? at : this.reversed.indexOf(record);
    if (found < 0) return;
    if (found === this.reversed.length - 1) this.reversed.pop();
    else this.reversed.splice(found, 1);
  }

  /** Display order: negative when `a` is shown above `b`. */
  private order(a: TransferRecord, b: TransferRecord): number {
    return compareRecords(a, b, this.key, this.dir);
  }

  /** The first index of `reversed` whose row is not shown below `record` (everything before it is). */
  private place(record: TransferRecord): number {
    let low = 0;
    let high = this.reversed.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.order(this.reversed[middle], record) > 0) low = middle + 1;
      else high = middle;
    }
    return low;
  }
}
