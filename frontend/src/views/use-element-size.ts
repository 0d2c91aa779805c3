import { useLayoutEffect, useState } from "react";
import type { RefObject } from "react";

export interface ElementSize {
  width: number;
  height: number;
}

/** The element's client size, followed by a resize observer (0 × 0 until measured). */
export function useElementSize(ref: RefObject<HTMLElement | null>, box: "client" | "border" = "client"): ElementSize {
  const [size, setSize] = useState<ElementSize>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const next =
        box === "client"
          ? { width: element.clientWidth, height: element.clientHeight }
          : { width: element.getBoundingClientRect().width, height: element.getBoundingClientRect().height };
      setSize((previous) => (previous.width === next.width && previous.height === next.height ? previous : next));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, box]);
  return size;
}
