// The Columns view of a folder tab: one column per level of the tab's path,
// from the storage root on the left to the tab's folder on the right. The last
// column shows the tab's own entries; every other column lists its folder
// itself with the "walk" command.
//
// Props (in): `storageId`, `storageName` (the storage's description), `path`
// (PathStep[], root first), `entries` (the tab's entries after the App's
// hidden-name and search filters, in listing order), `loading` (the tab's
// listing runs), `showHidden`, `selected` (Set of handles), `moveTarget`
// (MoveTarget or null).
// Callbacks (out): `onOpenAt` (level, entry), `onSelect` (level, handles,
// mode); optional `onDragOut` (entry, {path: path[0..level), name: the
// column's title}), `onMoveInto` (entry), `onContextMenu` (entry, {x, y}, level),
// `focusRequest` (the App's, taken by the last column: use-focus-request.ts)
// with `onFocusTaken` (id).
//
// A folder opened with Enter or Space hands the focus to its new column, on
// that column's first row once it is listed; a column that goes with the focus
// in it (the tab went up) leaves it to the last column.
import { memo, useLayoutEffect, useRef, useState } from "react";
import { refuseHtmlDrag } from "../hooks/use-drag-out-gesture";
import type { SelectionMode } from "../lib/selection";
import { BrowserColumn } from "./BrowserColumn";
import type { FileEntry, MoveTarget, PathStep, Point } from "./types";
import { useFocusStaysWithRow } from "./row-window";
import type { FocusRequest } from "./use-focus-request";

export interface DragOrigin {
  path: PathStep[];
  name: string;
}

export interface ColumnsViewProps {
  storageId: number;
  storageName: string;
  path: PathStep[];
  entries: FileEntry[];
  loading: boolean;
  showHidden: boolean;
  selected: ReadonlySet<number>;
  moveTarget: MoveTarget | null;
  onOpenAt: (level: number, entry: FileEntry) => void;
  onSelect: (level: number, handles: number[], mode: SelectionMode) => void;
  onDragOut?: (entry: FileEntry, origin: DragOrigin) => void;
  onMoveInto?: (entry: FileEntry) => void;
  onContextMenu?: (entry: FileEntry, at: Point, level: number) => void;
  focusRequest?: FocusRequest | null;
  onFocusTaken?: (id: number) => void;
}

interface Entered {
  id: number;
  level: number;
}

export const ColumnsView = memo(function ColumnsView(props: ColumnsViewProps) {
  const { storageId, storageName, path, entries, loading, onDragOut, onContextMenu } = props;
  const strip = useRef<HTMLDivElement>(null);
  const [entered, setEntered] = useState<Entered | null>(null);
  const enteredCount = useRef(0);
  const onFocus = useFocusStaysWithRow(strip, () => {
    const columns = strip.current?.querySelectorAll<HTMLElement>("[role=listbox]");
    const last = columns?.[columns.length - 1];
    (last?.querySelector<HTMLElement>('[data-handle][tabindex="0"]') ?? last)?.focus({ preventScroll: true });
  });

  // The deepest column comes into view after the first render and whenever the path's length changes.
  useLayoutEffect(() => {
    const element = strip.current;
    if (element) element.scrollLeft = element.scrollWidth;
  }, [path.length]);

  const levels = [null, ...path.map((step) => step.handle)];
  // The opened folder's column is the last: its rows are the tab's entries once the listing ends.
  const firstShown = entries.find((entry) => props.showHidden || !entry.name.startsWith("."));
  const enteredRequest = (level: number): FocusRequest | null =>
    entered && entered.level === level && level === path.length
      ? { id: entered.id, handle: loading ? null : (firstShown?.handle ?? null), final: !loading }
      : null;
  return (
    <div
      ref={strip}
      data-view="columns"
      onFocus={onFocus}
      className="flex min-h-0 flex-1 items-stretch overflow-x-auto overflow-y-hidden"
      onDragStart={refuseHtmlDrag}
    >
      {levels.map((parent, level) => {
        const last = level === path.length;
        const title = level === 0 ? storageName : path[level - 1].name;
        return (
          <BrowserColumn
            key={`${level}:${parent ?? "root"}`}
            title={title}
            storageId={storageId}
            parent={parent}
            showHidden={props.showHidden}
            rows={last ? (loading ? null : entries) : undefined}
            openHandle={path[level]?.handle}
            selected={props.selected}
            onOpen={(entry, byKey) => {
              if (byKey) {
                enteredCount.current += 1;
                setEntered({ id: enteredCount.current, level: level + 1 });
              }
              props.onOpenAt(level, entry);
            }}
            onSelect={(handles, mode) => props.onSelect(level, handles, mode)}
            onDragOut={onDragOut ? (entry) => onDragOut(entry, { path: path.slice(0, level), name: title }) : undefined}
            moveTarget={props.moveTarget}
            onMoveInto={props.onMoveInto}
            onContextMenu={onContextMenu ? (entry, at) => onContextMenu(entry, at, level) : undefined}
            last={last}
            focusRequest={last ? props.focusRequest : null}
            onFocusTaken={props.onFocusTaken}
            entered={enteredRequest(level)}
            onEnteredTaken={(id) => setEntered((current) => (current?.id === id ? null : current))}
          />
        );
      })}
    </div>
  );
});
