import { Download, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invokeCommand, listenEvent, showSaveDialog } from "../bridge";
import { Button } from "../components/ui/Button";
import { Checkbox } from "../components/ui/Checkbox";
import { mergeClassNames } from "../lib/classNames";

/** The same limit as the native ring. */
export const logLineCap = 2000;

const redactTip =
  "Replace file and folder names with a short digest. The same file keeps the same digest, so a log still reads as a sequence.";

function withoutLineBreak(line: string): string {
  return line.endsWith("\n") ? line.slice(0, -1) : line;
}

function capped(lines: string[]): string[] {
  return lines.length > logLineCap ? lines.slice(lines.length - logLineCap) : lines;
}

export interface LogPanelProps {
  open: boolean;
  onClose: () => void;
}

export function LogPanel({ open, onClose }: LogPanelProps) {
  const [lines, setLines] = useState<string[]>([]);
  const [follow, setFollow] = useState(true);
  const [redactNames, setRedactNames] = useState(true);
  const [exportError, setExportError] = useState<string | null>(null);
  const end = useRef<HTMLDivElement>(null);
  const latest = useRef({ lines, redactNames });
  latest.current = { lines, redactNames };

  // Collects from mount on, open or not: live lines first, then the backlog in front of them.
  useEffect(() => {
    let alive = true;
    let undo: (() => void) | undefined;
    listenEvent("log:line", (payload) => {
      const line = withoutLineBreak(String(payload ?? ""));
      setLines((previous) => capped([...previous, line]));
    }).then((stop) => {
      if (alive) undo = stop;
      else stop();
    });
    invokeCommand("log_backlog")
      .then((backlog) => {
        if (!alive || !Array.isArray(backlog)) return;
        const kept = backlog.map((line) => withoutLineBreak(String(line)));
        setLines((received) => capped([...kept, ...received]));
      })
      .catch(() => {});
    return () => {
      alive = false;
      undo?.();
    };
  }, []);

  useEffect(() => {
    if (open && follow) end.current?.scrollIntoView?.({ block: "end" });
  }, [lines, open, follow]);

  const exportLog = useCallback(async () => {
    setExportError(null);
    try {
      const path = await showSaveDialog({ defaultPath: "porvale.log" });
      if (!path) return;
      const { lines: current, redactNames: redact } = latest.current;
      await invokeCommand("export_log", { path, contents: current.join("\n"), redact });
    } catch (error) {
      setExportError(`Could not export the log: ${errorText(error)}`);
    }
  }, []);

  if (!open) return null;

  const count = lines.length === logLineCap ? `${logLineCap}+ lines` : `${lines.length} lines`;
  return (
    <section aria-label="Log" className="bg-card flex h-64 shrink-0 flex-col border-t">
      <div className="flex h-9 shrink-0 items-center gap-3 border-b px-3">
        <h2 className="text-muted-foreground text-[10px] font-semibold tracking-wider uppercase">Log</h2>
        <span className="text-muted-foreground tabular font-mono text-[11px]">{count}</span>
        {exportError && <span className="text-warn truncate text-xs">{exportError}</span>}
        <div className="flex-1" />
        <label className="flex items-center gap-1.5 text-xs">
          <Checkbox checked={follow} onCheckedChange={(next) => setFollow(next === true)} />
          Follow
        </label>
        <label className="flex items-center gap-1.5 text-xs" title={redactTip}>
          <Checkbox checked={redactNames} onCheckedChange={(next) => setRedactNames(next === true)} />
          Redact names
        </label>
        <Button variant="ghost" size="sm" disabled={lines.length === 0} onClick={() => setLines([])}>
          Clear
        </Button>
        <Button variant="ghost" size="sm" disabled={lines.length === 0} onClick={() => void exportLog()}>
          <Download aria-hidden="true" />
          Export
        </Button>
        <Button variant="ghost" size="icon" aria-label="Close the log" onClick={onClose}>
          <X aria-hidden="true" />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto px-3 py-2" data-testid="log-body">
        {lines.length === 0 ? (
          <p className="text-muted-foreground text-xs leading-relaxed">
            Nothing recorded yet. Lines appear here as they happen, whether or not a file destination is chosen under
            Options → Logging.
          </p>
        ) : (
          <div className="font-mono text-[11px] leading-relaxed break-all whitespace-pre-wrap select-text">
            {lines.map((line, index) => (
              <div
                key={index}
                className={mergeClassNames(
                  line.includes(" WARN ") ? "text-warn" : line.includes(" ERROR ") ? "text-destructive" : undefined,
                )}
              >
                {line}
              </div>
            ))}
          </div>
        )}
        <div ref={end} />
      </div>
    </section>
  );
}
