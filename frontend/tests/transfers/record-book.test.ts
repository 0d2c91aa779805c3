// The record book keeps a Transfers tab's rows in order as records come, change
// and go; whatever happened, the rows are those the table's own filter and sort
// give, and the counts are those of the records.
import { RecordBook } from "../../src/transfers/record-book";
import { filterTransferRecords, isFinishedRecord, isVerifiedRecord, sortTransferRecords } from "../../src/transfers/status";
import type { RecordRows } from "../../src/transfers/sorted-records";
import type { SortDir, SortKey, TransferRecord, TransferStatus, TransfersFilter } from "../../src/transfers/types";

const rowsOf = (rows: RecordRows) => Array.from({ length: rows.length }, (_, i) => rows.at(i).id);

function seeded(seed: number) {
  return () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
}

// Few distinct values, so ties (broken by the id) are common; names with digits, case and accents.
const names = ["photo2.jpg", "Photo10.jpg", "photo10.jpg", "Éclair.jpg", "eclair.jpg", "a.jpg"];
const places = ["Device: Camera", "/home/u/Pictures", "/home/u", "Device: DCIM"];
const statuses: TransferStatus[] = ["queued", "running", "done", "failed"];

const keys: SortKey[] = ["time", "name", "from", "to", "size", "result"];
const cases = keys.flatMap((key) =>
  (["asc", "desc"] as SortDir[]).flatMap((dir) => (["completed", "verified"] as TransfersFilter[]).map((filter) => [filter, key, dir] as const)),
);

describe("the rows of a Transfers tab kept in order", () => {
  it.each(cases)("%s, by %s %s, through additions, insertions, changes and removals", (filter, key, dir) => {
    const random = seeded(key.length * 31 + dir.length * 7 + filter.length);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const book = new RecordBook();
    // Asked for first, so that every later change is taken in as it happens.
    let rows = book.rows(filter, key, dir);
    let nextId = 1;
    const make = (): TransferRecord => ({
      id: nextId++,
      startedAt: 1000 + Math.floor(random() * 5) * 1000,
      direction: random() < 0.5 ? "download" : "upload",
      name: pick(names),
      from: pick(places),
      to: pick(places),
      bytes: Math.floor(random() * 4) * 10,
      verified: random() < 0.5,
      status: pick(statuses),
      deviceStorageId: 7,
      devicePath: [],
      localPath: "/home/u/x",
      deviceSession: 0,
    });
    let most = 0;
    for (let step = 0; step < 400; step += 1) {
      const roll = random();
      const ids = book.records.map((record) => record.id);
      if (roll < 0.45 || ids.length === 0) book.add(make());
      else if (roll < 0.55) book.add(make(), pick(ids));
      else if (roll < 0.9) book.update(pick(ids), (record) => ({ ...record, status: pick(statuses), bytes: record.bytes + Math.floor(random() * 3) * 10 }));
      else {
        // What removes many records at once orders the rows again when the table next asks for them.
        book.removeWhere(roll < 0.995 ? (record) => record.status === "queued" && random() < 0.5 : isFinishedRecord);
        rows = book.rows(filter, key, dir);
      }
      expect(rowsOf(rows)).toEqual(sortTransferRecords(filterTransferRecords(book.records, filter), key, dir).map((record) => record.id));
      most = Math.max(most, rows.length);
    }
    expect(book.completedCount).toBe(book.records.filter(isFinishedRecord).length);
    expect(book.verifiedCount).toBe(book.records.filter(isVerifiedRecord).length);
    // The rows were many at some point, not a handful.
    expect(most).toBeGreaterThan(15);
  });

  it("finds every record by id after insertions and removals moved them", () => {
    const book = new RecordBook();
    const record = (id: number, status: TransferStatus = "done"): TransferRecord => ({
      id,
      startedAt: id,
      direction: "download",
      name: `f${id}`,
      from: "Device: Camera",
      to: "/u",
      bytes: id,
      verified: false,
      status,
      deviceStorageId: 7,
      devicePath: [],
      localPath: `/u/f${id}`,
      deviceSession: 0,
    });
    book.add(record(1));
    book.add(record(2, "queued"));
    book.add(record(3), 2);
    book.add(record(4), 1);
    expect(book.records.map((r) => r.id)).toEqual([4, 1, 3, 2]);
    expect(book.removeWhere((r) => r.status === "queued")).toBe(true);
    expect(book.removeWhere((r) => r.status === "queued")).toBe(false);
    expect(book.update(3, (r) => ({ ...r, status: "failed" }))).toBe(true);
    expect(book.update(2, (r) => r)).toBe(false);
    expect([4, 1, 3].map((id) => book.get(id)?.status)).toEqual(["done", "done", "failed"]);
    expect(book.get(2)).toBeUndefined();
  });
});
