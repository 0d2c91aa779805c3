// Records the page receives from the native side and the App's own records
// around folders, moves, renames and menus.
import type { PathStep } from "../tabs/tabs";
import type { FileEntry } from "../types";

export interface StorageListing {
  id: number;
  description: string;
  total_capacity: number;
  free_space: number;
  is_writable: boolean;
}

export interface DeviceListing {
  vendor_id: number;
  product_id: number;
  product: string | null;
  serial: string | null;
  location_id: number;
}

export interface ConnectedDevice {
  manufacturer: string;
  model: string;
  serial_number: string;
  device_version: string;
  can_move: boolean;
}

export interface WalkSummary {
  total: number;
  skipped: number;
}

export interface WalkListing {
  entries: FileEntry[];
  skipped: number;
}

export interface WalkChunk {
  tab_id: string;
  entries: FileEntry[];
  total: number;
  done: boolean;
}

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

export interface MoveTarget {
  count: number;
  excludes: Set<number>;
}

/** Where marked Objects go: a folder of a storage (no handle at a storage root). */
export interface MoveDestination {
  storageId: number;
  parentHandle: number | null;
  name: string;
}

export interface ContextMenuState {
  entry: FileEntry;
  at: { x: number; y: number };
  path: PathStep[];
}

export type SortKey = "name" | "kind" | "size";
export type SortDir = "asc" | "desc";
export type ViewMode = "list" | "grid" | "columns";

/** A folder's added-up size in bytes, or "pending" while it is being measured. */
export type FolderSizes = Record<number, number | "pending">;

export interface ListColumns {
  kind: boolean;
  size: boolean;
  widths: { name: number; kind: number; size: number };
}

export const initialListColumns: ListColumns = { kind: true, size: true, widths: { name: 360, kind: 90, size: 110 } };
