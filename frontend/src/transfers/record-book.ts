// The page's transfer records, kept so that recording a file costs the same
// however many came before it: records are appended in place (no copy of the
// list), found by id through an index, counted as they change, and the rows of
// the Transfers tabs are kept in order as they come (sorted-records.ts). Only
// what the user does to many records at once (Clear finished, a failed upload
// dropping its queue) walks the whole list. The index is a typed array by id
// (the store numbers records one after the other), so it costs no object a record.
import { isFinishedRecord, isVerifiedRecord } from "./status";
import { SortedRecords, type RecordRows } from "./sorted-records";
import type { SortDir, SortKey, TransferRecord, TransfersFilter } from "./types";

export class RecordBook {
  private readonly list: TransferRecord[] = [];
  /** id → position in `list`, by the id's offset from `firstId` (-1: none); rebuilt when an insertion or a removal moved records */
  private positions = new Int32Array(0);
  private firstId = 0;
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
      if (this.positionsFresh) this.placeAt(record.id, this.list.length - 1);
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
    this.positions = new Int32Array(0);
    // The rows are ordered again the next time a table asks for them; a table still holding
    // the old ones holds none of the records that went.
    for (const view of this.views.values()) view.release();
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
    if (!this.positionsFresh) this.reindex();
    const offset = id - this.firstId;
    const at = offset >= 0 && offset < this.positions.length ? this.positions[offset] : -1;
    return at < 0 ? undefined : at;
  }

  private reindex(): void {
    let low = Infinity;
    let high = -Infinity;
    for (const record of this.list) {
      low = Math.min(low, record.id);
      high = Math.max(high, record.id);
    }
    this.firstId = Number.isFinite(low) ? low : 0;
    this.positions = new Int32Array(Math.max(0, high - low + 1)).fill(-1);
    this.positionsFresh = true;
    this.list.forEach((record, at) => this.placeAt(record.id, at));
  }

  /** Notes the record's position; an id below the index or far past it has the index built anew when next asked. */
  private placeAt(id: number, at: number): void {
    if (this.list.length === 1) {
      this.firstId = id;
      this.positions = new Int32Array(64).fill(-1);
    }
    const offset = id - this.firstId;
    if (!Number.isInteger(offset) || offset < 0 || offset > this.positions.length * 2 + 1024) {
      this.positionsFresh = false;
      return;
    }
    if (offset >= this.positions.length) {
      const grown = new Int32Array(Math.max(offset + 1, this.positions.length * 2)).fill(-1);
      grown.set(this.positions);
      this.positions = grown;
    }
    this.positions[offset] = at;
  }
}
