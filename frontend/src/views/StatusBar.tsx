// The bar directly above a folder tab's view: the folder's totals, or the
// selection with its actions, or the Objects marked for a move.
//
// Props: `objectCount`, `skippedCount`, `totalBytes`, `selectionLabel` (e.g.
// "2 files and 1 folder"), `selectedCount`, `selectedFolders`, `showHidden`,
// `busy`, `marked` (MarkedSummary {count, from, isSource} or null), `canMove`
// (the device moves Objects between its own folders).
// Callbacks: `onClear`, `onDelete`, `onDownload`, `onMarkForMove`,
// `onMoveHere`, `onCancelMove` (no arguments).
import { Download, FolderInput, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../components/ui/Button";
import { mergeClassNames } from "../lib/classNames";
import { COMPUTER } from "../lib/platform";
import { formatBytes } from "../lib/format";
import type { MarkedSummary } from "./types";

export interface StatusBarProps {
  objectCount: number;
  skippedCount: number;
  totalBytes: number;
  selectionLabel: string;
  selectedCount: number;
  selectedFolders: number;
  showHidden: boolean;
  busy: boolean;
  marked: MarkedSummary | null;
  canMove: boolean;
  onClear: () => void;
  onDelete: () => void;
  onDownload: () => void;
  onMarkForMove: () => void;
  onMoveHere: () => void;
  onCancelMove: () => void;
}

// Under the selection, in a smaller size. Where the bar is narrow the note breaks after its
// first clause, its separator kept at the end of that line, so neither part is cut mid-word
// (only a first clause wider than the whole bar is cut, its whole text on hover).
function FoldersNote({ showHidden }: { showHidden: boolean }) {
  const lead = `Folders download whole, including everything inside${showHidden ? "," : ";"}`;
  const key = showHidden ? " hidden files included" : " hidden files skipped";
  return (
    <span data-slot="folders-note" title={`${lead}${key}`} className="text-muted-foreground flex min-w-0 flex-wrap gap-x-1 text-[11px]">
      <span className="max-w-full truncate">{lead}</span>
      <span data-slot="folders-note-key" className="whitespace-nowrap">
        {key}
      </span>
    </span>
  );
}

// The bar's words: its state in medium weight with a note under it. It keeps at least 14rem
// beside the buttons; where the bar is narrower, the buttons take a row of their own below.
function BarText({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div data-slot="status-text" className="flex min-w-0 grow basis-56 flex-col justify-center leading-tight">
      <span className="truncate font-medium" title={label}>
        {label}
      </span>
      {children}
    </div>
  );
}

// The bar's buttons, together at its right end.
function BarActions({ children }: { children: ReactNode }) {
  return (
    <div data-slot="status-actions" className="ml-auto flex shrink-0 items-center gap-1.5">
      {children}
    </div>
  );
}

const objects = (n: number) => `${n} ${n === 1 ? "Object" : "Objects"}`;

export function StatusBar(props: StatusBarProps) {
  const { marked, selectedCount, busy } = props;
  const moveWhy = props.canMove
    ? `Mark these, walk to another folder or Storage on the Device, then choose Move here. Nothing is copied to the ${COMPUTER}.`
    : "This Device does not offer moving Objects between its own folders";
  const state = marked ? "marked" : selectedCount > 0 ? "selection" : "totals";
  return (
    <div
      data-state={state}
      className={mergeClassNames(
        "flex min-h-9 shrink-0 flex-wrap items-center gap-x-3 gap-y-1 border-b px-4 py-0.5 text-xs",
        state === "marked" ? "bg-primary/10" : state === "selection" ? "bg-accent/25" : "bg-card",
      )}
    >
      {marked ? (
        <>
          <BarText label={`${objects(marked.count)} from ${marked.from} ready to move`}>
            <span className="text-muted-foreground truncate text-[11px]">
              {marked.isSource
                ? "This is where they already are. Walk to another folder or Storage."
                : "The Device moves them itself, so nothing is copied over USB."}
            </span>
          </BarText>
          <BarActions>
            <Button variant="ghost" size="sm" disabled={busy} onClick={props.onCancelMove}>
              Cancel
            </Button>
            <Button variant="default" size="sm" disabled={busy || marked.isSource} onClick={props.onMoveHere}>
              <FolderInput aria-hidden="true" />
              Move here
            </Button>
          </BarActions>
        </>
      ) : selectedCount > 0 ? (
        <>
          <BarText label={`${props.selectionLabel} selected`}>
            {props.selectedFolders > 0 ? <FoldersNote showHidden={props.showHidden} /> : null}
          </BarText>
          <BarActions>
            <Button variant="ghost" size="sm" disabled={busy} onClick={props.onClear}>
              Clear
            </Button>
            {/* A disabled button takes no pointer events, so its wrapper carries the tooltip too. */}
            <span className="inline-flex" title={moveWhy}>
              <Button variant="ghost" size="sm" disabled={busy || !props.canMove} title={moveWhy} onClick={props.onMarkForMove}>
                <FolderInput aria-hidden="true" />
                Move on Device…
              </Button>
            </span>
            <Button variant="ghost" size="sm" className="hover:text-destructive" disabled={busy} onClick={props.onDelete}>
              <Trash2 aria-hidden="true" />
              Delete
            </Button>
            <Button variant="default" size="sm" disabled={busy} onClick={props.onDownload}>
              <Download aria-hidden="true" />
              Download
            </Button>
          </BarActions>
        </>
      ) : (
        <>
          <span className="text-muted-foreground tabular font-mono text-[11px]">
            {props.totalBytes > 0 ? `${objects(props.objectCount)} · ${formatBytes(props.totalBytes)}` : objects(props.objectCount)}
          </span>
          {props.skippedCount > 0 && (
            <span
              className="text-warn max-w-full truncate text-[11px]"
              title="The Device refused to describe these, so they cannot be listed, downloaded or moved. Everything else here is real."
            >
              {`${objects(props.skippedCount)} the Device would not describe`}
            </span>
          )}
        </>
      )}
    </div>
  );
}
