// The log panel. Lines go into a ring as they come and the panel takes them in twice a
// second at most (once while a page run is under way), and only while it is open: a
// file-by-file run logs a line or two per file, which must not cost a copy of the kept
// lines or a drawing of them each. The lines are drawn as the text of blocks of a fixed
// run of line numbers; a new line redraws only the block it joins (and the first block,
// when the oldest line goes), and blocks out of sight are skipped by the engine's layout
// and paint, which stay inside the panel. Its end stays in view without a layout read per
// frame (see the body's scrolling below).
import { Download, X } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { errorText, invokeCommand, listenEvent, showSaveDialog } from "../bridge";
import { Button } from "../components/ui/Button";
import { Checkbox } from "../components/ui/Checkbox";
import { mergeClassNames } from "../lib/classNames";
import { nextFrame, type FrameScheduler } from "../lib/frames";
import { LogLines } from "./log-lines";

/** The same limit as the native ring. */
export const logLineCap = 2000;

/** Lines per drawn block. */
export const logBlockLines = 100;

/**
 * The least time between two intakes of the open panel. A file-by-file run brings lines at
 * every frame, and drawing, laying out and painting the panel at each of them held every
 * frame of the run up (a 5,000-file selection took three times as long with the panel
 * open); twice a second is as fast as anyone reads a log going by.
 */
export const logIntakeSpacingMs = 500;

/**
 * The least time between two intakes while a page run is under way: its lines go by faster than
 * anyone reads them either way, and each intake (its drawing, layout and paint) holds up the run's
 * chain of replies; a 5,000-file selection took 1.2-1.4 times as long with the panel open at twice
 * a second. The run's end still shows at once.
 */
export const logRunIntakeSpacingMs = 1000;

/**
 * A scheduler of intakes; `hurry` takes a waiting intake in with the next frame, and those asked
 * for within the spacing after it too.
 */
export type IntakeScheduler = FrameScheduler & { hurry?: () => void };

/**
 * The next frame at least `spacing` after the last intake it ran (read when an intake is asked
 * for). When told to hurry (a run ended), the lines still on their way from that run (its
 * summary's echo) show with the next frame each rather than up to a spacing later.
 */
export function spacedFrames(
  spacing: number | (() => number),
  frame: FrameScheduler = nextFrame,
): FrameScheduler & { hurry: () => void } {
  const spacingNow = typeof spacing === "number" ? () => spacing : spacing;
  let last = -Infinity;
  let hurriedUntil = -Infinity;
  let waiting: { timer: ReturnType<typeof setTimeout>; go: () => void } | null = null;
  const schedule = (flush: () => void) => {
    const go = () => {
      waiting = null;
      frame(() => {
        last = performance.now();
        flush();
      });
    };
    const now = performance.now();
    const wait = now < hurriedUntil ? 0 : last + spacingNow() - now;
    if (wait > 0) waiting = { timer: setTimeout(go, wait), go };
    else go();
  };
  const hurry = () => {
    hurriedUntil = performance.now() + spacingNow();
    if (!waiting) return;
    clearTimeout(waiting.timer);
    waiting.go();
  };
  return Object.assign(schedule, { hurry });
}

const redactTip =
  "Replace file and folder names with a short digest. The same file keeps the same digest, so a log still reads as a sequence.";

function withoutLineBreak(line: string): string {
  return line.endsWith("\n") ? line.slice(0, -1) : line;
}

function lineColour(line: string): string | undefined {
  return line.includes(" WARN ") ? "text-warn" : line.includes(" ERROR ") ? "text-destructive" : undefined;
}

interface LogBlockProps {
  lines: LogLines;
  /** the numbers of the block's lines, `from` up to `to` (excluded) */
  from: number;
  to: number;
}

