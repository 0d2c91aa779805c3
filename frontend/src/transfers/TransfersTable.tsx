// TransfersTable: the content of a Transfers tab, the finished records (or only
// the verified ones) in a table sortable by every column. Only the rows in sight
// (and a few around them) are drawn, each placed on its own at its offset in a
// box as tall as all rows, in row elements that are reused for the records
// coming into sight (see row-window.ts). The table is made of plain boxes laid
// out as the List's rows are, each cell of a fixed width (the Name taking what
// the others leave) and none from its content, so a scroll step lays out the
// rows that came into sight and nothing else, and a page load of many transfers
// scrolls and records at the same cost as a short one.
//   props: records, filter ("completed" | "verified"), onOpenDevice (storage id, device path),
//          onRevealLocal (local path), onClear?, sortKey, sortDir, onSort (key),
//          rows? (the records of the filter in order, kept by the store as they come;
//          without it the table filters and sorts `records` itself)
import { Check, Download, TriangleAlert } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, useState, type FocusEvent as ReactFocusEvent, type ReactNode } from "react";
import { Badge } from "../components/ui/Badge";
import { Button } from "../components/ui/Button";
import { EmptyState } from "../components/ui/EmptyState";
import { useLatest } from "../hooks/use-latest";
import { formatBytes } from "../lib/format";
import { visibleWindow } from "../lib/selection";
import { useElementSize } from "../views/use-element-size";
import { rowSlots, slotKey, slotOrder, useFocusStaysWithRow, useScrollOffset } from "../views/row-window";
import { DirectionIcon } from "./DirectionIcon";
import { LocationCell } from "./LocationCell";
import type { RecordRows } from "./sorted-records";
import { recordAt, useRecordFocus } from "./use-record-focus";
import { filterTransferRecords, formatClockTime, recordStatusLabel, sortTransferRecords } from "./status";
import { FailureReason } from "./TransferStatusText";
import { TransfersHeaderCell } from "./TransfersHeaderCell";
import { clearTooltip } from "./TransferPanel";
import type { PathStep, SortDir, SortKey, StatusLabel, TransferRecord, TransfersFilter } from "./types";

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

// The columns' widths, the same for the header and every row whatever they hold: Time, Name (what is
// left), From, To (22 characters of the table's text each), Size, Result.
const cellWidth = {
  time: "w-[5.5rem] shrink-0",
  name: "min-w-[10rem] flex-1",
  from: "w-[calc(22ch+1.5rem)] shrink-0",
  to: "w-[calc(22ch+1.5rem)] shrink-0",
  size: "w-[6.5rem] shrink-0",
  result: "w-[14rem] shrink-0",
} as const satisfies Record<SortKey, string>;
const tableMinWidth = "calc(5.5rem + 10rem + 2 * (22ch + 1.5rem) + 6.5rem + 14rem)";

const columns: { key: SortKey; label: string; align?: "right" }[] = [
  { key: "time", label: "Time" },
  { key: "name", label: "Name" },
  { key: "from", label: "From" },
  { key: "to", label: "To" },
  { key: "size", label: "Size", align: "right" },
  { key: "result", label: "Result" },
];

const overscan = 8;

/** Every row's height (px): rows stand at fixed offsets. */
export const recordRowHeight = 30;

// Shared elements: a row that shows another record of the same result keeps its icon as it is.
const dangerIcon = <TriangleAlert aria-hidden="true" className="size-3" />;
const goodIcon = <Check aria-hidden="true" className="size-3" />;

// The cells below are memoised on what they show: the records coming into sight mostly share their
// second, their folders and their result with those that left, and those cells stay as they are.
const ResultCell = memo(function ResultCell({ label, tone, reason }: StatusLabel & { reason: string | undefined }) {
  return (
    <div role="cell" className={`${cellWidth.result} flex items-center gap-2 overflow-hidden px-3 whitespace-nowrap`}>
      <Badge tone={tone} className="shrink-0">
        {tone === "danger" && dangerIcon}
        {tone === "good" && goodIcon}
        {label}
      </Badge>
      {reason && <FailureReason reason={reason} className="max-w-64" />}
    </div>
  );
});

const TimeCell = memo(function TimeCell({ at }: { at: number }) {
  return <div role="cell" className={`${cellWidth.time} text-muted-foreground truncate px-3 tabular-nums`}>{formatClockTime(at)}</div>;
});

const SizeCell = memo(function SizeCell({ bytes }: { bytes: number }) {
  return <div role="cell" className={`${cellWidth.size} truncate px-3 text-right tabular-nums`}>{formatBytes(bytes)}</div>;
});

interface RowProps {
  record: TransferRecord;
  /** the record's place in the table's order */
  position: number;
  stale: boolean;
  /** the row holds the table's keyboard focus: it is the table's Tab stop, and its buttons follow it */
  focused: boolean;
  onOpenDevice: TransfersTableProps["onOpenDevice"];
  onRevealLocal: TransfersTableProps["onRevealLocal"];
}

