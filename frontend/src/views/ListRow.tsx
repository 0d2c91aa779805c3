// One body row of the List view (see ListView for the behaviour around it).
//
// Props: `id` (the row element's), `position` (the entry's index in the
// view), `top` (the row's offset in the rows' box, px), `entry`, `selected`,
// `busy`, `kind` and `size` (the optional cells shown), `folderSize`
// (number, "pending" or undefined), `lands` (the row is a move target),
// `landingCount`, `grabbable` (a drag-out is possible),
// `dragHandlers` (pointer handlers of the drag-out gesture, selected rows
// only), `tabbable` (the row holds the view's keyboard focus: its controls
// are in the tab order, after the view itself), `actions` (the view's handlers, the same object for the life of the
// view, each taking the entry it acts on).
//
// A row element is reused for another entry when its entry leaves sight, so
// the row keeps nothing of its own: everything it shows comes from its props,
// except whether the pointer or the focus is in it (which the element keeps).
// Each row is placed on its own (absolutely, at `top`) and its cells take
// their widths from the view's column variables, so drawing one row lays out
// that row only, not the rows around it.
import { File, Folder } from "lucide-react";
import { memo } from "react";
import { Checkbox } from "../components/ui/Checkbox";
import type { DragOutHandlers } from "../hooks/use-drag-out-gesture";
import { fileExtension, formatBytes } from "../lib/format";
import type { EntryHandlers } from "./entry-handlers";
import { EntryActions } from "./EntryActions";
import { listCellClass } from "./list-cells";
import type { FileEntry } from "./types";
import { useEntryElement } from "./use-entry-pointer";

export interface ListRowActions extends EntryHandlers {
  measureFolder: (entry: FileEntry) => void;
}

export interface ListRowProps {
  id: string;
  position: number;
  top: number;
  entry: FileEntry;
  selected: boolean;
  busy: boolean;
  kind: boolean;
  size: boolean;
  folderSize: number | "pending" | undefined;
  lands: boolean;
  landingCount: number;
  grabbable: boolean;
  dragHandlers?: DragOutHandlers;
  tabbable: boolean;
  actions: ListRowActions;
}

// Shared elements: a row that shows another entry keeps its icons as they are.
const fileIcon = <File aria-hidden="true" data-icon="file" className="text-muted-foreground size-4 shrink-0" />;
const folderIcon = <Folder aria-hidden="true" data-icon="folder" className="text-primary size-4 shrink-0 transition-transform" />;
const landingFolderIcon = (
  <Folder aria-hidden="true" data-icon="folder" className="text-primary size-4 shrink-0 transition-transform scale-110 group-hover:fill-current" />
);

// The row that holds the keyboard focus is outlined while the view has the page focus, selected or
// not, from the moment it takes it (a new folder's row is focused and not selected).
function rowClassName(folder: boolean, selected: boolean, lands: boolean, grabbable: boolean, focused: boolean): string {
  const cursor = selected && grabbable ? " cursor-grab" : folder ? " cursor-pointer" : "";
  const tint = selected ? " bg-accent/40" : lands ? " hover:bg-primary/15 hover:cursor-copy" : " hover:bg-secondary/70";
  const ring = focused ? " group-focus/view:outline-2 group-focus/view:-outline-offset-2 group-focus/view:outline-ring" : "";
  return `group absolute inset-x-0 flex h-8 items-center border-b${cursor}${tint}${ring}${selected && lands ? " hover:cursor-copy" : ""}`;
}

function SizeCell({ entry, folderSize, busy, actions, tabIndex }: Pick<ListRowProps, "entry" | "folderSize" | "busy" | "actions"> & { tabIndex: number }) {
  if (!entry.is_folder) return <>{formatBytes(entry.size)}</>;
  if (folderSize === "pending") return <span className="text-muted-foreground">measuring…</span>;
  if (typeof folderSize === "number") return <>{formatBytes(folderSize)}</>;
  return (
    <button
      type="button"
      className="text-primary font-sans hover:underline disabled:pointer-events-none disabled:opacity-45"
      title="Add up everything inside this folder"
      disabled={busy}
      tabIndex={tabIndex}
      onClick={() => actions.measureFolder(entry)}
    >
      measure
    </button>
  );
}

export const ListRow = memo(function ListRow(props: ListRowProps) {
  const { entry, selected, busy, lands, actions } = props;
  const folder = entry.is_folder;
  const { element, actionsShown, tabIndex } = useEntryElement(props);
  return (
    // Row 1 is the header row.
    <div
      {...element}
      role="row"
      aria-rowindex={props.position + 2}
      className={rowClassName(folder, selected, lands, props.grabbable, props.tabbable)}
      style={{ top: props.top }}
    >
      <div role="gridcell" className={listCellClass.check}>
        <Checkbox checked={selected} aria-label={`Select ${entry.name}`} tabIndex={tabIndex} onCheckedChange={() => actions.toggle(entry.handle)} />
      </div>
      <div role="gridcell" className={listCellClass.name}>
        {folder ? (lands ? landingFolderIcon : folderIcon) : fileIcon}
        {folder ? (
          <button
            type="button"
            tabIndex={tabIndex}
            title={entry.name}
            className="min-w-0 truncate text-left font-medium hover:underline"
            onClick={() => actions.openFolder(entry)}
          >
            {entry.name}
          </button>
        ) : (
          <span className="min-w-0 truncate" title={entry.name}>
            {entry.name}
          </span>
        )}
      </div>
      {props.kind && <div role="gridcell" className={`${listCellClass.kind} text-muted-foreground truncate text-xs`}>{folder ? "folder" : fileExtension(entry.name) || "file"}</div>}
      {props.size && (
        <div role="gridcell" className={`${listCellClass.size} truncate text-right font-mono text-xs tabular`}>
          <SizeCell entry={entry} folderSize={props.folderSize} busy={busy} actions={actions} tabIndex={tabIndex} />
        </div>
      )}
      {/* The actions draw their icons only while they show, and transparent icons are not laid out: a list draws many rows and shows one row's actions. */}
      <div
        role="gridcell"
        className={`${listCellClass.actions} flex justify-end opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 [&_svg]:hidden group-focus-within:[&_svg]:block group-hover:[&_svg]:block`}
      >
        <EntryActions entry={entry} busy={busy} icons={actionsShown} tabbable={props.tabbable} actions={actions} />
      </div>
    </div>
  );
});