// A line number always stands for the same text, so a block with the same numbers needs no drawing.
// A block is one element holding its lines as text, a warning or an error in a span of its colour:
// an intake during a run brings hundreds of lines, and an element a line made each intake cost the
// run's chain of replies its time (a 5,000-file selection took 1.2-1.4 times as long with the panel open).
const LogBlock = memo(
  function LogBlock({ lines, from, to }: LogBlockProps) {
    const parts: ReactNode[] = [];
    let plain = "";
    for (let n = from; n < to; n += 1) {
      const line = lines.at(n);
      const colour = lineColour(line);
      if (!colour) {
        plain += `${line}\n`;
        continue;
      }
      if (plain) parts.push(plain);
      plain = "";
      parts.push(
        <span key={n} className={colour}>
          {`${line}\n`}
        </span>,
      );
    }
    if (plain) parts.push(plain);
    return (
      <div data-slot="log-block" className="[contain-intrinsic-size:auto_1800px] [content-visibility:auto]">
        {parts}
      </div>
    );
  },
  (before, after) => before.lines === after.lines && before.from === after.from && before.to === after.to,
);

function blocksOf(lines: LogLines) {
  const blocks: { key: number; from: number; to: number }[] = [];
  if (lines.size === 0) return blocks;
  for (let block = Math.floor(lines.start / logBlockLines); block * logBlockLines < lines.end; block += 1) {
    const from = Math.max(lines.start, block * logBlockLines);
    const to = Math.min(lines.end, (block + 1) * logBlockLines);
    blocks.push({ key: block, from, to });
  }
  return blocks;
}

export interface LogPanelProps {
  open: boolean;
  onClose: () => void;
  /** a page run is in progress: its end takes what came in at once */
  busy?: boolean;
  /** when the lines that came are taken in (by default the next frame `logIntakeSpacingMs` after the last intake) */
  schedule?: IntakeScheduler;
}

