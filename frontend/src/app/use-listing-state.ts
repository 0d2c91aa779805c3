import { useEffect, useRef, useState } from "react";
import { useLatest } from "../hooks/use-latest";
import type { FolderSizes } from "../views/types";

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
