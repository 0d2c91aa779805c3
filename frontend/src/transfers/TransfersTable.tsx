// TransfersTable: the content of a Transfers tab, the finished records (or only
// the verified ones) in a table sortable by every column.
//   props: records, filter ("completed" | "verified"), onOpenDevice (storage id, device path),
//          onRevealLocal (local path), onClear?, sortKey, sortDir, onSort (key)
import { Check, Download, TriangleAlert } from "lucide-react";
import { Badge } from "../components/ui/Badge";
import { Button } from "../components/ui/Button";
import { EmptyState } from "../components/ui/EmptyState";
import { formatBytes } from "../lib/format";
import { DirectionIcon } from "./DirectionIcon";
import { LocationCell } from "./LocationCell";
import { filterTransferRecords, formatClockTime, recordStatusLabel, sortTransferRecords } from "./status";
import { TransfersHeaderCell } from "./TransfersHeaderCell";
import { clearTooltip } from "./TransferPanel";
import type { PathStep, SortDir, SortKey, TransferRecord, TransfersFilter } from "./types";

export interface TransfersTableProps {
  records: TransferRecord[];
  filter: TransfersFilter;
  /** `stale`: the path's handles are from an earlier Device session, so the folder is to be found again by its names. */
  onOpenDevice: (storageId: number, path: PathStep[], stale: boolean) => void;
  /** the current Device session; records made in another one have stale handles */
  deviceSession: number;
  onRevealLocal: (path: string) => void;
  onClear?: () => void;
  sortKey: SortKey;
  sortDir: SortDir;
  onSort: (key: SortKey) => void;
}

const columns: { key: SortKey; label: string; align?: "right" }[] = [
  { key: "time", label: "Time" },
  { key: "name", label: "Name" },
  { key: "from", label: "From" },
  { key: "to", label: "To" },
  { key: "size", label: "Size", align: "right" },
  { key: "result", label: "Result" },
];

function ResultBadge({ record }: { record: TransferRecord }) {
  const { label, tone } = recordStatusLabel(record);
  return (
    <Badge tone={tone}>
      {tone === "danger" && <TriangleAlert aria-hidden="true" className="size-3" />}
      {tone === "good" && <Check aria-hidden="true" className="size-3" />}
      {label}
    </Badge>
  );
}

export function TransfersTable({
  records,
  filter,
  onOpenDevice,
  deviceSession,
  onRevealLocal,
  onClear,
  sortKey,
  sortDir,
  onSort,
}: TransfersTableProps) {
  const rows = filterTransferRecords(records, filter);
  if (rows.length === 0) {
    return (
      <EmptyState
        icon={<Download aria-hidden="true" />}
        title={`No ${filter} transfers`}
        help={
          filter === "verified"
            ? "Turn on Options → Verify Checksums before a transfer to have its bytes read back and compared."
            : "Transfers you start appear here, newest first."
        }
      />
    );
  }
  const openDevice = (record: TransferRecord) => () =>
    onOpenDevice(record.deviceStorageId, record.devicePath, record.deviceSession !== deviceSession);
  const revealLocal = (record: TransferRecord) => () => onRevealLocal(record.localPath);
  return (
    <div data-slot="transfers-table" className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div className="flex h-8 shrink-0 items-center gap-2 border-b px-3 text-xs">
        <span className="font-medium">
          {rows.length} {filter}
        </span>
        <div className="flex-1" />
        {onClear && (
          <Button variant="ghost" size="sm" title={clearTooltip} onClick={onClear}>
            Clear finished
          </Button>
        )}
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        <table className="w-full border-collapse text-[13px]">
          <thead>
            <tr>
              {columns.map((column) => (
                <TransfersHeaderCell
                  key={column.key}
                  column={column.key}
                  active={sortKey}
                  dir={sortDir}
                  onSort={onSort}
                  align={column.align}
                >
                  {column.label}
                </TransfersHeaderCell>
              ))}
            </tr>
          </thead>
          {/* The records' names, places and errors are texts to copy. */}
          <tbody className="select-text">
            {sortTransferRecords(rows, sortKey, sortDir).map((record) => {
              const download = record.direction === "download";
              return (
                <tr key={record.id} data-record={record.id} className="hover:bg-secondary/60 border-b last:border-b-0">
                  <td className="text-muted-foreground px-3 py-1 whitespace-nowrap tabular-nums">{formatClockTime(record.startedAt)}</td>
                  <td className="w-full max-w-0 px-3 py-1">
                    <div className="flex min-w-0 items-center gap-1.5">
                      <DirectionIcon direction={record.direction} />
                      <span className="truncate">{record.name}</span>
                    </div>
                  </td>
                  <LocationCell label={record.from} onOpen={download ? openDevice(record) : revealLocal(record)} />
                  <LocationCell label={record.to} onOpen={download ? revealLocal(record) : openDevice(record)} />
                  <td className="px-3 py-1 text-right whitespace-nowrap tabular-nums">{formatBytes(record.bytes)}</td>
                  <td className="px-3 py-1 whitespace-nowrap">
                    <ResultBadge record={record} />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </div>
  );
}
