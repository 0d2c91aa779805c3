import { useCallback, useMemo, useRef } from "react";
import type { DragEvent as ReactDragEvent, PointerEvent as ReactPointerEvent } from "react";
import { dragThreshold, isInteractiveTarget } from "../lib/selection";

export interface DragOutHandlers {
  onPointerDown: (event: ReactPointerEvent<HTMLElement>) => void;
  onPointerMove: (event: ReactPointerEvent<HTMLElement>) => void;
  onPointerUp: (event: ReactPointerEvent<HTMLElement>) => void;
  onPointerCancel: (event: ReactPointerEvent<HTMLElement>) => void;
}

/**
 * For a view's container: the web view begins no drag of its own there. A
 * press that travels in a view is a drag-out or a marquee; the web view would
 * also take it as a drag of its text selection or of an element (after a first
 * drag-out it does, on the icon the press is on), and that drag takes the
 * pointer from the drag-out, which then fails.
 */
export function refuseHtmlDrag(event: ReactDragEvent<HTMLElement>): void {
  event.preventDefault();
}

interface Press<T> {
  x: number;
  y: number;
  entry: T;
  pointerId: number;
  element: HTMLElement;
}

function letGo(element: HTMLElement, pointerId: number): void {
  element.style.cursor = "";
  if (element.hasPointerCapture?.(pointerId)) element.releasePointerCapture(pointerId);
}

/**
 * Starts a drag-out once a primary press on an item has travelled the drag
 * threshold. One pending press per use of the hook; the returned function stays
 * the same while `onDragOut` does, and so do the handlers it gives for an entry,
 * so a row drawn again for another reason keeps them.
 */
export function useDragOutGesture<T>(onDragOut?: (entry: T) => void): (entry: T) => DragOutHandlers | undefined {
  const press = useRef<Press<T> | null>(null);
  const given = useMemo(() => new WeakMap<object, DragOutHandlers>(), [onDragOut]);

  return useCallback(
    (entry: T) => {
      if (!onDragOut) return undefined;
      const keyed = typeof entry === "object" && entry !== null ? entry : null;
      const known = keyed && given.get(keyed);
      if (known) return known;
      const end = () => {
        const pending = press.current;
        press.current = null;
        if (pending) letGo(pending.element, pending.pointerId);
      };
      const handlers: DragOutHandlers = {
        onPointerDown: (event) => {
          if (event.button !== 0 || isInteractiveTarget(event.target)) return;
          const element = event.currentTarget;
          press.current = { x: event.clientX, y: event.clientY, entry, pointerId: event.pointerId, element };
          try {
            element.setPointerCapture(event.pointerId);
          } catch {
            // The pointer may already be gone (a synthetic or a cancelled press).
          }
          element.style.cursor = "grabbing";
        },
        onPointerMove: (event) => {
          const pending = press.current;
          if (!pending) return;
          if (Math.hypot(event.clientX - pending.x, event.clientY - pending.y) < dragThreshold) return;
          press.current = null;
          letGo(pending.element, pending.pointerId);
          onDragOut(pending.entry);
        },
        onPointerUp: end,
        onPointerCancel: end,
      };
      if (keyed) given.set(keyed, handlers);
      return handlers;
    },
    [onDragOut, given],
  );
}
