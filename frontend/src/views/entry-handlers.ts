// The handlers the List and Grid views give their rows and tiles: the same
// object for the life of the view, each call reaching the newest callbacks of
// the view's props, so a render of the view (a scroll, a new anchor, new
// callbacks from the App) draws again only the rows whose own props changed.
import { useMemo } from "react";
import { useLatest } from "../hooks/use-latest";
import { selectionForClick, type SelectionMode } from "../lib/selection";
import type { FileEntry, Point } from "./types";
import type { EntryPointerActions } from "./use-entry-pointer";

export interface EntryCallbacks {
  onToggle: (handle: number) => void;
  onSelect: (handles: number[], mode: SelectionMode) => void;
  onOpenFolder: (entry: FileEntry) => void;
  onDownload: (entry: FileEntry) => void;
  onMove: (entry: FileEntry) => void;
  onRename: (entry: FileEntry) => void;
  onDelete: (entry: FileEntry) => void;
  onMoveInto?: (entry: FileEntry) => void;
  onContextMenu?: (entry: FileEntry, at: Point) => void;
}

export interface EntryHandlers extends EntryPointerActions {
  openFolder: (entry: FileEntry) => void;
  toggle: (handle: number) => void;
  download: (entry: FileEntry) => void;
  move: (entry: FileEntry) => void;
  rename: (entry: FileEntry) => void;
  remove: (entry: FileEntry) => void;
}

/** Calls the context menu callback when there is one; false when there is none. */
export function openContextMenu(open: ((entry: FileEntry, at: Point) => void) | undefined, entry: FileEntry, at: Point): boolean {
  if (!open) return false;
  open(entry, at);
  return true;
}

export function useEntryHandlers(
  callbacks: EntryCallbacks,
  anchor: number | null,
  handlesOf: () => readonly number[],
  setAnchor: (anchor: number) => void,
  focusOn: (handle: number) => void,
): EntryHandlers {
  const latest = useLatest({ callbacks, anchor, handlesOf, setAnchor, focusOn });
  return useMemo<EntryHandlers>(
    () => ({
      // A move target takes the marked Objects on its first click, whatever the modifiers; any
      // other click selects from the view's anchor.
      click: (entry, lands, event) => {
        const current = latest.current;
        if (lands) {
          if (event.detail === 1) current.callbacks.onMoveInto?.(entry);
          return;
        }
        const click = selectionForClick(event, entry.handle, current.handlesOf(), current.anchor);
        current.setAnchor(click.anchor);
        current.callbacks.onSelect(click.handles, click.mode);
      },
      toggle: (handle) => latest.current.callbacks.onToggle(handle),
      openFolder: (entry) => latest.current.callbacks.onOpenFolder(entry),
      download: (entry) => latest.current.callbacks.onDownload(entry),
      move: (entry) => latest.current.callbacks.onMove(entry),
      rename: (entry) => latest.current.callbacks.onRename(entry),
      remove: (entry) => latest.current.callbacks.onDelete(entry),
      // The entry the menu acts on takes the keyboard focus, so the focus the menu gives back is on it.
      contextMenu: (entry, at) => {
        const opened = openContextMenu(latest.current.callbacks.onContextMenu, entry, at);
        if (opened) latest.current.focusOn(entry.handle);
        return opened;
      },
    }),
    [latest],
  );
}
