// Pure rules of the transfer records: status labels, filters and sorting.
import type { SortDir, SortKey, SortState, StatusLabel, TransferRecord, TransfersFilter } from "./types";

export function isFinishedRecord(record: TransferRecord): boolean {
  return record.status === "done" || record.status === "failed";
}

export function isVerifiedRecord(record: TransferRecord): boolean {
  return record.status === "done" && record.verified;
}

/** The records a Transfers tab lists for its filter. */
export function filterTransferRecords(records: readonly TransferRecord[], filter: TransfersFilter): TransferRecord[] {
  return records.filter(filter === "verified" ? isVerifiedRecord : isFinishedRecord);
}

export function recordStatusLabel(record: TransferRecord): StatusLabel {
  switch (record.status) {
    case "queued":
      return { label: "Queued", tone: "quiet" };
    case "running":
      return { label: "Running", tone: "accent" };
    case "failed":
      return { label: "Failed", tone: "danger" };
    case "done":
      return record.verified ? { label: "Verified", tone: "good" } : { label: "Complete", tone: "quiet" };
  }
}

export function defaultSortDir(key: SortKey): SortDir {
  return key === "time" || key === "size" ? "desc" : "asc";
}

export function nextSortState(state: SortState, key: SortKey): SortState {
  if (state.key === key) return { key, dir: state.dir === "asc" ? "desc" : "asc" };
  return { key, dir: defaultSortDir(key) };
}

// Case and accents ignored, runs of digits compared as numbers.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function compareBy(key: SortKey, a: TransferRecord, b: TransferRecord): number {
  switch (key) {
    case "time":
      return a.startedAt - b.startedAt;
    case "size":
      return a.bytes - b.bytes;
    case "name":
      return collator.compare(a.name, b.name);
    case "from":
      return collator.compare(a.from, b.from);
    case "to":
      return collator.compare(a.to, b.to);
    case "result":
      return collator.compare(recordStatusLabel(a).label, recordStatusLabel(b).label);
  }
}

/** The table's order of two records: negative when `a` comes first; ties go to the higher record id first, in both directions. */
export function compareRecords(a: TransferRecord, b: TransferRecord, key: SortKey, dir: SortDir): number {
  const order = compareBy(key, a, b);
  return order !== 0 ? (dir === "asc" ? order : -order) : b.id - a.id;
}

/** A sorted copy. */
export function sortTransferRecords(records: readonly TransferRecord[], key: SortKey, dir: SortDir): TransferRecord[] {
  return [...records].sort((a, b) => compareRecords(a, b, key, dir));
}

// What toLocaleTimeString(undefined, { hour12: false }) formats, made once: the engine builds a new
// formatter on every such call, and the Transfers table formats a time for every row it shows.
let clockFormat: Intl.DateTimeFormat | null = null;

/** Local time of day, 24-hour clock, seconds included, in the default locale. */
export function formatClockTime(ms: number): string {
  clockFormat ??= new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric", hour12: false });
  return clockFormat.format(ms);
}
