import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { FileEntry } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { applySelection, selectionOfAll, selectsAll, type SelectionMode } from "../lib/selection";
import type { FolderSizes, SortDir, SortKey } from "../views/types";
import { nextSort } from "./entries";

/**
 * What belongs to one listing of the active tab: the selection, the measured
 * folder sizes and the search. `resetListing` forgets them all;
 * `keepAfterNextListing` carries a selection over the next reset (a delete run
 * that stopped early keeps the rest selected).
 */
export function useListingState() {
  const [selection, setSelection] = useState<Set<number>>(() => new Set());
  const [folderSizes, setFolderSizes] = useState<FolderSizes>({});
  const [searchText, setSearchText] = useState("");
  const carried = useRef<Set<number> | null>(null);

  const resetListing = () => {
    const keep = carried.current;
    carried.current = null;
    setSelection(keep ?? new Set());
    setFolderSizes({});
    setSearchText("");
  };

  const keepAfterNextListing = (handles: Set<number>) => {
    carried.current = handles;
  };

  return { selection, setSelection, folderSizes, setFolderSizes, searchText, setSearchText, resetListing, keepAfterNextListing };
}

/** Runs `reset` after every render in which the active tab or its listing generation changed, and once at mount. */
export function useListingReset(activeTabId: string, walkId: number | undefined, reset: () => void): void {
  const latest = useLatest(reset);
  useEffect(() => {
    latest.current();
  }, [activeTabId, walkId]);
}

/** The order the views show a listing in; a click on a column's head sorts by it, or turns it round. */
export function useListingSort() {
  const [key, setKey] = useState<SortKey>("name");
  const [dir, setDir] = useState<SortDir>("asc");
  const sortBy = (clicked: SortKey) => {
    const next = nextSort(key, dir, clicked);
    setKey(next.key);
    setDir(next.dir);
  };
  return { key, dir, sortBy };
}

export type ListingSort = ReturnType<typeof useListingSort>;

/** What the views do to the selection; "all" is every entry shown in display order. */
export function selectionActions(
  selection: ReadonlySet<number>,
  setSelection: Dispatch<SetStateAction<Set<number>>>,
  sortedEntries: readonly FileEntry[],
) {
  return {
    selectHandles: (handles: number[], mode: SelectionMode) =>
      setSelection((previous) => applySelection(previous, handles, mode)),
    toggleSelected: (handle: number) => setSelection((previous) => applySelection(previous, [handle], "toggle")),
    toggleSelectAll: () => setSelection(selectsAll(selection, sortedEntries) ? new Set() : selectionOfAll(sortedEntries)),
    clearSelection: () => setSelection(new Set()),
  };
}
