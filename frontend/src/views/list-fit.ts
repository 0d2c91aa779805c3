// The List view's columns as a view of a given width shows them: the Name column
// gets the room. Where the optional columns would squeeze it below its floor they
// are dropped, Kind first, then Size, instead of cutting their headers to a few
// letters; what is still too wide comes off the Name column, unless the user
// widened it past its first width (then the view scrolls sideways, as asked).
// The settings the user chose stay as they are: this is only what is drawn.
import { defaultListColumns, type ListColumns } from "./types";

/** The room the Name column keeps before an optional column is dropped (its own width when smaller). */
export const listNameFloor = 200;
/** The least width the Name column is narrowed to. */
export const listNameLeast = 120;

/** `fixed`: the widths of the columns always shown (checkbox and actions); `width` 0 is not measured yet. */
export function fitListColumns(columns: ListColumns, width: number, fixed: number): ListColumns {
  if (width <= 0) return columns;
  const room = width - fixed;
  const { widths } = columns;
  const others = (kind: boolean, size: boolean) => (kind ? widths.kind : 0) + (size ? widths.size : 0);
  if (widths.name + others(columns.kind, columns.size) <= room) return columns;
  const floor = Math.min(widths.name, listNameFloor);
  let { kind, size } = columns;
  if (kind && room - others(kind, size) < floor) kind = false;
  if (size && room - others(kind, size) < floor) size = false;
  const widened = widths.name > defaultListColumns.widths.name;
  const name = widened ? widths.name : Math.max(Math.min(listNameLeast, widths.name), Math.min(widths.name, room - others(kind, size)));
  return { kind, size, widths: { ...widths, name } };
}
