// The keys of a folder view, the same in the List, Grid and Columns views:
// Escape clears the selection, the anchor and the focus; a navigation key moves
// the view's keyboard focus and selects the item it lands on (a Shift-range
// from a listed anchor); Enter hands the focused entry to the view. The view
// says how its items are laid out and brings a moved focus into sight, with the
// page focus beside it.
import { useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { isInteractiveTarget, isNavigationKey, nextFocusIndex, selectionForClick, type SelectionMode } from "../lib/selection";
import { indexOfHandle, isEditableTarget } from "./entryHelpers";
import type { FileEntry } from "./types";

export interface ViewKeysOptions {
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
  /** Enter on the focused entry; without it Enter is left to the focused element. */
  onEnter?: (entry: FileEntry) => void;
  /** Brings the item the focus moved to into sight, and the page focus to where the view keeps it. */
  reveal: (index: number, handle: number) => void;
}

export interface ViewKeys {
  anchor: number | null;
  setAnchor: (anchor: number | null) => void;
  /** The handle of the view's keyboard focus, or null. */
  focus: number | null;
  onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => void;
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
    if (event.key === "Enter") {
      // A focused control inside the view (a row's action, a sort header) takes its own Enter.
      if (!options.onEnter || current === null || isInteractiveTarget(event.target)) return;
      event.preventDefault();
      options.onEnter(entries[current]);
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
    options.reveal(target, handle);
  };
  return { anchor, setAnchor, focus, onKeyDown };
}

/** Moves the page focus to a view's own element, out of a row's control it may have been left in. */
export function holdPageFocus(element: HTMLElement | null): void {
  if (element && document.activeElement !== element) element.focus({ preventScroll: true });
}