export function LogPanel({ open, onClose, busy = false, schedule: given }: LogPanelProps) {
  const [lines] = useState(() => new LogLines(logLineCap));
  const running = useRef(busy);
  running.current = busy;
  const [spaced] = useState(() => spacedFrames(() => (running.current ? logRunIntakeSpacingMs : logIntakeSpacingMs)));
  const schedule = given ?? spaced;
  // Changes with every intake, so the panel draws what the ring holds.
  const [, setIntake] = useState(0);
  const [follow, setFollow] = useState(true);
  const [redactNames, setRedactNames] = useState(true);
  const [exportError, setExportError] = useState<string | null>(null);
  const latest = useRef({ redactNames, open, schedule, follow });
  latest.current = { redactNames, open, schedule, follow };
  const pending = useRef(false);

  // Draws what came, once per frame, while open; a closed panel only collects.
  const takeIn = useCallback(() => {
    if (pending.current || !latest.current.open) return;
    pending.current = true;
    latest.current.schedule(() => {
      pending.current = false;
      setIntake((n) => n + 1);
    });
  }, []);

  // A run's last lines show when it ends, not up to half a second later; the pacing is for the lines
  // of a run going by.
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) latest.current.schedule.hurry?.();
    wasBusy.current = busy;
  }, [busy]);

  // Collects from mount on, open or not: live lines first, then the backlog in front of them.
  useEffect(() => {
    let alive = true;
    let undo: (() => void) | undefined;
    listenEvent("log:line", (payload) => {
      lines.push(withoutLineBreak(String(payload ?? "")));
      takeIn();
    }).then((stop) => {
      if (alive) undo = stop;
      else stop();
    });
    invokeCommand("log_backlog")
      .then((backlog) => {
        if (!alive || !Array.isArray(backlog)) return;
        lines.prepend(backlog.map((line) => withoutLineBreak(String(line))));
        takeIn();
      })
      .catch(() => {});
    return () => {
      alive = false;
      undo?.();
    };
  }, [lines, takeIn]);

  // Following, the body scrolls from its end (a reversed column), so the engine keeps the end in view as
  // lines come with no script reading the layout. Only when the reader scrolled away from the end is it
  // brought back, once, when lines come.
  const body = useRef<HTMLDivElement>(null);
  const awayFromEnd = useRef(false);
  const newest = lines.end;
  useEffect(() => {
    if (!open || !follow || !awayFromEnd.current || !body.current) return;
    awayFromEnd.current = false;
    body.current.scrollTop = 0;
  }, [newest, open, follow]);
  const onBodyScroll = useCallback(() => {
    // Read in the scroll event, where the layout is already done.
    if (latest.current.follow && body.current) awayFromEnd.current = body.current.scrollTop < -1;
  }, []);
  // Unticking Follow turns the column the usual way round: the lines in view stay where they were.
  const changeFollow = useCallback((next: boolean) => {
    const scroller = body.current;
    const fromEnd = scroller ? -scroller.scrollTop : 0;
    flushSync(() => setFollow(next));
    if (!scroller) return;
    awayFromEnd.current = false;
    scroller.scrollTop = next ? 0 : Math.max(0, scroller.scrollHeight - scroller.clientHeight - fromEnd);
  }, []);

  const clear = useCallback(() => {
    lines.clear();
    setIntake((n) => n + 1);
  }, [lines]);

  const exportLog = useCallback(async () => {
    setExportError(null);
    try {
      const path = await showSaveDialog({ defaultPath: "porvale.log" });
      if (!path) return;
      await invokeCommand("export_log", { path, contents: lines.toArray().join("\n"), redact: latest.current.redactNames });
    } catch (error) {
      setExportError(`Could not export the log: ${errorText(error)}`);
    }
  }, [lines]);

  if (!open) return null;

  const kept = lines.size;
  const count = kept === logLineCap ? `${logLineCap}+ lines` : `${kept} lines`;
  return (
    <section aria-label="Log" className="bg-card flex h-64 shrink-0 flex-col border-t [contain:strict]">
      <div className="flex h-9 shrink-0 items-center gap-3 border-b px-3">
        <h2 className="text-muted-foreground text-[10px] font-semibold tracking-wider uppercase">Log</h2>
        <span className="text-muted-foreground tabular font-mono text-[11px]">{count}</span>
        {exportError && <span className="text-warn truncate text-xs">{exportError}</span>}
        <div className="flex-1" />
        <label className="flex items-center gap-1.5 text-xs">
          <Checkbox checked={follow} onCheckedChange={(next) => changeFollow(next === true)} />
          Follow
        </label>
        <label className="flex items-center gap-1.5 text-xs" title={redactTip}>
          <Checkbox checked={redactNames} onCheckedChange={(next) => setRedactNames(next === true)} />
          Redact names
        </label>
        <Button variant="ghost" size="sm" disabled={kept === 0} onClick={clear}>
          Clear
        </Button>
        <Button variant="ghost" size="sm" disabled={kept === 0} onClick={() => void exportLog()}>
          <Download aria-hidden="true" />
          Export
        </Button>
        <Button variant="ghost" size="icon" aria-label="Close the log" onClick={onClose}>
          <X aria-hidden="true" />
        </Button>
      </div>
      <div
        ref={body}
        className={mergeClassNames("flex min-h-0 flex-1 overflow-auto px-3 py-2 [contain:strict]", follow ? "flex-col-reverse" : "flex-col")}
        data-testid="log-body"
        data-follow={follow ? "" : undefined}
        onScroll={onBodyScroll}
      >
        {/* One child: the reversed column only moves where scrolling starts, not the order of the lines; a
            short log still stands at the top. */}
        <div className="mb-auto shrink-0">
        {kept === 0 ? (
          <p className="text-muted-foreground text-xs leading-relaxed">
            Nothing recorded yet. Lines appear here as they happen, whether or not a file destination is chosen under
            Options → Logging.
          </p>
        ) : (
          <div className="font-mono text-[11px] leading-relaxed break-all whitespace-pre-wrap select-text">
            {blocksOf(lines).map((block) => (
              <LogBlock key={block.key} lines={lines} from={block.from} to={block.to} />
            ))}
          </div>
        )}
        </div>
      </div>
    </section>
  );
}
