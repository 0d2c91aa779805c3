// The page's transfers: records and runs, upload and download flows, drag-out,
// the transfer panel and the transfers table.
export { useTransfers } from "./useTransfers";
export type { Transfers, TransferActions, TransferEvent } from "./useTransfers";
export { useTransferEvents } from "./useTransferEvents";
export { useFileDrops } from "./useFileDrops";
export type { TransferEnv } from "./env";
export type { ColumnContext } from "./dragOut";
export { TransferStore, type TransferState } from "./store";
export { TransferPanel, type TransferPanelProps } from "./TransferPanel";
export { TransfersTable, type TransfersTableProps } from "./TransfersTable";
export { TransferStatusText } from "./TransferStatusText";
export { LocationCell } from "./LocationCell";
export { TransfersHeaderCell } from "./TransfersHeaderCell";
export {
  defaultSortDir,
  filterTransferRecords,
  formatClockTime,
  isFinishedRecord,
  nextSortState,
  recordStatusLabel,
  sortTransferRecords,
} from "./status";
export type * from "./types";
