// The page's transfer records, kept so that recording a file costs the same
// however many came before it: records are appended in place (no copy of the
// list), found by id through an index, counted as they change, and the rows of
// the Transfers tabs are kept in order as they come (sorted-records.ts). Only
// what the user does to many records at once (Clear finished, a failed upload
// dropping its queue) walks the whole list.
import { isFinishedRecord, isVerifiedRecord } from "./status";
import { SortedRecords, type RecordRows } from "./sorted-records";
import type { SortDir, SortKey, TransferRecord, TransfersFilter } from "./types";

export class RecordBook {
  private readonly list: TransferRecord[] = [];
  /** id → position in `list`; rebuilt when an insertion or a removal moved records */
  private positions = new Map<number, number>();
  private positionsFresh = true;
  private readonly views = new Map<TransfersFilter, SortedRecords>();
  private finished = 0;
  private verifiedDone = 0;

  /** The records in creation order; the same list for the life of the book, changed in place. */
  get records(): readonly TransferRecord[] {
    return this.list;
  }

  /** Records whose status is "done" or "failed". */
  get completedCount(): number {
    return this.finished;
  }

  /** Records "done" with verification. */
  get verifiedCount(): number {
    return this.verifiedDone;
  }

  get(id: number): TransferRecord | undefined {
    const at = this.positionOf(id);
    return at === undefined ? undefined : this.list[at];
  }

  /** Appends the record, or puts it just before the record `before` when that one is here. */
  add(record: TransferRecord, before?: number): void {
    const at = before === undefined ? undefined : this.positionOf(before);
    if (at === undefined) {
      this.list.push(record);
      if (this.positionsFresh) this.positions.set(record.id, this.list.length - 1);
    } else {
      this.list.splice(at, 0, record);
      this.positionsFresh = false;
    }
    this.counted(record, 1);
    for (const view of this.views.values()) view.add(record);
  }

  /** Puts the changed record in place of the one with its id; false when there is none. */
  update(id: number, change: (record: TransferRecord) => TransferRecord): boolean {
    const at = this.positionOf(id);
    if (at === undefined) return false;
    const old = this.list[at];
    const next = change(old);
    this.list[at] = next;
    this.counted(old, -1);
    this.counted(next, 1);
    for (const view of this.views.values()) {
      view.remove(old);
      view.add(next);
    }
    return true;
  }

  /** Removes every record the test holds for; true when any went. */
  removeWhere(test: (record: TransferRecord) => boolean): boolean {
    let kept = 0;
    for (const record of this.list) {
      if (test(record)) {
        this.counted(record, -1);
      } else {
        this.list[kept] = record;
        kept += 1;
      }
    }
    if (kept === this.list.length) return false;
    this.list.length = kept;
    this.positionsFresh = false;
    // The rows are ordered again the next time a table asks for them.
    this.views.clear();
    return true;
  }

  /** The rows of a Transfers tab: the records that pass its filter, in the table's order. */
  rows(filter: TransfersFilter, key: SortKey, dir: SortDir): RecordRows {
    const view = this.views.get(filter);
    if (view && view.key === key && view.dir === dir) return view;
    const fresh = new SortedRecords(filter, key, dir, this.list);
    this.views.set(filter, fresh);
    return fresh;
  }

  private counted(record: TransferRecord, sign: 1 | -1): void {
    if (isFinishedRecord(record)) this.finished += sign;
    if (isVerifiedRecord(record)) this.verifiedDone += sign;
  }

  private positionOf(id: number): number | undefined {
    if (!this.positionsFresh) {
      this.positions = new Map(this.list.map((record, at) => [record.id, at]));
      this.positionsFresh = true;
    }
    return this.positions.get(id);
  }
}
