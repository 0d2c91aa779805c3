// One column of the Columns view: a folder's entries as a virtualised listbox
// of 24-px rows.
//
// Props: `title`, `storageId`, `parent` (folder handle, null for the storage
// root), `showHidden`, `rows` (FileEntry[] to show; null while the tab's
// listing runs; undefined when the column lists its folder itself with the
// "walk" command), `openHandle` (the folder open in the next column, if any),
// `selected` (Set of handles), `onOpen` (entry), `onSelect` (handles, mode),
// `onDragOut` (entry, optional), `moveTarget` (MoveTarget or null),
// `onMoveInto` (entry, optional), `onContextMenu` (entry, {x, y}, optional),
// `last` (bool, default false: no right rule), `focusRequest` (the App's, see
// use-focus-request.ts) and `entered` (the column was opened from the keyboard:
// it takes the focus, on its first row once its rows are shown), each with
// the callback that says it was taken.
//
// A column is one Tab stop (one row in the tab order); its keys are the other
// views' (use-view-keys.ts), with the page focus following its keyboard focus.
// While it has no rows to show (reading, empty), the column's body holds the
// page focus it had, so the focus never falls to the document.
import { LoaderCircle } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";
import { errorText, invokeCommand } from "../bridge";
import { useDragOutGesture } from "../hooks/use-drag-out-gesture";
import { useLatest } from "../hooks/use-latest";
import { useMarquee } from "../hooks/use-marquee";
import { mergeClassNames } from "../lib/classNames";
import { rowRangeInBox, selectionForClick, visibleWindow, type MarqueeBox, type SelectionMode } from "../lib/selection";
import { ColumnRow, type ColumnRowActions } from "./ColumnRow";
import { openContextMenu } from "./entry-handlers";
import { handleAt, isMoveTarget } from "./entryHelpers";
import { MarqueeRect } from "./MarqueeRect";
import { rowSlots, slotKey, useFocusStaysWithRow, useScrollOffset } from "./row-window";
import type { FileEntry, MoveTarget, Point } from "./types";
import { useElementSize } from "./use-element-size";
import { focusListedEntry, useFocusRequest, type FocusRequest } from "./use-focus-request";
import { useViewKeys } from "./use-view-keys";

export const columnWidth = 232;
export const columnRowHeight = 24;
// Rows drawn above and below the ones in sight.
const overscan = 6;

export interface BrowserColumnProps {
  title: string;
  storageId: number;
  parent: number | null;
  showHidden: boolean;
  rows?: FileEntry[] | null;
  openHandle?: number;
  selected: ReadonlySet<number>;
  /** `byKey` when Enter or Space opened it. */
  onOpen: (entry: FileEntry, byKey: boolean) => void;
  onSelect: (handles: number[], mode: SelectionMode) => void;
  onDragOut?: (entry: FileEntry) => void;
  moveTarget: MoveTarget | null;
  onMoveInto?: (entry: FileEntry) => void;
  onContextMenu?: (entry: FileEntry, at: Point) => void;
  last?: boolean;
  focusRequest?: FocusRequest | null;
  onFocusTaken?: (id: number) => void;
  entered?: FocusRequest | null;
  onEnteredTaken?: (id: number) => void;
}

/**
 * The one row of the drawn ones that Tab stops at: the column's keyboard focus,
 * else a selected row or the folder open in the next column, else the first.
 */
function tabStop(drawn: readonly FileEntry[], focus: number | null, selected: ReadonlySet<number>, openHandle: number | undefined): number | undefined {
  if (focus !== null && drawn.some((entry) => entry.handle === focus)) return focus;
  return (drawn.find((entry) => selected.has(entry.handle) || entry.handle === openHandle) ?? drawn[0])?.handle;
}

interface WalkListing {
  entries: FileEntry[];
  skipped: number;
}

interface OwnListing {
  entries: FileEntry[] | null;
  skipped: number;
  error: string | null;
}

