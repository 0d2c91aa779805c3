// The Grid view of a folder tab: the entries as 148 × 166 tiles in rows 178 px
// apart. Only the rows in sight (plus 2 above and below) are rendered, each
// placed on its own in a block as tall as all rows (as the List places its
// rows, see row-window.ts).
//
// Props (in): `files` (FileEntry[], filtered and sorted by the App, folders
// first), `busy` (disables tile actions), `selected` (Set of handles),
// `thumbnails` (handle → image data URL), `moveTarget` (MoveTarget or null),
// `label` (the view's name for assistive technology: the folder's),
// `focusRequest` (use-focus-request.ts).
// Callbacks (out): `onRequestThumbnails` (handles of the files in sight, in
// display order, after every change of that set), `onToggle` (handle),
// `onSelect` (handles, mode), `onOpenFolder`, `onDownload`, `onMove`,
// `onRename`, `onDelete` (entry); optional `onDragOut` (entry), `onMoveInto`
// (entry), `onContextMenu` (entry, {x, y} in window coordinates),
// `onFocusTaken` (id).
//
// State kept here: anchor and keyboard focus (use-view-keys.ts), the
// container's client size, the scroll offset and the handle list the marquee
// reported last. The view is one Tab stop and keeps the page focus while its
// keyboard focus moves; the focused tile's controls follow it in the tab order.
// To assistive technology it is a grid of rows of tiles with their selected
// state, naming the focused tile as its active descendant while it is drawn.
import { memo, useEffect, useId, useMemo, useRef } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { refuseHtmlDrag, useDragOutGesture } from "../hooks/use-drag-out-gesture";
import { useMarquee } from "../hooks/use-marquee";
import { visibleWindow, type MarqueeBox } from "../lib/selection";
import { entryElementId, handleAt, indexOfHandle, isMoveTarget } from "./entryHelpers";
import { useEntryHandlers, type EntryCallbacks } from "./entry-handlers";
import { GridTile } from "./GridTile";
import { gridColumns, gridPadding, rowPitch, tileGap, tileHeight, tilesInBox, tileWidth } from "./gridGeometry";
import { MarqueeRect } from "./MarqueeRect";
import { rowSlots, slotKey, slotOrder, useFocusStaysWithRow, useScrollOffset } from "./row-window";
import type { FileEntry, MoveTarget } from "./types";
import { useElementSize } from "./use-element-size";
import { listedViewFocus, useFocusRequest, type FocusRequest } from "./use-focus-request";
import { useViewKeys } from "./use-view-keys";

export interface GridViewProps extends EntryCallbacks {
  files: FileEntry[];
  busy: boolean;
  selected: ReadonlySet<number>;
  thumbnails: Record<number, string>;
  moveTarget: MoveTarget | null;
  label: string;
  focusRequest?: FocusRequest | null;
  onFocusTaken?: (id: number) => void;
  onRequestThumbnails: (handles: number[]) => void;
  onDragOut?: (entry: FileEntry) => void;
}

const overscan = 2;

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

