// TransfersTable: the content of a Transfers tab, the finished records (or only
// the verified ones) in a table sortable by every column. Only the rows in sight
// (and a few around them) are drawn; the rest is padding above the table and
// height below it, so a page load of many transfers scrolls and records at the
// same cost as a short one.
//   props: records, filter ("completed" | "verified"), onOpenDevice (storage id, device path),
//          onRevealLocal (local path), onClear?, sortKey, sortDir, onSort (key),
//          rows? (the records of the filter in order, kept by the store as they come;
//          without it the table filters and sorts `records` itself)
import { Check, Download, TriangleAlert } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Badge } from "../components/ui/Badge";
import { Button } from "../components/ui/Button";
import { EmptyState } from "../components/ui/EmptyState";
import { formatBytes } from "../lib/format";
import { visibleWindow } from "../lib/selection";
import { useElementSize } from "../views/use-element-size";
import { useScrollOffset } from "../views/row-window";
import { DirectionIcon } from "./DirectionIcon";
import { LocationCell } from "./LocationCell";
import type { RecordRows } from "./sorted-records";
import { filterTransferRecords, formatClockTime, recordStatusLabel, sortTransferRecords } from "./status";
import { FailureReason } from "./TransferStatusText";
import { TransfersHeaderCell } from "./TransfersHeaderCell";
import { clearTooltip } from "./TransferPanel";
import type { PathStep, SortDir, SortKey, TransferRecord, TransfersFilter } from "./types";

export interface TransfersTableProps {
  records: readonly TransferRecord[];
  rows?: RecordRows;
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

const overscan = 8;

function ResultBadge({ record }: { record: TransferRecord }) {
  const { label, tone } = recordStatusLabel(record);
  const reason = record.status === "failed" ? record.reason : undefined;
  return (
    <div className="flex min-w-0 items-center gap-2">
      <Badge tone={tone}>
        {tone === "danger" && <TriangleAlert aria-hidden="true" className="size-3" />}
        {tone === "good" && <Check aria-hidden="true" className="size-3" />}
        {label}
      </Badge>
      {reason && <FailureReason reason={reason} className="max-w-64" />}
    </div>
  );
}

interface RowProps {
  record: TransferRecord;
  stale: boolean;
  onOpenDevice: TransfersTableProps["onOpenDevice"];
  onRevealLocal: TransfersTableProps["onRevealLocal"];
}

const RecordRow = memo(function RecordRow({ record, stale, onOpenDevice, onRevealLocal }: RowProps) {
  const download = record.direction === "download";
  const openDevice = () => onOpenDevice(record.deviceStorageId, record.devicePath, stale);
  const revealLocal = () => onRevealLocal(record.localPath);
  return (
    <tr data-record={record.id} className="hover:bg-secondary/60 border-b last:border-b-0">
      <td className="text-muted-foreground px-3 py-1 whitespace-nowrap tabular-nums">{formatClockTime(record.startedAt)}</td>
      <td className="w-full max-w-0 px-3 py-1">
        <div className="flex min-w-0 items-center gap-1.5">
          <DirectionIcon direction={record.direction} />
          <span className="truncate" title={record.name}>
            {record.name}
          </span>
        </div>
      </td>
      <LocationCell label={record.from} onOpen={download ? openDevice : revealLocal} />
      <LocationCell label={record.to} onOpen={download ? revealLocal : openDevice} />
      <td className="px-3 py-1 text-right whitespace-nowrap tabular-nums">{formatBytes(record.bytes)}</td>
      <td className="px-3 py-1 whitespace-nowrap">
        <ResultBadge record={record} />
      </td>
    </tr>
  );
});

/** Filters and sorts the records when no rows kept in order were given. */
function useRows(records: readonly TransferRecord[], given: RecordRows | undefined, filter: TransfersFilter, key: SortKey, dir: SortDir): RecordRows {
  const sorted = useMemo((): RecordRows | null => {
    if (given) return null;
    const list = sortTransferRecords(filterTransferRecords(records, filter), key, dir);
    return { length: list.length, at: (index) => list[index] };
  }, [given, records, filter, key, dir]);
  return given ?? sorted!;
}

export function TransfersTable({
  records,
  rows: givenRows,
  filter,
  onOpenDevice,
  deviceSession,
  onRevealLocal,
  onClear,
  sortKey,
  sortDir,
  onSort,
}: TransfersTableProps) {
  const rows = useRows(records, givenRows, filter, sortKey, sortDir);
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
      <RowWindow rows={rows} deviceSession={deviceSession} onOpenDevice={onOpenDevice} onRevealLocal={onRevealLocal}>
        {columns.map((column) => (
          <TransfersHeaderCell key={column.key} column={column.key} active={sortKey} dir={sortDir} onSort={onSort} align={column.align}>
            {column.label}
          </TransfersHeaderCell>
        ))}
      </RowWindow>
    </div>
  );
}

interface RowWindowProps extends Omit<RowProps, "record" | "stale"> {
  rows: RecordRows;
  deviceSession: number;
  /** the header cells */
  children: ReactNode;
}

/** The scrolling table: the sticky header and the rows in sight. */
function RowWindow({ rows, deviceSession, onOpenDevice, onRevealLocal, children }: RowWindowProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const header = useRef<HTMLTableSectionElement>(null);
  const [rowHeight, setRowHeight] = useState(29);
  const [headerHeight, setHeaderHeight] = useState(33);
  const { scrollTop, onScroll } = useScrollOffset(rowHeight);
  const viewport = useElementSize(scroller);
  const { start, end } = visibleWindow(Math.max(0, scrollTop - headerHeight), viewport.height, rowHeight, rows.length, overscan);
  const shown: TransferRecord[] = [];
  for (let index = start; index < end; index += 1) shown.push(rows.at(index));

  // The padding and the height stand for the rows not drawn: they follow the drawn rows' own
  // height, measured once rows are there (not on every render, which would lay the page out).
  const drawn = shown.length > 0;
  useLayoutEffect(() => {
    // The pitch from the first drawn row to the last: the last has no bottom border.
    const drawnRows = body.current?.querySelectorAll("tr") ?? [];
    const firstTop = drawnRows[0]?.getBoundingClientRect().top ?? 0;
    const row =
      drawnRows.length > 1
        ? (drawnRows[drawnRows.length - 1].getBoundingClientRect().top - firstTop) / (drawnRows.length - 1)
        : (drawnRows[0]?.getBoundingClientRect().height ?? 0);
    if (row > 0 && Math.abs(row - rowHeight) > 0.5) setRowHeight(row);
    const head = header.current?.getBoundingClientRect().height ?? 0;
    if (head > 0 && Math.abs(head - headerHeight) > 0.5) setHeaderHeight(head);
  }, [drawn, rowHeight, headerHeight]);

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-auto" onScroll={onScroll}>
      <div style={{ paddingTop: start * rowHeight, minHeight: headerHeight + rows.length * rowHeight }}>
        <table className="w-full border-collapse text-[13px]">
          <thead ref={header}>
            <tr>{children}</tr>
          </thead>
          {/* The records' names, places and errors are texts to copy. */}
          <tbody ref={body} className="select-text">
            {shown.map((record) => (
              <RecordRow
                key={record.id}
                record={record}
                stale={record.deviceSession !== deviceSession}
                onOpenDevice={onOpenDevice}
                onRevealLocal={onRevealLocal}
              />
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
