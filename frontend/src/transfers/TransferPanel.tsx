// TransferPanel: the strip at the bottom of the main column with the live
// progress of the file now moving, the last run's summary, the stop button and
// the newest records. The record list is resized by dragging the handle above
// the header; it draws only the rows in sight (and a few around them), so a
// long page load of transfers costs each new record the same.
//   props: progress (TransferProgress | null), lastRun (RunSummary | null),
//          queue (QueuePosition | null), verifying, done, records, cancelling,
//          onReveal?, onCancel?, onClear?, onDismiss? (an absent callback hides its control)
import { FolderOpen, X } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { Badge } from "../components/ui/Badge";
import { Button } from "../components/ui/Button";
import { ProgressBar, type ProgressTone } from "../components/ui/ProgressBar";
import { formatBytes, formatSpeed, percentOf, secondsLeft } from "../lib/format";
import { visibleWindow } from "../lib/selection";
import { useScrollOffset } from "../views/row-window";
import { DirectionIcon } from "./DirectionIcon";
import { runSummaryText, runSummaryTooltip } from "./summary";
import { TransferStatusText } from "./TransferStatusText";
import type { QueuePosition, RunSummary, TransferProgress, TransferRecord } from "./types";

export const stopTooltip = "Stops the whole transfer, including any files it has not started yet.";
export const clearTooltip = "Removes the transfers that have finished. Anything still running stays.";

export const panelListHeight = { initial: 96, min: 64, max: 520 };
/** Each record's row is 24 px high. */
export const panelRowHeight = 24;
const overscan = 8;

export interface TransferPanelProps {
  progress: TransferProgress | null;
  lastRun: RunSummary | null;
  queue: QueuePosition | null;
  verifying: boolean;
  done: boolean;
  records: readonly TransferRecord[];
  cancelling: boolean;
  onReveal?: () => void;
  onCancel?: () => void;
  onClear?: () => void;
  onDismiss?: () => void;
}

function useListHeight() {
  const [height, setHeight] = useState(panelListHeight.initial);
  const drag = useRef<{ y: number; height: number } | null>(null);
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const start = drag.current;
      if (!start) return;
      const next = start.height - (event.clientY - start.y);
      setHeight(Math.min(panelListHeight.max, Math.max(panelListHeight.min, next)));
    };
    const up = () => {
      drag.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, []);
  const begin = (event: ReactPointerEvent<HTMLElement>) => {
    event.preventDefault();
    drag.current = { y: event.clientY, height };
  };
  return { height, begin };
}

function ProgressBlock({
  progress,
  queue,
  verifying,
  done,
  onReveal,
}: Pick<TransferPanelProps, "queue" | "verifying" | "done" | "onReveal"> & { progress: TransferProgress }) {
  const { filename, bytes_transferred: moved, total_bytes: total, speed_bps: speed } = progress;
  const complete = total > 0 && moved >= total;
  const tone: ProgressTone = done ? "verified" : complete && verifying ? "verifying" : "active";
  const speedText = formatSpeed(speed);
  const left = secondsLeft(moved, total, speed);
  let figures = `${formatBytes(moved)} / ${formatBytes(total)}`;
  if (!done && speedText !== "") figures += ` · ${speedText}`;
  if (!done && left !== null) figures += ` · ${left}s left`;
  return (
    <div data-slot="transfer-progress" className="flex shrink-0 flex-col gap-1.5 px-3 pb-2">
      {/* The name gives way first, down to 8rem; where the panel is narrower still, the
          figures (and the reveal button) take a row below it. */}
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-xs">
        <span data-slot="transfer-file" className="max-w-max min-w-0 grow basis-32 truncate font-semibold" title={filename}>
          {filename}
        </span>
        {queue && (
          <span className="text-muted-foreground shrink-0 tabular-nums">
            {queue.index} of {queue.total}
          </span>
        )}
        {done ? (
          <Badge tone="good" dot>
            {verifying ? "Complete · checksum verified" : "Complete"}
          </Badge>
        ) : tone === "verifying" ? (
          <Badge tone="warn">Verifying checksum</Badge>
        ) : null}
        <div className="ml-auto flex shrink-0 items-center gap-2">
          {done && onReveal && (
            <Button variant="ghost" size="sm" onClick={onReveal}>
              <FolderOpen aria-hidden="true" />
              Open at location
            </Button>
          )}
          <span data-slot="transfer-figures" className="text-muted-foreground tabular-nums">
            {figures}
          </span>
        </div>
      </div>
      <ProgressBar value={percentOf(moved, total)} tone={tone} aria-label={`${filename} transfer progress`} />
    </div>
  );
}

