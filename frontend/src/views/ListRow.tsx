// One body row of the List view (see ListView for the behaviour around it).
//
// Props: `entry`, `selected`, `busy`, `columns` (which optional cells show),
// `folderSize` (number, "pending" or undefined), `lands` (the row is a move
// target), `landingCount`, `grabbable` (a drag-out is possible),
// `dragHandlers` (pointer handlers of the drag-out gesture, selected rows
// only), `onRowClick` (entry, event), `onToggle` (handle), `onOpenFolder`,
// `onMeasureFolder`, `onDownload`, `onMove`, `onRename`, `onDelete` (entry),
// `onMoveInto` (entry), `onContextMenu` (entry, point), optional.
import { File, Folder } from "lucide-react";
import { memo } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { Checkbox } from "../components/ui/Checkbox";
import type { DragOutHandlers } from "../hooks/use-drag-out-gesture";
import { mergeClassNames } from "../lib/classNames";
import { fileExtension, formatBytes } from "../lib/format";
import { isInteractiveTarget } from "../lib/selection";
import { EntryActions } from "./EntryActions";
import { moveIntoTooltip } from "./entryHelpers";
import type { FileEntry, ListColumns, Point } from "./types";

export interface ListRowProps {
  entry: FileEntry;
  selected: boolean;
  busy: boolean;
  columns: ListColumns;
  folderSize: number | "pending" | undefined;
  lands: boolean;
  landingCount: number;
  grabbable: boolean;
  dragHandlers?: DragOutHandlers;
  onRowClick: (entry: FileEntry, event: ReactMouseEvent<HTMLElement>) => void;
  onToggle: (handle: number) => void;
  onOpenFolder: (entry: FileEntry) => void;
  onMeasureFolder: (entry: FileEntry) => void;
  onDownload: (entry: FileEntry) => void;
  onMove: (entry: FileEntry) => void;
  onRename: (entry: FileEntry) => void;
  onDelete: (entry: FileEntry) => void;
  onMoveInto?: (entry: FileEntry) => void;
  onContextMenu?: (entry: FileEntry, at: Point) => void;
}

function SizeCell({ entry, folderSize, busy, onMeasureFolder }: Pick<ListRowProps, "entry" | "folderSize" | "busy" | "onMeasureFolder">) {
  if (!entry.is_folder) return <>{formatBytes(entry.size)}</>;
  if (folderSize === "pending") return <span className="text-muted-foreground">measuring…</span>;
  if (typeof folderSize === "number") return <>{formatBytes(folderSize)}</>;
  return (
    <button
      type="button"
      className="text-primary font-sans hover:underline disabled:pointer-events-none disabled:opacity-45"
      title="Add up everything inside this folder"
      disabled={busy}
      onClick={() => onMeasureFolder(entry)}
    >
      measure
    </button>
  );
}

export const ListRow = memo(function ListRow(props: ListRowProps) {
  const { entry, selected, busy, columns, lands, landingCount, grabbable, dragHandlers } = props;
  return (
    <tr
      data-handle={entry.handle}
      data-selected={selected ? "" : undefined}
      title={lands ? moveIntoTooltip(landingCount, entry.name) : undefined}
      className={mergeClassNames(
        "group h-8",
        entry.is_folder && "cursor-pointer",
        selected ? "bg-accent/40" : lands ? "hover:bg-primary/15 hover:cursor-copy" : "hover:bg-secondary/70",
        selected && lands && "hover:cursor-copy",
        selected && grabbable && "cursor-grab",
      )}
      {...dragHandlers}
      onClick={(event) => {
        if (isInteractiveTarget(event.target)) return;
        if (lands) {
          if (event.detail === 1) props.onMoveInto?.(entry);
          return;
        }
        props.onRowClick(entry, event);
      }}
      onDoubleClick={(event) => {
        if (entry.is_folder && !isInteractiveTarget(event.target)) props.onOpenFolder(entry);
      }}
      onContextMenu={(event) => {
        if (!props.onContextMenu) return;
        event.preventDefault();
        props.onContextMenu(entry, { x: event.clientX, y: event.clientY });
      }}
    >
      <td className="border-b px-2.5 align-middle">
        <Checkbox checked={selected} aria-label={`Select ${entry.name}`} onCheckedChange={() => props.onToggle(entry.handle)} />
      </td>
      <td className="border-b px-2">
        <div className="flex min-w-0 items-center gap-2">
          {entry.is_folder ? (
            <Folder
              aria-hidden="true"
              data-icon="folder"
              className={mergeClassNames("text-primary size-4 shrink-0 transition-transform", lands && "scale-110 group-hover:fill-current")}
            />
          ) : (
            <File aria-hidden="true" data-icon="file" className="text-muted-foreground size-4 shrink-0" />
          )}
          {entry.is_folder ? (
            <button type="button" className="min-w-0 truncate text-left font-medium hover:underline" onClick={() => props.onOpenFolder(entry)}>
              {entry.name}
            </button>
          ) : (
            <span className="min-w-0 truncate">{entry.name}</span>
          )}
        </div>
      </td>
      {columns.kind && (
        <td className="text-muted-foreground truncate border-b px-2 text-xs">
          {entry.is_folder ? "folder" : fileExtension(entry.name) || "file"}
        </td>
      )}
      {columns.size && (
        <td className="truncate border-b px-2 text-right font-mono text-xs tabular">
          <SizeCell entry={entry} folderSize={props.folderSize} busy={busy} onMeasureFolder={props.onMeasureFolder} />
        </td>
      )}
      <td className="border-b p-0 text-right">
        <div className="flex justify-end opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
          <EntryActions
            entry={entry}
            busy={busy}
            onDownload={props.onDownload}
            onMove={props.onMove}
            onRename={props.onRename}
            onDelete={props.onDelete}
          />
        </div>
      </td>
    </tr>
  );
});
