// Bringing a keyboard-focused item of a scrolling view into sight, and the page
// focus with it: the same for the folder views and the Transfers table, whose
// rows are drawn only while in sight, so a row scrolled to is there to focus
// only once it has been drawn.
import type { RefObject } from "react";
import { scrollToReveal } from "./entryHelpers";

export interface RowPlacement {
  /** The view's scroll container. */
  scroller: RefObject<HTMLElement | null>;
  /** Where the item at `index` lies in the scroller's content, and how much of its top a sticky header covers. */
  place: (index: number) => { top: number; height: number; inset?: number };
  /** Tells the view the scroll offset it was given. */
  setScrollTop: (offset: number) => void;
}

/** Scrolls the item at `index` wholly into sight, when it is not. */
export function scrollIntoSight({ scroller, place, setScrollTop }: RowPlacement, index: number): void {
  const element = scroller.current;
  if (!element) return;
  const { top, height, inset = 0 } = place(index);
  const offset = scrollToReveal(top, height, element.scrollTop, element.clientHeight, inset);
  if (offset !== null) {
    element.scrollTop = offset;
    setScrollTop(element.scrollTop);
  }
}

/**
 * Brings the item at `index` into sight. With `focusRow` the page focus moves to its row (the element
 * `row` selects) once the row is drawn, in the next frame, unless the focus went elsewhere meanwhile (a
 * menu opened from the keyboard holds it); without it the page focus stays on the scroller itself, out
 * of any row control it was left in, so its ring goes and Enter reaches the view.
 */
export function revealRow(placement: RowPlacement, index: number, row: string, focusRow: boolean): void {
  const element = placement.scroller.current;
  if (!element) return;
  if (!focusRow && document.activeElement !== element) element.focus({ preventScroll: true });
  scrollIntoSight(placement, index);
  if (focusRow)
    requestAnimationFrame(() => {
      const scroller = placement.scroller.current;
      const active = document.activeElement;
      if (active !== null && active !== document.body && !scroller?.contains(active)) return;
      scroller?.querySelector<HTMLElement>(row)?.focus({ preventScroll: true });
    });
}
