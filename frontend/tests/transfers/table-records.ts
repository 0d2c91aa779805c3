// A finished download's record as the Transfers table tests draw it, the `id`-th of a run.
import type { TransferRecord } from "../../src/transfers/types";

export const tableRecord = (id: number, patch: Partial<TransferRecord> = {}): TransferRecord => ({
  id,
  deviceSession: 0,
  startedAt: 1_700_000_000_000 + id * 1000,
  direction: "download",
  name: `file${id}.jpg`,
  from: "Device: Camera",
  to: "/home/u",
  bytes: 100,
  verified: false,
  status: "done",
  deviceStorageId: 7,
  devicePath: [{ handle: 5, name: "Camera" }],
  localPath: `/home/u/file${id}.jpg`,
  ...patch,
});
