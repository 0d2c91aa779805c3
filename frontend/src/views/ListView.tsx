// The List view of a folder tab: a grid of the folder's entries with a
// selection checkbox, Name, Kind and Size columns and per-row actions. Only the
// rows in sight (plus 6 above and below) are rendered, each placed on its own
// in a box as tall as all rows, so a scroll lays out and paints only the rows
// that change. A scroll draws again only when the first row in sight changes,
// and then only the rows that came into sight, in the elements of the rows
// that left (see row-window.ts); the row elements keep their order in the
// page, and each names its place (aria-rowindex).
//
// Props (in): `files` (FileEntry[], filtered and sorted by the App, folders
// first), `sortKey` ("name" | "kind" | "size"), `sortDir` ("asc" | "desc"),
// `busy` (disables row actions and "measure"), `selected` (Set of handles),
// `folderSizes` (handle → bytes or "pending"), `columns` (ListColumns),
// `moveTarget` (MoveTarget or null), `label` (the view's name for assistive
// technology: the folder's), `focusRequest` (use-focus-request.ts).
// Callbacks (out): `onColumnsChange` (ListColumns), `onSort` (key),
// `onToggle` (handle), `onToggleAll` (), `onSelect` (handles, mode),
// `onOpenFolder`, `onMeasureFolder`, `onDownload`, `onMove`, `onRename`,
// `onDelete` (entry); optional `onDragOut` (entry), `onMoveInto` (entry),
// `onContextMenu` (entry, {x, y} in window coordinates), `onFocusTaken` (id).
//
// State kept here: anchor and keyboard focus (use-view-keys.ts), the open
// header menu, a column resize in progress, the measured row and header
// heights, the viewport height and the scroll offset. The view is one Tab
// stop and keeps the page focus while its keyboard focus moves; the focused
// row's controls follow it in the tab order. To assistive technology it is a
// grid of rows with their selected state, naming the focused row as its active
// descendant while that row is drawn. The view calls no native command.
import { memo, useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { CSSProperties } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { refuseHtmlDrag, useDragOutGesture } from "../hooks/use-drag-out-gesture";
import { useLatest } from "../hooks/use-latest";
import { useMarquee } from "../hooks/use-marquee";
import { rowRangeInBox, selectsAll, visibleWindow, type MarqueeBox } from "../lib/selection";
import { entryElementId, handleAt, indexOfHandle, isMoveTarget } from "./entryHelpers";
import { listActionsWidth, listCheckboxWidth, listColumnVariables } from "./list-cells";
import { fitListColumns } from "./list-fit";
import { ListColumnsMenu } from "./ListColumnsMenu";
import { ListHeader, type ListHeaderActions } from "./ListHeader";
import { ListRow, type ListRowActions } from "./ListRow";
import { useEntryHandlers, type EntryCallbacks } from "./entry-handlers";
import { MarqueeRect } from "./MarqueeRect";
import { rowSlots, slotOrder, useFocusStaysWithRow, useScrollOffset } from "./row-window";
import type { FileEntry, FolderSizes, ListColumnKey, ListColumns, MoveTarget, Point, SortDir, SortKey } from "./types";
import { useElementSize } from "./use-element-size";
import { listedViewFocus, useFocusRequest, type FocusRequest } from "./use-focus-request";
import { useViewKeys } from "./use-view-keys";

export interface ListViewProps extends EntryCallbacks {
  files: FileEntry[];
  sortKey: SortKey;
  sortDir: SortDir;
  busy: boolean;
  selected: ReadonlySet<number>;
  folderSizes: FolderSizes;
  columns: ListColumns;
  moveTarget: MoveTarget | null;
  label: string;
  focusRequest?: FocusRequest | null;
  onFocusTaken?: (id: number) => void;
  onColumnsChange: (next: ListColumns) => void;
  onSort: (key: SortKey) => void;
  onToggleAll: () => void;
  onMeasureFolder: (entry: FileEntry) => void;
  onDragOut?: (entry: FileEntry) => void;
}

export const listMinColumnWidth = 60;
export const listMaxColumnWidth = 700;
const overscan = 6;

interface Resize {
  key: ListColumnKey;
  startX: number;
  startWidth: number;
}

export const ListView = memo(function ListView(props: ListViewProps) {
  const { files, selected, moveTarget, onSelect } = props;
  const container = useRef<HTMLDivElement>(null);
  const headerRow = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [menuAt, setMenuAt] = useState<Point | null>(null);
  const [rowHeight, setRowHeight] = useState(32);
  const { scrollTop, setScrollTop, onScroll } = useScrollOffset(rowHeight);
  const viewport = useElementSize(container);
  const header = useElementSize(headerRow, "border");

  // The handles in display order, built when a click, a key or the marquee needs them, not on every render of a growing listing.
  const handlesOf = useMemo(() => {
    let built: number[] | null = null;
    return () => (built ??= files.map((entry) => entry.handle));
  }, [files]);
  // What the view's width lets it draw of the chosen columns.
  const columns = useMemo(
    () => fitListColumns(props.columns, viewport.width, listCheckboxWidth + listActionsWidth),
    [props.columns, viewport.width],
  );
  const { start, end } = visibleWindow(scrollTop, viewport.height, rowHeight, files.length, overscan);
  const slots = rowSlots(viewport.height, rowHeight, overscan);
  const tableWidth =
    listCheckboxWidth + columns.widths.name + (columns.kind ? columns.widths.kind : 0) + (columns.size ? columns.widths.size : 0) + listActionsWidth;
  const empty = files.length === 0;

  // The row height follows the first rendered row whenever something that can change it changed.
  useLayoutEffect(() => {
    const first = body.current?.querySelector<HTMLElement>("[data-handle]");
    if (!first) return;
    const measured = first.getBoundingClientRect().height;
    if (measured > 0 && Math.abs(measured - rowHeight) > 0.5) setRowHeight(measured);
  }, [columns, rowHeight, empty]);

  // The view holds the page focus while its keyboard focus moves from row to row.
  const keys = useViewKeys({
    entries: files,
    handlesOf,
    perRow: 1,
    page: Math.max(1, Math.floor(viewport.height / rowHeight) - 1),
    across: true,
    onSelect,
    onOpenFolder: props.onOpenFolder,
    onMenu: props.onContextMenu,
    scroller: container,
    // The header's height as laid out now: a view drawn anew places its entry before the header's is measured.
    place: (index) => ({
      top: index * rowHeight,
      height: rowHeight,
      inset: headerRow.current?.getBoundingClientRect().height ?? header.height,
    }),
    setScrollTop,
  });
  useFocusRequest(props.focusRequest, listedViewFocus(container, files, keys, props.onFocusTaken));
  const ids = useId();
  // Searched when the listing or the focus changes, not on every scroll step.
  const focusIndex = useMemo(() => indexOfHandle(files, keys.focus), [files, keys.focus]);
  const activeRow = focusIndex !== null && focusIndex >= start && focusIndex < end ? entryElementId(ids, keys.focus!) : undefined;

  // Rows and the header get handlers that stay the same for the life of the view (see entry-handlers.ts).
  const entryActions = useEntryHandlers(props, keys.anchor, handlesOf, keys.setAnchor, keys.focusOn);
  const latest = useLatest(props);
  const rowActions = useMemo<ListRowActions>(
    () => ({ ...entryActions, measureFolder: (entry) => latest.current.onMeasureFolder(entry) }),
    [entryActions, latest],
  );

  // Column resizing: window listeners for the life of the view; each step starts from the newest columns.
  const resize = useRef<Resize | null>(null);
  const drawnWidths = useRef(columns.widths);
  drawnWidths.current = columns.widths;
  useEffect(() => {
    const move = (event: PointerEvent) => {
      const running = resize.current;
      if (!running) return;
      const width = Math.min(listMaxColumnWidth, Math.max(listMinColumnWidth, running.startWidth + (event.clientX - running.startX)));
      const { columns: current, onColumnsChange } = latest.current;
      onColumnsChange({ ...current, widths: { ...current.widths, [running.key]: width } });
    };
    const up = () => {
      resize.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, [latest]);
  const headerActions = useMemo<ListHeaderActions>(
    () => ({
      sort: (key) => latest.current.onSort(key),
      toggleAll: () => latest.current.onToggleAll(),
      startResize: (key, event) => {
        event.stopPropagation();
        event.preventDefault();
        // From the width drawn: the Name column may be narrower than chosen, to fit the view.
        resize.current = { key, startX: event.clientX, startWidth: drawnWidths.current[key] };
      },
      openMenu: setMenuAt,
    }),
    [latest],
  );

  const { begin, box } = useMarquee(container, (next: MarqueeBox, additive: boolean) => {
    const [first, last] = rowRangeInBox({ ...next, top: next.top - header.height }, rowHeight, files.length);
    onSelect(handlesOf().slice(first, last), additive ? "add" : "replace");
  });

  const dragHandlersFor = useDragOutGesture(props.onDragOut);
  // A focused button in a row that now shows another entry would act on that entry: the view takes the focus back.
  const onRowFocus = useFocusStaysWithRow(body, () => container.current?.focus({ preventScroll: true }));

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    container.current?.focus({ preventScroll: true });
    const handle = handleAt(event.target);
    if (handle !== null && selected.has(handle) && body.current?.contains(event.target as Node)) return;
    begin(event);
  };

  // Scrolling renders the view again and again; these read the whole list only when the files or the selection change.
  const { allSelected, someSelected } = useMemo(() => {
    if (files.length === 0 || selected.size === 0) return { allSelected: false, someSelected: false };
    const all = selectsAll(selected, files);
    return { allSelected: all, someSelected: !all && files.some((entry) => selected.has(entry.handle)) };
  }, [files, selected]);
  const landingCount = moveTarget?.count ?? 0;
  const canMoveInto = !!props.onMoveInto;
  const grabbable = !!props.onDragOut;
  const sizer = useMemo<CSSProperties>(
    () => ({ ...listColumnVariables(columns), width: tableWidth, minWidth: "100%" }),
    [columns, tableWidth],
  );

  return (
    <>
      <div
        ref={container}
        tabIndex={0}
        data-view="list"
        role="grid"
        aria-label={props.label}
        aria-multiselectable="true"
        aria-rowcount={files.length + 1}
        aria-activedescendant={activeRow}
        className="group/view relative min-h-0 flex-1 overflow-auto select-none focus-visible:-outline-offset-2 [contain:strict]"
        onScroll={onScroll}
        onPointerDown={onPointerDown}
        onDragStart={refuseHtmlDrag}
        onKeyDown={keys.onKeyDown}
      >
        {box && <MarqueeRect box={box} />}
        {/* At least as wide as the view, the actions column taking what the others leave, so rows reach its right edge. */}
        <div role="none" className="text-[13px]" data-slot="list-rows" style={sizer}>
          <ListHeader
            rowRef={headerRow}
            kind={columns.kind}
            size={columns.size}
            sortKey={props.sortKey}
            sortDir={props.sortDir}
            allSelected={allSelected}
            someSelected={someSelected}
            empty={empty}
            actions={headerActions}
          />
          <div ref={body} role="rowgroup" className="relative" style={{ height: files.length * rowHeight }} onFocus={onRowFocus}>
            {slotOrder(start, end, slots).map((index) => {
              const entry = files[index];
              const isSelected = selected.has(entry.handle);
              return (
                <ListRow
                  key={index % slots}
                  id={entryElementId(ids, entry.handle)}
                  position={index}
                  top={index * rowHeight}
                  entry={entry}
                  selected={isSelected}
                  busy={props.busy}
                  kind={columns.kind}
                  size={columns.size}
                  folderSize={props.folderSizes[entry.handle]}
                  lands={isMoveTarget(entry, moveTarget, canMoveInto)}
                  landingCount={landingCount}
                  grabbable={grabbable}
                  dragHandlers={isSelected ? dragHandlersFor(entry) : undefined}
                  tabbable={entry.handle === keys.focus}
                  actions={rowActions}
                />
              );
            })}
          </div>
        </div>
      </div>
      {menuAt && <ListColumnsMenu at={menuAt} columns={props.columns} onColumnsChange={props.onColumnsChange} onClose={() => setMenuAt(null)} />}
    </>
  );
});