const RecordRow = memo(function RecordRow({ record }: { record: TransferRecord }) {
  return (
    <li data-record={record.id} className="flex h-6 min-w-0 items-center gap-2 px-3 text-xs">
      <DirectionIcon direction={record.direction} />
      <span className="min-w-0 truncate" title={record.name}>
        {record.name}
      </span>
      <TransferStatusText record={record} />
      <div className="flex-1" />
      <span className="text-muted-foreground shrink-0 tabular-nums">{formatBytes(record.bytes)}</span>
    </li>
  );
});

/**
 * The records newest first; the rows out of sight are padding of the list. A run that starts
 * brings the top of the list into view, where its records come.
 */
function RecordList({ records, height, running }: { records: readonly TransferRecord[]; height: number; running: boolean }) {
  const { scrollTop, setScrollTop, onScroll } = useScrollOffset(panelRowHeight);
  const list = useRef<HTMLDivElement>(null);
  const wasRunning = useRef(running);
  useLayoutEffect(() => {
    if (running && !wasRunning.current && list.current) {
      list.current.scrollTop = 0;
      setScrollTop(0);
    }
    wasRunning.current = running;
  }, [running, setScrollTop]);
  const count = records.length;
  const { start, end } = visibleWindow(scrollTop, height, panelRowHeight, count, overscan);
  const rows: TransferRecord[] = [];
  for (let index = start; index < end; index += 1) rows.push(records[count - 1 - index]);
  return (
    <div ref={list} data-slot="transfer-list" className="min-h-0 shrink-0 overflow-auto border-t" style={{ height }} onScroll={onScroll}>
      {count === 0 ? (
        <p className="text-muted-foreground px-3 py-2 text-xs">Transfers appear here as they happen, newest first.</p>
      ) : (
        <ul
          aria-label="Recent transfers"
          style={{ paddingTop: start * panelRowHeight, paddingBottom: (count - end) * panelRowHeight }}
        >
          {rows.map((record) => (
            <RecordRow key={record.id} record={record} />
          ))}
        </ul>
      )}
    </div>
  );
}

export function TransferPanel(props: TransferPanelProps) {
  const { progress, lastRun, done, records, cancelling, onCancel, onClear, onDismiss } = props;
  const { height, begin } = useListHeight();
  return (
    <section aria-label="Transfers" data-slot="transfer-panel" className="bg-card flex shrink-0 flex-col border-t">
      <div
        role="separator"
        aria-label="Resize the transfer panel"
        aria-orientation="horizontal"
        className="hover:bg-primary/40 h-1.5 shrink-0 cursor-row-resize"
        onPointerDown={begin}
      />
      <div className="flex h-8 shrink-0 items-center gap-3 px-3">
        <h2 className="text-muted-foreground text-[10px] font-semibold tracking-wider uppercase">Transfers</h2>
        {lastRun && done && (
          <span data-slot="run-summary" className="text-muted-foreground truncate text-xs" title={runSummaryTooltip(lastRun)}>
            {runSummaryText(lastRun)}
          </span>
        )}
        <div className="flex-1" />
        {onCancel && (
          <Button variant="ghost" size="sm" disabled={cancelling} title={stopTooltip} onClick={onCancel}>
            <X aria-hidden="true" />
            {cancelling ? "Stopping…" : "Stop transfer"}
          </Button>
        )}
        {onClear && (
          <Button variant="ghost" size="sm" title={clearTooltip} onClick={onClear}>
            Clear finished
          </Button>
        )}
        {onDismiss && (
          <Button variant="ghost" size="icon" aria-label="Close the transfer panel" onClick={onDismiss}>
            <X aria-hidden="true" />
          </Button>
        )}
      </div>
      {progress && (
        <ProgressBlock progress={progress} queue={props.queue} verifying={props.verifying} done={done} onReveal={props.onReveal} />
      )}
      <RecordList records={records} height={height} running={!done} />
    </section>
  );
}
