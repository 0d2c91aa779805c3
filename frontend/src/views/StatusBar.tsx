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

// The note wraps onto a second line where the bar is narrow (two lines fit its height), and
// shows its whole text on hover where even two are not enough.
function FoldersNote({ showHidden }: { showHidden: boolean }) {
  const text = `Folders download whole, including everything inside${showHidden ? ", hidden files included" : "; hidden files skipped"}`;
  return (
    <span data-slot="folders-note" title={text} className="text-muted-foreground line-clamp-2 min-w-0 leading-tight">
      {text}
    </span>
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
        "flex h-9 shrink-0 items-center gap-3 border-b px-4 text-xs",
        state === "marked" ? "bg-primary/10" : state === "selection" ? "bg-accent/25" : "bg-card",
      )}
    >
      {marked ? (
        <>
          <span className="font-medium">{`${objects(marked.count)} from ${marked.from} ready to move`}</span>
          <span className="text-muted-foreground truncate">
            {marked.isSource
              ? "This is where they already are. Walk to another folder or Storage."
              : "The Device moves them itself, so nothing is copied over USB."}
          </span>
          <div className="flex-1" />
          <Button variant="ghost" size="sm" disabled={busy} onClick={props.onCancelMove}>
            Cancel
          </Button>
          <Button variant="default" size="sm" disabled={busy || marked.isSource} onClick={props.onMoveHere}>
            <FolderInput aria-hidden="true" />
            Move here
          </Button>
        </>
      ) : selectedCount > 0 ? (
        <>
          <span className="shrink-0 font-medium">{`${props.selectionLabel} selected`}</span>
          {props.selectedFolders > 0 && <FoldersNote showHidden={props.showHidden} />}
          <div className="flex-1" />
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
        </>
      ) : (
        <>
          <span className="text-muted-foreground tabular font-mono text-[11px]">
            {props.totalBytes > 0 ? `${objects(props.objectCount)} · ${formatBytes(props.totalBytes)}` : objects(props.objectCount)}
          </span>
          {props.skippedCount > 0 && (
            <span
              className="text-warn text-[11px]"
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
