// The keys of a folder view, the same in the List, Grid and Columns views:
// Escape clears the selection, the anchor and the focus; a navigation key moves
// the view's keyboard focus and selects the item it lands on (a Shift-range
// from a listed anchor) and scrolls it into sight; Enter opens the focused
// folder; the Menu key and Shift+F10 open the Object menu of the current
// entry, at that entry. The page focus goes with the keyboard focus: it stays
// on the view itself (List, Grid), out of any row control it was left in, or
// moves to the focused row (a column).
import { useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { isMenuKey } from "../lib/platform";
import { isInteractiveTarget, isNavigationKey, nextFocusIndex, selectionForClick, type SelectionMode } from "../lib/selection";
import { handleAt, indexOfHandle, isEditableTarget } from "./entryHelpers";
import { revealRow, scrollIntoSight, type RowPlacement } from "./row-reveal";
import type { FileEntry, Point } from "./types";

export interface ViewKeysOptions extends RowPlacement {
  /** The entries in display order; null while there are none to show yet. */
  entries: readonly FileEntry[] | null;
  /** Their handles, in the same order (built only when a key needs them). */
  handlesOf: () => readonly number[];
  /** Items per row, for ArrowUp and ArrowDown. */
  perRow: number;
  /** Items PageUp and PageDown move by. */
  page: number;
  /** ArrowLeft and ArrowRight move by one item; when false they are left to others. */
  across: boolean;
  onSelect: (handles: number[], mode: SelectionMode) => void;
  /** Enter on a focused folder opens it; without it Enter is left to the focused element. */
  onOpenFolder?: (entry: FileEntry) => void;
  /** The page focus moves to the focused row (a column's rows take it) instead of staying on the scroller. */
  focusRow?: boolean;
  /** Opens the Object menu of an entry at a point in window coordinates; without it the menu keys are left alone. */
  onMenu?: (entry: FileEntry, at: Point) => void;
}

export interface ViewKeys {
  anchor: number | null;
  setAnchor: (anchor: number | null) => void;
  /** The handle of the view's keyboard focus, or null. */
  focus: number | null;
  onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => void;
  /** Puts the keyboard focus (and the anchor) on a listed entry and brings it into sight, selecting nothing. */
  focusOn: (handle: number) => void;
  /** Puts the keyboard focus (and the anchor) on a listed entry and nothing more: the page focus stays where it is. */
  holdOn: (handle: number) => void;
  /** Brings a listed entry into sight (a column's row takes the page focus), the keyboard focus and the anchor left as they are. */
  reveal: (handle: number) => void;
}

export function useViewKeys(options: ViewKeysOptions): ViewKeys {
  const [anchor, setAnchor] = useState<number | null>(null);
  const [focus, setFocus] = useState<number | null>(null);
  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    const { entries } = options;
    if (!entries || entries.length === 0 || isEditableTarget(event.target)) return;
    if (event.key === "Escape") {
      event.preventDefault();
      options.onSelect([], "replace");
      setFocus(null);
      setAnchor(null);
      return;
    }
    const current = indexOfHandle(entries, focus);
    if (isMenuKey(event)) {
      // Handled here, so the web view sends no context-menu event of its own after it.
      event.preventDefault();
      // The view's keyboard focus (a column's row takes the page focus only in the frame after a move),
      // else the entry whose row holds the page focus (a row Tab reached).
      const at = current ?? indexOfHandle(entries, handleAt(event.target));
      if (options.onMenu && at !== null) openMenuAt(options, entries, at);
      return;
    }
    if (event.key === "Enter") {
      // A focused control inside the view (a row's action, a sort header) takes its own Enter.
      if (!options.onOpenFolder || current === null || isInteractiveTarget(event.target)) return;
      event.preventDefault();
      if (entries[current].is_folder) options.onOpenFolder(entries[current]);
      return;
    }
    if (!isNavigationKey(event.key) || event.metaKey || event.ctrlKey || event.altKey) return;
    if (!options.across && (event.key === "ArrowLeft" || event.key === "ArrowRight")) return;
    event.preventDefault();
    const target = nextFocusIndex(current, event.key, entries.length, options.perRow, options.page);
    if (target === null) return;
    const handle = entries[target].handle;
    const listedAnchor = indexOfHandle(entries, anchor) === null ? null : anchor;
    const click = selectionForClick({ shiftKey: event.shiftKey }, handle, options.handlesOf(), listedAnchor);
    options.onSelect(click.handles, click.mode);
    setAnchor(click.anchor);
    setFocus(handle);
    reveal(options, target, handle);
  };
  const focusOn = (handle: number) => {
    const index = indexOfHandle(options.entries ?? [], handle);
    if (index === null) return;
    setAnchor(handle);
    setFocus(handle);
    reveal(options, index, handle);
  };
  const revealListed = (handle: number) => {
    const index = indexOfHandle(options.entries ?? [], handle);
    if (index !== null) reveal(options, index, handle);
  };
  const holdOn = (handle: number) => {
    if (indexOfHandle(options.entries ?? [], handle) === null) return;
    setAnchor(handle);
    setFocus(handle);
  };
  const openMenuAt = (current: ViewKeysOptions, entries: readonly FileEntry[], index: number) => {
    const entry = entries[index];
    holdOn(entry.handle);
    scrollIntoSight(current, index);
    const drawn = () => current.scroller.current?.querySelector<HTMLElement>(`[data-handle="${entry.handle}"]`) ?? null;
    const open = (element: HTMLElement | null) => current.onMenu?.(entry, menuPoint(element, current.scroller.current));
    const now = drawn();
    // An entry scrolled into sight just now is drawn in the next frame.
    if (now) open(now);
    else requestAnimationFrame(() => open(drawn()));
  };
  return { anchor, setAnchor, focus, onKeyDown, focusOn, holdOn, reveal: revealListed };
}

/** Where a menu opened from the keyboard stands: under the entry, at its left edge as far as the view shows it. */
function menuPoint(element: HTMLElement | null, scroller: HTMLElement | null): Point {
  const box = (element ?? scroller)?.getBoundingClientRect();
  if (!box) return { x: 0, y: 0 };
  const left = Math.max(box.left, scroller?.getBoundingClientRect().left ?? box.left);
  return element ? { x: left + 8, y: box.bottom } : { x: left + 8, y: box.top + 8 };
}

function reveal(options: ViewKeysOptions, index: number, handle: number): void {
  revealRow(options, index, `[data-handle="${handle}"]`, options.focusRow ?? false);
}
