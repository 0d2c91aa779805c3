// The App's own records around folders, moves, renames and menus. The records
// the native side sends are in the bridge; those the views take are in the
// views' types.
import type { FileEntry } from "../bridge";
import type { PathStep } from "../tabs/tabs";

export interface RenameTarget {
  handle: number;
  name: string;
}

export interface MoveMark {
  storageId: number;
  parentHandle: number | null;
  from: string;
  items: { handle: number; name: string }[];
}

/** Where marked Objects go: a folder of a storage (no handle at a storage root). */
export interface MoveDestination {
  storageId: number;
  parentHandle: number | null;
  name: string;
}

/** An open Object menu, with what it belongs to: the page's session, its tab and that tab's listing. */
export interface ContextMenuState {
  entry: FileEntry;
  at: { x: number; y: number };
  path: PathStep[];
  session: number;
  tabId: string;
  walkId: number;
}
