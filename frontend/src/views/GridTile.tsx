// One tile of the Grid view: picture (thumbnail, folder or file icon), name
// and size, a selection checkbox and the Object's actions.
//
// Props: `id` (the tile element's), `column` (its column in the view's row),
// `file` (FileEntry), `busy`, `selected` (bool), `thumbnail` (data URL
// or undefined), `grabbable` (a drag-out is possible), `dragHandlers` (pointer
// handlers of the drag-out gesture, selected tiles only), `tabbable` (the tile
// holds the view's keyboard focus: its controls are in the tab order, after the
// view itself), `lands` (the tile is
// a move target), `landingCount` (Objects that would move), `actions` (the
// view's handlers, the same object for the life of the view, each taking the
// entry it acts on).
//
// A tile element is reused for another entry when its entry leaves sight, so
// the tile keeps nothing of its own: everything it shows comes from its props,
// except whether the pointer or the focus is in it (which the element keeps).
import { File, Folder } from "lucide-react";
import { memo } from "react";
import { Checkbox } from "../components/ui/Checkbox";
import type { DragOutHandlers } from "../hooks/use-drag-out-gesture";
import { formatBytes } from "../lib/format";
import type { EntryHandlers } from "./entry-handlers";
import { EntryActions } from "./EntryActions";
import type { FileEntry } from "./types";
import { useEntryElement } from "./use-entry-pointer";

export interface GridTileProps {
  id: string;
  column: number;
  file: FileEntry;
  busy: boolean;
  selected: boolean;
  thumbnail?: string;
  grabbable: boolean;
  dragHandlers?: DragOutHandlers;
  tabbable: boolean;
  lands: boolean;
  landingCount: number;
  actions: EntryHandlers;
}

// Shared elements: a tile that shows another entry keeps its icons as they are.
const fileIcon = <File aria-hidden="true" data-icon="file" className="text-muted-foreground size-9" />;
const folderIcon = <Folder aria-hidden="true" data-icon="folder" className="text-primary size-10 transition-transform" />;
const landingFolderIcon = <Folder aria-hidden="true" data-icon="folder" className="text-primary size-10 transition-transform scale-110 group-hover:fill-current" />;

// The tile that holds the keyboard focus is outlined while the view has the page focus, selected or not.
function tileClassName(folder: boolean, selected: boolean, lands: boolean, grabbable: boolean, focused: boolean): string {
  const cursor = selected && grabbable ? " cursor-grab" : folder ? " cursor-pointer" : "";
  // A selected move target takes the target's tint.
  const ring = selected ? ` ring-primary/60 ring-2${lands ? "" : " bg-accent/40"}` : "";
  const target = lands ? " border-primary bg-primary/15 hover:cursor-copy" : "";
  const focus = focused ? " group-focus/view:outline-2 group-focus/view:outline-offset-1 group-focus/view:outline-ring" : "";
  return `group relative flex h-full w-full flex-col overflow-hidden rounded-lg border${cursor}${ring}${target}${focus}`;
}

export const GridTile = memo(function GridTile(props: GridTileProps) {
  const { file, selected, lands, thumbnail, actions } = props;
  const { element, actionsShown, tabIndex } = useEntryElement({ ...props, entry: file });
  return (
    <div {...element} role="gridcell" aria-colindex={props.column + 1} className={tileClassName(file.is_folder, selected, lands, props.grabbable, props.tabbable)}>
      <div className="bg-secondary/40 flex min-h-0 flex-1 items-center justify-center overflow-hidden">
        {file.is_folder ? (
          lands ? (
            landingFolderIcon
          ) : (
            folderIcon
          )
        ) : thumbnail ? (
          // Keyed by the entry: a tile that shows another entry never shows the last one's picture meanwhile.
          <img key={file.handle} src={thumbnail} alt="" loading="lazy" draggable={false} className="size-full object-cover" />
        ) : (
          fileIcon
        )}
      </div>
      <div className="flex h-[38px] shrink-0 flex-col justify-center px-2">
        {file.is_folder ? (
          <button
            type="button"
            title={file.name}
            tabIndex={tabIndex}
            className="truncate text-left text-[11px] font-medium hover:underline"
            onClick={() => actions.openFolder(file)}
          >
            {file.name}
          </button>
        ) : (
          <span title={file.name} className="truncate text-[11px]">
            {file.name}
          </span>
        )}
        <span className="text-muted-foreground truncate text-[10px]">{file.is_folder ? "folder" : formatBytes(file.size)}</span>
      </div>
      {/* The blur shows only over a picture; over the plain area it would change nothing and costs the engine a layer per tile. */}
      <div className="absolute top-1.5 left-1.5 flex">
        <Checkbox
          checked={selected}
          aria-label={`Select ${file.name}`}
          tabIndex={tabIndex}
          className={thumbnail ? "bg-card/90 backdrop-blur-sm" : "bg-card/90"}
          onCheckedChange={() => actions.toggle(file.handle)}
        />
      </div>
      {/* The actions draw their icons only while they show, and transparent icons are not laid out: a grid draws many tiles and shows one tile's actions. */}
      <div className="absolute top-1 right-1 flex gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 [&_svg]:hidden group-focus-within:[&_svg]:block group-hover:[&_svg]:block">
        <EntryActions
          entry={file}
          busy={props.busy}
          compact
          icons={actionsShown}
          tabbable={props.tabbable}
          actions={actions}
        />
      </div>
    </div>
  );
});
