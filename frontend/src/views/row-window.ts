// What the three folder views share to draw only the rows in sight cheaply:
// the scroll offset kept as state, renewed only when the first row in sight
// changes; row slots, so a row element stays with its entry while the entry is
// drawn and is then reused for an entry coming into sight; and a guard that
// keeps the page focus from staying in an element that now shows another entry.
import { useLayoutEffect, useRef, useState } from "react";
import type { FocusEvent as ReactFocusEvent, RefObject, UIEvent as ReactUIEvent } from "react";
import { flushSync } from "react-dom";
import { handleAt } from "./entryHelpers";

/**
 * The container's vertical scroll offset, as far as the rows drawn depend on
 * it: a scroll within one row renders nothing. The new rows are drawn inside
 * the scroll event, so they are in the frame that shows the new offset rather
 * than the one after it.
 */
export function useScrollOffset(rowHeight: number) {
  const [scrollTop, setScrollTop] = useState(0);
  const rowOf = (offset: number) => (rowHeight > 0 ? Math.floor(offset / rowHeight) : 0);
  const onScroll = (event: ReactUIEvent<HTMLElement>) => {
    const offset = event.currentTarget.scrollTop;
    if (rowOf(offset) === rowOf(scrollTop)) return;
    flushSync(() => setScrollTop(offset));
  };
  return { scrollTop, setScrollTop, onScroll };
}

/**
 * How many row slots a window of rows needs: the most rows `visibleWindow`
 * gives for this viewport, whatever the scroll offset.
 */
export function rowSlots(viewportHeight: number, rowHeight: number, overscan: number): number {
  const shown = rowHeight > 0 && viewportHeight > 0 ? Math.ceil(viewportHeight / rowHeight) : 0;
  return shown + 1 + 2 * overscan;
}

/**
 * The key of the row at `index` of the list: its slot. Rows next to each other
 * have different slots as long as no more than `slots` are drawn, and a row
 * keeps its slot while it stays drawn, so a scroll leaves the rows still in
 * sight as they are and shows the entries coming into sight in the elements of
 * those that left, instead of mounting new rows.
 */
export function slotKey(index: number, slots: number): number {
  return index % slots;
}

/**
 * The indexes from `start` to `end` (at most `slots` of them) in the order of
 * their slots: drawn in this order, the row elements never move in the page
 * as the window of rows slides, in either direction, so no row leaves and
 * re-enters the page (which would lay it out and paint it anew, and drop the
 * focus inside it). For views whose rows are placed each on its own, not in
 * the flow of their order.
 */
export function slotOrder(start: number, end: number, slots: number): number[] {
  const order: number[] = [];
  if (slots <= 0) return order;
  const first = start % slots;
  for (let slot = 0; slot < slots; slot += 1) {
    const index = start + ((slot - first + slots) % slots);
    if (index < end) order.push(index);
  }
  return order;
}

/**
 * Keeps the page focus out of a row element that now shows another entry, and
 * in the view when the focused element inside it went (its rows were drawn
 * anew, a listing started): when the focused element's row names another
 * entry than when it took the focus (by `identify`: the entry's handle unless
 * told otherwise), or the element is gone and the focus fell to the document,
 * `onLost` is called (to move the focus elsewhere). Returns the focus handler
 * for the rows' container.
 */
export function useFocusStaysWithRow(
  body: RefObject<HTMLElement | null>,
  onLost: (element: HTMLElement) => void,
  identify: (target: EventTarget | null) => number | null = handleAt,
) {
  const focused = useRef<number | null>(null);
  const focusedElement = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    const left = focusedElement.current;
    if (left && !left.isConnected) {
      focusedElement.current = null;
      if (active === null || active === document.body) onLost(left);
      return;
    }
    if (!(active instanceof HTMLElement) || !body.current?.contains(active)) return;
    if (identify(active) !== focused.current) onLost(active);
  });
  return (event: ReactFocusEvent<HTMLElement>) => {
    focused.current = identify(event.target);
    focusedElement.current = event.target instanceof HTMLElement ? event.target : null;
  };
}
