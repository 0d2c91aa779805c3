import { useCallback, useEffect, useRef, useState } from "react";
import type { PointerEvent as ReactPointerEvent } from "react";

export const sidebarMinWidth = 150;
export const sidebarMaxWidth = 420;

/** The main column's narrowest width: its bars are laid out to keep every control within it. */
export const mainMinWidth = 420;

/**
 * The body's columns with the sidebar open: the sidebar at its width, but never so wide
 * that the main column beside it falls below its narrowest width in a narrow window.
 */
export const sidebarColumns = (width: number) => `min(${width}px, calc(100% - ${mainMinWidth + 3}px)) 3px 1fr`;

const clampWidth = (width: number) => Math.min(sidebarMaxWidth, Math.max(sidebarMinWidth, width));

/** The sidebar's width and open flag, and the drag of its resize handle (window listeners registered once). */
export function useSidebarResize() {
  const [sidebarWidth, setSidebarWidth] = useState(214);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const sidebarDrag = useRef<{ startX: number; startWidth: number } | null>(null);
  const width = useRef(sidebarWidth);
  width.current = sidebarWidth;

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const drag = sidebarDrag.current;
      if (drag) setSidebarWidth(clampWidth(drag.startWidth + (event.clientX - drag.startX)));
    };
    const release = () => {
      sidebarDrag.current = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", release);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", release);
    };
  }, []);

  const beginResize = useCallback((event: ReactPointerEvent) => {
    sidebarDrag.current = { startX: event.clientX, startWidth: width.current };
    event.preventDefault();
  }, []);

  const toggleSidebar = useCallback(() => setSidebarOpen((open) => !open), []);

  return { sidebarWidth, sidebarOpen, setSidebarOpen, toggleSidebar, beginResize };
}
