// The Transfers table's keyboard focus. The table is one Tab stop: the row of
// the record last focused while that row is drawn, else the rows' box itself,
// which hands the page focus on to the first row wholly in sight as it takes it;
// the focused row's location buttons follow it in the tab order, and Tab goes on
// past the table after them. ArrowUp and ArrowDown, Home and End, PageUp and
// PageDown move the focus from row to row, scroll the row into sight and give it
// the page focus once it is drawn (only the rows in sight are). Rows are told by
// their record's id, which stays with the record however the table is sorted or
// grows. The Tab stop changes only when the focused row comes into or leaves the
// rows drawn, so a scroll step touches no row that stays in sight.
import { useRef, useState } from "react";
import type { FocusEvent as ReactFocusEvent, KeyboardEvent as ReactKeyboardEvent, RefObject, UIEvent as ReactUIEvent } from "react";
import { flushSync } from "react-dom";
import { isNavigationKey, nextFocusIndex } from "../lib/selection";
import { idAt, isEditableTarget } from "../views/entryHelpers";
import { revealRow, scrollIntoSight, type RowPlacement } from "../views/row-reveal";
import type { RecordRows } from "./sorted-records";

/** The id of the record whose row holds `target`. */
export const recordAt = (target: EventTarget | null): number | null => idAt(target, "data-record");

const rowOf = (id: number) => `[data-record="${id}"]`;

/** The place of a record in the rows, looked for first among those drawn; null when it is not there. */
export function indexOfRecord(rows: RecordRows, id: number, drawn: readonly number[]): number | null {
  for (const index of drawn) if (index < rows.length && rows.at(index).id === id) return index;
  for (let index = 0; index < rows.length; index += 1) if (rows.at(index).id === id) return index;
  return null;
}

/** The index of the first row wholly below a sticky header, at a scroll offset: the rows' box starts under the header. */
export function firstRowInSight(scrollTop: number, rowHeight: number, count: number): number {
  if (count <= 0 || rowHeight <= 0) return 0;
  return Math.min(count - 1, Math.max(0, Math.ceil(scrollTop / rowHeight)));
}

export interface RecordFocusOptions extends RowPlacement {
  rows: RecordRows;
  /** The rows' box, whose children are the rows drawn. */
  body: RefObject<HTMLElement | null>;
  /** The indexes of the rows drawn now. */
  drawn: readonly number[];
  rowHeight: number;
  /** Rows PageUp and PageDown move by. */
  page: number;
}

export interface RecordFocus {
  /** The id of the focused record, or null. */
  focus: number | null;
  /** The focused record's row is drawn, and so is the Tab stop; otherwise the rows' box is. */
  drawn: boolean;
  onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => void;
  /** For the rows' box: a row, or a button in it, that takes the page focus makes its record the focused one. */
  onFocus: (event: ReactFocusEvent<HTMLElement>) => void;
  /** For the scroller: where the user left the table scrolled. */
  onScroll: (event: ReactUIEvent<HTMLElement>) => void;
}

export function useRecordFocus(options: RecordFocusOptions): RecordFocus {
  const [focus, setFocus] = useState<number | null>(null);
  // The scroll offset as the last scroll event saw it: the browser scrolls the rows' box as Tab focuses it,
  // before the focus event, and the scroll event comes in a later frame.
  const seen = useRef(0);
  const { rows, drawn } = options;
  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    if (!isNavigationKey(event.key) || event.key === "ArrowLeft" || event.key === "ArrowRight") return;
    if (event.metaKey || event.ctrlKey || event.altKey || isEditableTarget(event.target)) return;
    event.preventDefault();
    const current = focus === null ? null : indexOfRecord(rows, focus, drawn);
    const target = nextFocusIndex(current, event.key, rows.length, 1, options.page);
    if (target === null) return;
    const id = rows.at(target).id;
    setFocus(id);
    revealRow(options, target, rowOf(id), true);
  };
  const onFocus = (event: ReactFocusEvent<HTMLElement>) => {
    const body = options.body.current;
    if (body !== null && event.target === body) {
      // Tab reached the table while its focused row is not drawn: the first row in sight takes the focus,
      // in sight as the user left it.
      const scroller = options.scroller.current;
      if (scroller && scroller.scrollTop !== seen.current) scroller.scrollTop = seen.current;
      const index = firstRowInSight(seen.current, options.rowHeight, rows.length);
      if (rows.length === 0) return;
      const id = rows.at(index).id;
      // The box leaves the tab order before the row takes the focus, so Shift+Tab from the row leaves the table.
      flushSync(() => setFocus(id));
      body.querySelector<HTMLElement>(rowOf(id))?.focus({ preventScroll: true });
      return;
    }
    const id = recordAt(event.target);
    if (id === null) return;
    setFocus(id);
    // A row Tab reached may stand partly under the sticky header or out of sight among the rows drawn around it.
    if (event.target instanceof Element && event.target.matches(rowOf(id))) {
      const index = indexOfRecord(rows, id, drawn);
      if (index !== null) scrollIntoSight(options, index);
    }
  };
  const focusDrawn = focus !== null && drawn.some((index) => index < rows.length && rows.at(index).id === focus);
  const onScroll = (event: ReactUIEvent<HTMLElement>) => {
    seen.current = event.currentTarget.scrollTop;
  };
  return { focus, drawn: focusDrawn, onKeyDown, onFocus, onScroll };
}
