import { useMemo, useRef } from "react";
import type { FileEntry } from "../bridge";
import { deriveListing, selectedOf, type ListingParams, type ListingView } from "./listing-view";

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

/** The selected entries of the view in display order, carried forward while the listing grows and the selection stays. */
export function useSelectedEntries(view: ListingView, selection: ReadonlySet<number>): FileEntry[] {
  const last = useRef<{ view: ListingView; selection: ReadonlySet<number>; selected: FileEntry[] } | null>(null);
  return useMemo(() => {
    const selected = selectedOf(view, selection, last.current);
    last.current = { view, selection, selected };
    return selected;
  }, [view, selection]);
}
