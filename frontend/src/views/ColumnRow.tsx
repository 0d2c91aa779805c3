// One row of a Columns view column (see BrowserColumn for the behaviour around it).
//
// Props: `entry`, `selected`, `open` (the folder open in the next column),
// `lands` (a move target), `landingCount`, `grabbable` (a drag-out is
// possible), `dragHandlers` (selected rows only), `tabbable` (the column's one
// Tab stop), `actions` (the column's handlers, the same object for the life of
// the column).
//
// A row element is reused for another entry when its entry leaves sight, so
// the row keeps nothing of its own: everything it shows comes from its props.
import { ChevronRight, File, Folder } from "lucide-react";
import { memo } from "react";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import type { DragOutHandlers } from "../hooks/use-drag-out-gesture";
import { fileExtension } from "../lib/format";
import { moveIntoTooltip } from "./entryHelpers";
import type { FileEntry } from "./types";
import { useEntryPointer, type EntryPointerActions } from "./use-entry-pointer";

export interface ColumnRowActions extends EntryPointerActions {
  key: (entry: FileEntry, event: ReactKeyboardEvent<HTMLElement>) => void;
}

export interface ColumnRowProps {
  entry: FileEntry;
  selected: boolean;
  open: boolean;
  lands: boolean;
  landingCount: number;
  grabbable: boolean;
  dragHandlers?: DragOutHandlers;
  tabbable: boolean;
  actions: ColumnRowActions;
}

// Shared elements: a row that shows another entry keeps its icons as they are.
const fileIcon = <File aria-hidden="true" data-icon="file" className="text-muted-foreground size-3.5 shrink-0" />;
const folderIcon = <Folder aria-hidden="true" data-icon="folder" className="text-primary size-3.5 shrink-0" />;
const landingFolderIcon = <Folder aria-hidden="true" data-icon="folder" className="text-primary size-3.5 shrink-0 group-hover:fill-current" />;
const chevron = <ChevronRight aria-hidden="true" className="text-muted-foreground size-3 shrink-0" />;

// A row is drawn in a space of its own (the identity transform): when the rows above it change as the
// column scrolls, it moves without being drawn again.
// The focused row is outlined however it took the focus, a script's too (a new folder's row).
function rowClassName(selected: boolean, open: boolean, lands: boolean, grabbable: boolean): string {
  const state = selected
    ? `bg-accent/60 ${grabbable ? "cursor-grab" : "cursor-default"}`
    : open
      ? "bg-primary/20 text-foreground cursor-default"
      : lands
        ? "cursor-default hover:bg-primary/15 hover:cursor-copy"
        : "cursor-default hover:bg-secondary/70";
  return `group flex h-6 w-full items-center gap-1.5 px-2 text-xs focus:outline-2 focus:-outline-offset-2 focus:outline-ring [transform:translateX(0)] ${state}`;
}

export const ColumnRow = memo(function ColumnRow(props: ColumnRowProps) {
  const { entry, selected, lands, actions } = props;
  const pointer = useEntryPointer(entry, lands, actions);
  return (
    <div
      role="option"
      aria-selected={selected}
      tabIndex={props.tabbable ? 0 : -1}
      data-handle={entry.handle}
      data-open={props.open ? "" : undefined}
      title={lands ? moveIntoTooltip(props.landingCount, entry.name) : entry.name}
      className={rowClassName(selected, props.open, lands, props.grabbable)}
      {...props.dragHandlers}
      {...pointer}
      onKeyDown={(event) => actions.key(entry, event)}
    >
      {entry.is_folder ? (lands ? landingFolderIcon : folderIcon) : fileIcon}
      <span className="min-w-0 flex-1 truncate">{entry.name}</span>
      {entry.is_folder ? chevron : <span className="text-muted-foreground shrink-0 text-[10px]">{fileExtension(entry.name).toUpperCase()}</span>}
    </div>
  );
});