export const GridView = memo(function GridView(props: GridViewProps) {
  const { files, selected, moveTarget, onSelect, onRequestThumbnails } = props;
  const container = useRef<HTMLDivElement>(null);
  const { scrollTop, setScrollTop, onScroll } = useScrollOffset(rowPitch);
  const size = useElementSize(container);
  const block = useRef<HTMLDivElement>(null);
  const lastReported = useRef<number[]>([]);

  // The handles in display order, built when a click, a key or the marquee needs them, not on every render of a growing listing.
  const handlesOf = useMemo(() => {
    let built: number[] | null = null;
    return () => (built ??= files.map((entry) => entry.handle));
  }, [files]);
  const columns = gridColumns(size.width);
  const rows = Math.ceil(files.length / columns);
  const { start, end } = visibleWindow(scrollTop, size.height, rowPitch, rows, overscan);
  const inSight = files.slice(start * columns, end * columns);
  const slots = rowSlots(size.height, rowPitch, overscan);

  // Thumbnails are asked for the files in sight, again whenever that set changes.
  const wanted = inSight.filter((entry) => !entry.is_folder).map((entry) => entry.handle);
  const wantedKey = wanted.join(",");
  const request = useRef(onRequestThumbnails);
  request.current = onRequestThumbnails;
  useEffect(() => {
    request.current(wantedKey === "" ? [] : wantedKey.split(",").map(Number));
  }, [wantedKey]);

  const { begin, box } = useMarquee(container, (next: MarqueeBox, additive: boolean) => {
    const taken = tilesInBox(next, size.width, columns, files.length).map((index) => handlesOf()[index]);
    if (sameList(taken, lastReported.current)) return;
    lastReported.current = taken;
    onSelect(taken, additive ? "add" : "replace");
  });

  // The view holds the page focus while its keyboard focus moves from tile to tile.
  const keys = useViewKeys({
    entries: files,
    handlesOf,
    perRow: columns,
    page: Math.max(1, Math.floor(size.height / rowPitch) - 1) * columns,
    across: true,
    onSelect,
    onOpenFolder: props.onOpenFolder,
    onMenu: props.onContextMenu,
    scroller: container,
    // The columns of the width laid out now: a view drawn anew places its entry before its width is measured.
    place: (index) => {
      const across = container.current ? gridColumns(container.current.clientWidth) : columns;
      return { top: gridPadding + Math.floor(index / across) * rowPitch, height: rowPitch };
    },
    setScrollTop,
  });
  useFocusRequest(props.focusRequest, listedViewFocus(container, files, keys, props.onFocusTaken));
  const ids = useId();
  // Searched when the listing or the focus changes, not on every scroll step.
  const focusIndex = useMemo(() => indexOfHandle(files, keys.focus), [files, keys.focus]);
  const activeTile =
    focusIndex !== null && focusIndex >= start * columns && focusIndex < end * columns ? entryElementId(ids, keys.focus!) : undefined;

  // Tiles get handlers that stay the same for the life of the view (see entry-handlers.ts).
  const tileActions = useEntryHandlers(props, keys.anchor, handlesOf, keys.setAnchor, keys.focusOn);
  const dragHandlersFor = useDragOutGesture(props.onDragOut);
  // A focused button in a tile that now shows another entry would act on that entry: the view takes the focus back.
  const onTileFocus = useFocusStaysWithRow(block, () => container.current?.focus({ preventScroll: true }));

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    container.current?.focus({ preventScroll: true });
    const handle = handleAt(event.target);
    if (handle !== null && selected.has(handle)) return;
    // Each marquee reports its first box, even over the tiles the previous one ended on.
    lastReported.current = [];
    begin(event);
  };

  const landingCount = moveTarget?.count ?? 0;
  return (
    <div
      ref={container}
      tabIndex={0}
      data-view="grid"
      data-columns={columns}
      role="grid"
      aria-label={props.label}
      aria-multiselectable="true"
      aria-rowcount={rows}
      aria-colcount={columns}
      aria-activedescendant={activeTile}
      className="group/view relative min-h-0 flex-1 overflow-x-hidden overflow-y-auto p-4 select-none focus-visible:-outline-offset-2 [contain:strict]"
      onScroll={onScroll}
      onPointerDown={onPointerDown}
      onDragStart={refuseHtmlDrag}
      onKeyDown={keys.onKeyDown}
    >
      {/* Each row stands on its own at its place in a block as tall as all rows, in the order of its slot, so a
          scroll step lays out and paints only the rows that came into sight. Each row is a layer of its own: the
          engine would otherwise paint every tile in sight again at each step, where it now moves the rows' layers. */}
      <div ref={block} onFocus={onTileFocus} className="relative" style={{ height: rows * rowPitch }}>
        {slotOrder(start, end, slots).map((row) => (
          // Every row has all the columns, so a short last row's tiles stand under those of the full rows.
          <div
            key={slotKey(row, slots)}
            role="row"
            aria-rowindex={row + 1}
            className="absolute inset-x-0 grid will-change-transform [justify-content:safe_center]"
            style={{ top: row * rowPitch, height: tileHeight, gridTemplateColumns: `repeat(${columns}, ${tileWidth}px)`, gridAutoRows: tileHeight, columnGap: tileGap }}
          >
            {files.slice(row * columns, (row + 1) * columns).map((entry, column) => {
              const isSelected = selected.has(entry.handle);
              return (
                <GridTile
                  key={column}
                  id={entryElementId(ids, entry.handle)}
                  column={column}
                  file={entry}
                  busy={props.busy}
                  selected={isSelected}
                  thumbnail={entry.is_folder ? undefined : props.thumbnails[entry.handle]}
                  grabbable={!!props.onDragOut}
                  dragHandlers={isSelected ? dragHandlersFor(entry) : undefined}
                  tabbable={entry.handle === keys.focus}
                  lands={isMoveTarget(entry, moveTarget, !!props.onMoveInto)}
                  landingCount={landingCount}
                  actions={tileActions}
                />
              );
            })}
          </div>
        ))}
      </div>
      {box && <MarqueeRect box={box} />}
    </div>
  );
});
