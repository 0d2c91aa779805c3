// The List view's cells, the same in the header and in every row: each takes
// its width from a variable the view sets once on the rows' box (see
// `listColumnVariables`), so a row is laid out alone, without a table's
// layout of all rows.
import type { CSSProperties } from "react";
import type { ListColumns } from "./types";

export const listCheckboxWidth = 36;
export const listActionsWidth = 112;

export const listCellClass = {
  check: "flex w-(--list-check) shrink-0 items-center px-2.5",
  name: "flex w-(--list-name) min-w-0 shrink-0 items-center gap-2 px-2",
  kind: "w-(--list-kind) shrink-0 px-2",
  size: "w-(--list-size) shrink-0 px-2",
  // What the other columns leave, at least its own width.
  actions: "min-w-(--list-actions) flex-1",
} as const;

/** The column widths as the variables the cells read. */
export function listColumnVariables(columns: ListColumns): CSSProperties {
  return {
    "--list-check": `${listCheckboxWidth}px`,
    "--list-name": `${columns.widths.name}px`,
    "--list-kind": `${columns.widths.kind}px`,
    "--list-size": `${columns.widths.size}px`,
    "--list-actions": `${listActionsWidth}px`,
  } as CSSProperties;
}
