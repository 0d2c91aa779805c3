// Records the folder views, bars, sidebar and device header take as props.
// The App holds every one of these; the views only show them.

export type { ConnectedDevice, FileEntry, StorageListing } from "../bridge";
export type { PathStep, TransfersFilter } from "../tabs/tabs";

export type ViewMode = "list" | "grid" | "columns";
export type SortKey = "name" | "kind" | "size";
export type SortDir = "asc" | "desc";
export type ListColumnKey = "name" | "kind" | "size";

/** Column settings of the List view, one value for all tabs. */
export interface ListColumns {
  kind: boolean;
  size: boolean;
  widths: Record<ListColumnKey, number>;
}

export const defaultListColumns: ListColumns = {
  kind: true,
  size: true,
  widths: { name: 360, kind: 90, size: 110 },
};

/** Added-up folder sizes: a number once measured, "pending" while measuring; no key when never measured. */
export type FolderSizes = Record<number, number | "pending">;

/** Given while Objects are marked for a move: how many, and the folders that cannot take them. */
export interface MoveTarget {
  count: number;
  excludes: ReadonlySet<number>;
}

/** The marked-Objects summary of the status bar. */
export interface MarkedSummary {
  count: number;
  from: string;
  isSource: boolean;
}

export interface Point {
  x: number;
  y: number;
}
