// The page's transfers: records and runs, upload and download flows, drag-out,
// the transfer panel and the transfers table.
export { useTransferBusy, useTransferControls, useTransfers, useTransferView, WithTransferView } from "./use-transfers";
export type { Transfers, TransferActions, TransferControls, TransferEvent, TransferView } from "./use-transfers";
export { useTransferEvents } from "./use-transfer-events";
export { useFileDrops } from "./use-file-drops";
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
