// Records the page keeps about the files it moves; the native payloads that
// feed them are the bridge's records, named here again for the transfer code.
import type { PathStep, TransfersFilter } from "../tabs/tabs";

export type TransferDirection = "download" | "upload";
export type TransferStatus = "queued" | "running" | "done" | "failed";

/** One file moved or queued in this page load. */
export interface TransferRecord {
  id: number;
  /** ms since the epoch; the Time column and the time sort key */
  startedAt: number;
  direction: TransferDirection;
  name: string;
  /** "Device: {folder}" on the Device side, a local folder path on the local side */
  from: string;
  to: string;
  bytes: number;
  verified: boolean;
  status: TransferStatus;
  deviceStorageId: number;
  devicePath: PathStep[];
  localPath: string;
  /** the Device session the record was made in; the handles of `devicePath` hold only in that session */
  deviceSession: number;
  /** why a failed record failed, in the failure's own words, once the banner that said so may be gone */
  reason?: string;
}

/** Everything of a record but what `addTransferRecord` assigns. */
export type NewTransferRecord = Omit<TransferRecord, "id" | "startedAt" | "deviceSession">;

/** Turns a `TransferredFile` into a record while a folder transfer or a drag-out may still bring files. */
export interface TransferContext {
  storageId: number;
  devicePath: PathStep[];
  from: string;
  verified: boolean;
  to?: string;
  direction?: TransferDirection;
}

export interface RunSummary {
  files: number;
  bytes: number;
  /** wall time of the run, fractional */
  seconds: number;
  verified: boolean;
}

export interface RunTotals {
  files: number;
  bytes: number;
  verified: boolean;
}

export interface QueuePosition {
  index: number;
  total: number;
}

export type SortKey = "time" | "name" | "from" | "to" | "size" | "result";
export type SortDir = "asc" | "desc";

export interface SortState {
  key: SortKey;
  dir: SortDir;
}

export type StatusTone = "quiet" | "accent" | "danger" | "good";

export interface StatusLabel {
  label: string;
  tone: StatusTone;
}

export type { PathStep, TransfersFilter };
export type { DownloadResult, DragRun, FailedFolder, FolderFailure, TransferProgress, TransferredFile, TreeCollision, TreeTransferResult } from "../bridge";
