// The App's request that the folder view take the page focus (after an
// operation, a new tab or a view switch left it nowhere), and put its keyboard
// focus on an entry once the App knows which one. The view takes each request
// once and tells the App when it is done with it.
import { useLayoutEffect, useRef, type RefObject } from "react";
import type { FileEntry } from "./types";
import { indexOfHandle } from "./entryHelpers";
import type { ViewKeys } from "./use-view-keys";

export interface FocusRequest {
  /** Raised for every new request. */
  id: number;
  /** The entry the keyboard focus goes to; null when the view only takes the page focus (for now). */
  handle: number | null;
  /** Nothing more comes for this request: the entry is known, or there is none to go to. */
  final: boolean;
  /** The view's own keyboard focus stays where it is when it names a listed entry; `handle` is only the fallback. */
  keep?: boolean;
}

export interface FocusRequestActions {
  /** Gives the page focus to the view's focusable element. */
  focusView: () => void;
  /**
   * Puts the keyboard focus on the entry (the selection stays as it is); false while the view does not list it.
   * With `keep`, a keyboard focus the view already has on a listed entry stays.
   */
  focusEntry: (handle: number, keep: boolean) => boolean;
  /** The request is done with: the App forgets it. */
  onTaken?: (id: number) => void;
}

export function useFocusRequest(request: FocusRequest | null | undefined, actions: FocusRequestActions): void {
  const taken = useRef({ focused: 0, placed: 0 });
  useLayoutEffect(() => {
    if (!request) return;
    const done = taken.current;
    if (done.focused !== request.id) {
      done.focused = request.id;
      actions.focusView();
    }
    if (request.handle !== null && done.placed !== request.id && actions.focusEntry(request.handle, request.keep ?? false)) done.placed = request.id;
    if (request.final) actions.onTaken?.(request.id);
  });
}

/**
 * The `focusEntry` of a folder view: the keyboard focus goes to the entry, or stays on the view's own
 * listed one with `keep`, and either way is brought into sight (the listing may have changed under it:
 * a search cleared, the view drawn anew).
 */
export function focusListedEntry(entries: readonly FileEntry[], keys: Pick<ViewKeys, "focus" | "focusOn" | "reveal">): FocusRequestActions["focusEntry"] {
  return (handle, keep) => {
    if (keep && keys.focus !== null && indexOfHandle(entries, keys.focus) !== null) {
      keys.reveal(keys.focus);
      return true;
    }
    if (indexOfHandle(entries, handle) === null) return false;
    keys.focusOn(handle);
    return true;
  };
}

/** The actions of a view that lists its entries in one focusable element (List and Grid). */
export function listedViewFocus(
  container: RefObject<HTMLElement | null>,
  files: readonly FileEntry[],
  keys: ViewKeys,
  onTaken: ((id: number) => void) | undefined,
): FocusRequestActions {
  return {
    focusView: () => container.current?.focus({ preventScroll: true }),
    focusEntry: focusListedEntry(files, keys),
    onTaken,
  };
}