export const BrowserColumn = memo(function BrowserColumn(props: BrowserColumnProps) {
  const { title, storageId, parent, showHidden, rows, selected, moveTarget, onSelect, last = false } = props;
  const listsItself = rows === undefined;
  const [own, setOwn] = useState<OwnListing>({ entries: null, skipped: 0, error: null });
  const { scrollTop, setScrollTop, onScroll } = useScrollOffset(columnRowHeight);
  const body = useRef<HTMLDivElement>(null);
  const block = useRef<HTMLDivElement>(null);
  const viewport = useElementSize(body);

  useEffect(() => {
    if (!listsItself) return;
    let current = true;
    setOwn({ entries: null, skipped: 0, error: null });
    invokeCommand("walk", { storageId, parentHandle: parent })
      .then((reply) => {
        if (!current) return;
        const listing = reply as WalkListing;
        setOwn({ entries: listing.entries, skipped: listing.skipped, error: null });
      })
      .catch((reason: unknown) => {
        if (current) setOwn({ entries: null, skipped: 0, error: errorText(reason) });
      });
    return () => {
      current = false;
    };
  }, [listsItself, storageId, parent]);

  const source = listsItself ? own.entries : rows;
  const shown = useMemo(
    () => (source ? (showHidden ? source : source.filter((entry) => !entry.name.startsWith("."))) : null),
    [source, showHidden],
  );
  const error = listsItself ? own.error : null;
  const skipped = listsItself ? own.skipped : 0;
  const count = shown?.length ?? 0;
  const handles = useMemo(() => (shown ?? []).map((entry) => entry.handle), [shown]);
  const { start, end } = visibleWindow(scrollTop, viewport.height, columnRowHeight, count, overscan);
  const slots = rowSlots(viewport.height, columnRowHeight, overscan);

  const shownRef = useRef(handles);
  shownRef.current = handles;
  const { begin, box } = useMarquee(body, (next: MarqueeBox, additive: boolean) => {
    const [first, lastRow] = rowRangeInBox(next, columnRowHeight, shownRef.current.length);
    onSelect(shownRef.current.slice(first, lastRow), additive ? "add" : "replace");
  });
  const dragHandlersFor = useDragOutGesture(props.onDragOut);

  // The page focus follows the column's keyboard focus onto its row.
  const keys = useViewKeys({
    entries: shown,
    handlesOf: () => handles,
    perRow: 1,
    page: Math.max(1, Math.floor(viewport.height / columnRowHeight) - 1),
    across: false,
    onSelect,
    scroller: body,
    place: (index) => ({ top: index * columnRowHeight, height: columnRowHeight }),
    setScrollTop,
    focusRow: true,
    onMenu: props.onContextMenu,
  });
  const { anchor, setAnchor, holdOn } = keys;

  // Rows get handlers that stay the same for the life of the column, so a render of the column draws
  // again only the rows whose own props changed.
  const latest = useLatest({ props, anchor, handles, holdOn });
  const rowActions = useMemo<ColumnRowActions>(
    () => ({
      click: (entry, lands, event) => {
        const { props: current, anchor: currentAnchor, handles: shownHandles } = latest.current;
        const modified = event.metaKey || event.ctrlKey || event.shiftKey;
        if (lands && !modified) {
          if (event.detail <= 1) current.onMoveInto?.(entry);
          return;
        }
        const click = selectionForClick(event, entry.handle, shownHandles, currentAnchor);
        setAnchor(click.anchor);
        if (!modified && entry.is_folder) current.onOpen(entry, false);
        else current.onSelect(click.handles, click.mode);
      },
      key: (entry, event) => {
        if (event.key !== "Enter" && event.key !== " ") return;
        event.preventDefault();
        const current = latest.current.props;
        if (entry.is_folder) current.onOpen(entry, true);
        else current.onSelect([entry.handle], "replace");
      },
      // The entry the menu acts on takes the keyboard focus (its row has the page focus already), so the keys go on from it.
      contextMenu: (entry, at) => {
        const opened = openContextMenu(latest.current.props.onContextMenu, entry, at);
        if (opened) latest.current.holdOn(entry.handle);
        return opened;
      },
    }),
    [latest],
  );
  // A focused row that now shows another entry would take keys meant for the one the user focused, and a
  // focused row that went leaves the focus nowhere: the column's body takes it.
  const onRowFocus = useFocusStaysWithRow(block, () => body.current?.focus({ preventScroll: true }));

  const focusRequestActions = (onTaken: ((id: number) => void) | undefined) => ({
    focusView: () => {
      const stop = body.current?.querySelector<HTMLElement>('[data-handle][tabindex="0"]');
      (stop ?? body.current)?.focus({ preventScroll: true });
    },
    focusEntry: focusListedEntry(shown ?? [], keys),
    onTaken,
  });
  useFocusRequest(props.focusRequest, focusRequestActions(props.onFocusTaken));
  useFocusRequest(props.entered, focusRequestActions(props.onEnteredTaken));

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const handle = handleAt(event.target);
    if (handle !== null && selected.has(handle)) return;
    begin(event);
  };

  let content;
  if (error !== null) content = <p className="text-warn px-2 py-2 text-xs">{error}</p>;
  else if (!shown)
    content = (
      <p className="text-muted-foreground flex items-center gap-1.5 px-2 py-2 text-xs">
        <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
        Reading…
      </p>
    );
  else if (count === 0) content = <p className="text-muted-foreground px-2 py-2 text-xs">Empty</p>;
  else {
    const landingCount = moveTarget?.count ?? 0;
    const drawn = shown.slice(start, end);
    const tabbable = tabStop(drawn, keys.focus, selected, props.openHandle);
    content = (
      <div className="relative" style={{ height: count * columnRowHeight }}>
        <div ref={block} onFocus={onRowFocus} className="absolute inset-x-0" style={{ top: start * columnRowHeight }}>
          {drawn.map((entry, offset) => {
            const isSelected = selected.has(entry.handle);
            return (
              <ColumnRow
                key={slotKey(start + offset, slots)}
                entry={entry}
                selected={isSelected}
                open={entry.handle === props.openHandle}
                lands={isMoveTarget(entry, moveTarget, !!props.onMoveInto)}
                landingCount={landingCount}
                grabbable={!!props.onDragOut}
                dragHandlers={isSelected ? dragHandlersFor(entry) : undefined}
                tabbable={entry.handle === tabbable}
                actions={rowActions}
              />
            );
          })}
        </div>
      </div>
    );
  }

  return (
    <section
      data-column={title}
      className={mergeClassNames("flex h-full shrink-0 flex-col", !last && "border-r")}
      style={{ width: columnWidth }}
    >
      <header className="bg-secondary/40 flex h-7 shrink-0 items-center gap-2 border-b px-2">
        <span className="text-muted-foreground min-w-0 flex-1 truncate text-[10px] font-semibold tracking-wider uppercase" title={title}>
          {title}
        </span>
        {skipped > 0 && (
          <span
            className="text-warn shrink-0 text-[10px]"
            title={`The Device would not describe ${skipped} Object(s) here, so they cannot be listed or copied.`}
          >
            {skipped} unread
          </span>
        )}
      </header>
      <div
        ref={body}
        role="listbox"
        aria-multiselectable="true"
        aria-label={title}
        // Focusable by script only: it holds the focus while the column has no rows.
        tabIndex={-1}
        className="relative min-h-0 flex-1 overflow-y-auto select-none focus-visible:-outline-offset-2"
        onScroll={onScroll}
        onPointerDown={onPointerDown}
        onMouseDown={(event) => {
          // A press beside the rows leaves the focus where it is, as on a body that takes none.
          if (handleAt(event.target) === null) event.preventDefault();
        }}
        onKeyDown={keys.onKeyDown}
      >
        {content}
        {box && <MarqueeRect box={box} />}
      </div>
    </section>
  );
});
