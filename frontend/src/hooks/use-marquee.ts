import { useCallback, useEffect, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent, RefObject } from "react";
import { dragThreshold, isInteractiveTarget, type MarqueeBox } from "../lib/selection";

interface Running {
  stop: () => void;
}

/**
 * Rubber-band selection inside a scroll container. The box is kept in the
 * container's content coordinates (scroll offsets included), so it stays on the
 * content while the container scrolls.
 */
export function useMarquee(
  container: RefObject<HTMLElement | null>,
  onBox: (box: MarqueeBox, additive: boolean) => void,
): { begin: (event: ReactPointerEvent<HTMLElement> | PointerEvent) => void; box: MarqueeBox | null } {
  const [box, setBox] = useState<MarqueeBox | null>(null);
  const running = useRef<Running | null>(null);
  const report = useRef(onBox);
  report.current = onBox;

  useEffect(() => () => running.current?.stop(), []);

  const begin = useCallback(
    (event: ReactPointerEvent<HTMLElement> | PointerEvent) => {
      const element = container.current;
      if (event.button !== 0 || isInteractiveTarget(event.target) || running.current || !element) return;
      const rect = element.getBoundingClientRect();
      const toContent = (clientX: number, clientY: number) => ({
        x: clientX - rect.left + element.scrollLeft,
        y: clientY - rect.top + element.scrollTop,
      });
      const start = toContent(event.clientX, event.clientY);
      const additive = event.metaKey || event.ctrlKey || event.shiftKey;

      const move = (moveEvent: PointerEvent) => {
        const point = toContent(moveEvent.clientX, moveEvent.clientY);
        if (Math.hypot(point.x - start.x, point.y - start.y) < dragThreshold) return;
        const next: MarqueeBox = {
          top: Math.min(start.y, point.y),
          left: Math.min(start.x, point.x),
          width: Math.abs(point.x - start.x),
          height: Math.abs(point.y - start.y),
        };
        setBox(next);
        report.current(next, additive);
      };
      const stop = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", stop);
        window.removeEventListener("pointercancel", stop);
        running.current = null;
        setBox(null);
      };
      running.current = { stop };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", stop);
      window.addEventListener("pointercancel", stop);
    },
    [container],
  );

  return { begin, box };
}
