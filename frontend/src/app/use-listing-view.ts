import { useMemo, useRef } from "react";
import type { FileEntry } from "../types";
import { deriveListing, type ListingParams, type ListingView } from "./listing-view";

/** The active tab's listing as the views show it, carried forward from the previous render while the listing grows. */
export function useListingView(entries: FileEntry[], params: ListingParams): ListingView {
  const last = useRef<ListingView | null>(null);
  const { showHidden, search, key, dir, folderSizes } = params;
  return useMemo(() => {
    const view = deriveListing(last.current, entries, { showHidden, search, key, dir, folderSizes });
    last.current = view;
    return view;
  }, [entries, showHidden, search, key, dir, folderSizes]);
}