const RecordRow = memo(function RecordRow({ record, position, stale, focused, onOpenDevice, onRevealLocal }: RowProps) {
  const download = record.direction === "download";
  // The location buttons keep their handlers while the row shows other records, and act on the one shown.
  const latest = useLatest({ record, stale, onOpenDevice, onRevealLocal });
  const open = useMemo(
    () => ({
      device: () => {
        const { record: shown, stale: old, onOpenDevice: openDevice } = latest.current;
        openDevice(shown.deviceStorageId, shown.devicePath, old);
      },
      local: () => latest.current.onRevealLocal(latest.current.record.localPath),
    }),
    [latest],
  );
  const { label, tone } = recordStatusLabel(record);
  return (
    <div
      role="row"
      // Row 1 is the header row.
      aria-rowindex={position + 2}
      data-record={record.id}
      tabIndex={focused ? 0 : -1}
      className="hover:bg-secondary/60 focus-visible:outline-ring absolute inset-x-0 flex items-center border-b outline-none focus-visible:outline-2 focus-visible:-outline-offset-2"
      style={{ top: position * recordRowHeight, height: recordRowHeight }}
    >
      <TimeCell at={record.startedAt} />
      <div role="cell" className={`${cellWidth.name} flex items-center gap-1.5 px-3`}>
        <DirectionIcon direction={record.direction} />
        <span className="truncate" title={record.name}>
          {record.name}
        </span>
      </div>
      <LocationCell label={record.from} className={cellWidth.from} tabbable={focused} onOpen={download ? open.device : open.local} />
      <LocationCell label={record.to} className={cellWidth.to} tabbable={focused} onOpen={download ? open.local : open.device} />
      <SizeCell bytes={record.bytes} />
      <ResultCell label={label} tone={tone} reason={record.status === "failed" ? record.reason : undefined} />
    </div>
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
          <TransfersHeaderCell
            key={column.key}
            column={column.key}
            active={sortKey}
            dir={sortDir}
            onSort={onSort}
            align={column.align}
            className={cellWidth[column.key]}
          >
            {column.label}
          </TransfersHeaderCell>
        ))}
      </RowWindow>
    </div>
  );
}

interface RowWindowProps extends Omit<RowProps, "record" | "stale" | "position" | "focused"> {
  rows: RecordRows;
  deviceSession: number;
  /** the header cells */
  children: ReactNode;
}

/** The scrolling table: the sticky header and the rows in sight, one Tab stop walked by its keys (see use-record-focus.ts). */
function RowWindow({ rows, deviceSession, onOpenDevice, onRevealLocal, children }: RowWindowProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const header = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  // The row elements are reused for other records as the table scrolls: a control focused in one would act on
  // the record it shows now.
  const onRowFocus = useFocusStaysWithRow(body, () => scroller.current?.focus({ preventScroll: true }), recordAt);
  const [headerHeight, setHeaderHeight] = useState(33);
  const { scrollTop, setScrollTop, onScroll } = useScrollOffset(recordRowHeight);
  const viewport = useElementSize(scroller);
  const { start, end } = visibleWindow(Math.max(0, scrollTop - headerHeight), viewport.height, recordRowHeight, rows.length, overscan);
  const slots = rowSlots(viewport.height, recordRowHeight, overscan);
  const drawn = slotOrder(start, end, slots);
  const keys = useRecordFocus({
    rows,
    body,
    drawn,
    rowHeight: recordRowHeight,
    page: Math.max(1, Math.floor(viewport.height / recordRowHeight) - 1),
    scroller,
    // The rows' box starts below the sticky header, which covers the top of the rows in sight.
    place: (index) => ({ top: index * recordRowHeight, height: recordRowHeight, inset: header.current?.getBoundingClientRect().height ?? headerHeight }),
    setScrollTop,
  });
  const onBodyFocus = (event: ReactFocusEvent<HTMLElement>) => {
    onRowFocus(event);
    keys.onFocus(event);
  };

  // The rows start below the header, whose height is measured once it is drawn.
  useLayoutEffect(() => {
    const head = header.current?.getBoundingClientRect().height ?? 0;
    if (head > 0 && Math.abs(head - headerHeight) > 0.5) setHeaderHeight(head);
  }, [headerHeight]);

  return (
    <div
      ref={scroller}
      tabIndex={-1}
      className="min-h-0 flex-1 overflow-auto outline-none [contain:strict]"
      onScroll={(event) => {
        keys.onScroll(event);
        onScroll(event);
      }}
      onKeyDown={keys.onKeyDown}
    >
      <div role="table" aria-rowcount={rows.length + 1} className="text-[13px]" style={{ minWidth: tableMinWidth }}>
        <div ref={header} role="rowgroup" className="bg-card sticky top-0 z-10">
          <div role="row" className="flex">
            {children}
          </div>
        </div>
        {/* The records' names, places and errors are texts to copy. */}
        {/* The Tab stop while the focused row is not drawn. */}
        <div
          ref={body}
          role="rowgroup"
          tabIndex={keys.drawn ? -1 : 0}
          className="relative outline-none select-text"
          style={{ height: rows.length * recordRowHeight }}
          onFocus={onBodyFocus}
        >
          {/* In the order of their slots: a scroll step shows the record coming into sight in the element of
              the one that left, and no row element moves in the page. */}
          {drawn.map((index) => {
            const record = rows.at(index);
            return (
              <RecordRow
                key={slotKey(index, slots)}
                record={record}
                position={index}
                stale={record.deviceSession !== deviceSession}
                focused={record.id === keys.focus}
                onOpenDevice={onOpenDevice}
                onRevealLocal={onRevealLocal}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
