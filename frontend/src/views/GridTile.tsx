// One tile of the Grid view: picture (thumbnail, folder or file icon), name
// and size, a selection checkbox and the Object's actions.
//
// Props: `file` (FileEntry), `busy`, `selected` (bool), `thumbnail` (data URL
// or undefined), `onToggle` (handle), `onClickTile` (entry, click event),
// `onOpenFolder`, `onDownload`, `onMove`, `onRename`, `onDelete` (entry),
// `onDragOut` (entry, optional), `lands` (the tile is a move target),
// `landingCount` (Objects that would move), `onMoveInto` (entry, optional),
// `onContextMenu` (entry, {x, y}, optional).
import { File, Folder } from "lucide-react";
import { memo } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { Checkbox } from "../components/ui/Checkbox";
import { useDragOutGesture } from "../hooks/use-drag-out-gesture";
import { mergeClassNames } from "../lib/classNames";
import { formatBytes } from "../lib/format";
import { isInteractiveTarget } from "../lib/selection";
import { EntryActions } from "./EntryActions";
import { moveIntoTooltip } from "./entryHelpers";
import type { FileEntry, Point } from "./types";

export interface GridTileProps {
  file: FileEntry;
  busy: boolean;
  selected: boolean;
  thumbnail?: string;
  onToggle: (handle: number) => void;
  onClickTile: (entry: FileEntry, event: ReactMouseEvent<HTMLElement>) => void;
  onOpenFolder: (entry: FileEntry) => void;
  onDownload: (entry: FileEntry) => void;
  onMove: (entry: FileEntry) => void;
  onRename: (entry: FileEntry) => void;
  onDelete: (entry: FileEntry) => void;
  onDragOut?: (entry: FileEntry) => void;
  lands: boolean;
  landingCount: number;
  onMoveInto?: (entry: FileEntry) => void;
  onContextMenu?: (entry: FileEntry, at: Point) => void;
}

export const GridTile = memo(function GridTile(props: GridTileProps) {
  const { file, selected, lands, thumbnail } = props;
  const dragHandlersFor = useDragOutGesture(props.onDragOut);
  return (
    <div
      data-handle={file.handle}
      data-selected={selected ? "" : undefined}
      title={lands ? moveIntoTooltip(props.landingCount, file.name) : undefined}
      className={mergeClassNames(
        "group relative flex h-full w-full flex-col overflow-hidden rounded-lg border",
        file.is_folder && "cursor-pointer",
        selected && "ring-primary/60 bg-accent/40 ring-2",
        selected && props.onDragOut && "cursor-grab",
        lands && "border-primary bg-primary/15 hover:cursor-copy",
      )}
      {...(selected ? dragHandlersFor(file) : undefined)}
      onClick={(event) => {
        if (isInteractiveTarget(event.target)) return;
        if (lands) {
          if (event.detail === 1) props.onMoveInto?.(file);
          return;
        }
        props.onClickTile(file, event);
      }}
      onDoubleClick={(event) => {
        if (file.is_folder && !isInteractiveTarget(event.target)) props.onOpenFolder(file);
      }}
      onContextMenu={(event) => {
        if (!props.onContextMenu) return;
        event.preventDefault();
        props.onContextMenu(file, { x: event.clientX, y: event.clientY });
      }}
    >
      <div className="bg-secondary/40 flex min-h-0 flex-1 items-center justify-center overflow-hidden">
        {file.is_folder ? (
          <Folder
            aria-hidden="true"
            data-icon="folder"
            className={mergeClassNames("text-primary size-10 transition-transform", lands && "scale-110 group-hover:fill-current")}
          />
        ) : thumbnail ? (
          <img src={thumbnail} alt="" loading="lazy" draggable={false} className="size-full object-cover" />
        ) : (
          <File aria-hidden="true" data-icon="file" className="text-muted-foreground size-9" />
        )}
      </div>
      <div className="flex h-[38px] shrink-0 flex-col justify-center px-2">
        {file.is_folder ? (
          <button
            type="button"
            title={file.name}
            className="truncate text-left text-[11px] font-medium hover:underline"
            onClick={() => props.onOpenFolder(file)}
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
      <div className="absolute top-1.5 left-1.5 flex">
        <Checkbox
          checked={selected}
          aria-label={`Select ${file.name}`}
          className="bg-card/90 backdrop-blur-sm"
          onCheckedChange={() => props.onToggle(file.handle)}
        />
      </div>
      <div className="absolute top-1 right-1 flex gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
        <EntryActions
          entry={file}
          busy={props.busy}
          compact
          onDownload={props.onDownload}
          onMove={props.onMove}
          onRename={props.onRename}
          onDelete={props.onDelete}
        />
      </div>
    </div>
  );
});
