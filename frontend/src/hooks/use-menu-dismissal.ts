import { useEffect, useLayoutEffect, type RefObject } from "react";
import { useLatest } from "./use-latest";

/**
 * Closes an open menu on Escape and on a press outside it. Escape is heard from the
 * first paint on, so a quick press never reaches the view under the menu (which clears
 * its selection on it); the press outside only from one tick later, so the press that
 * opened the menu does not close it again.
 */
export function useMenuDismissal(menu: RefObject<HTMLElement | null>, onClose: () => void, outsideEvents: readonly string[]): void {
  const close = useLatest(onClose);

  useLayoutEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [close]);

  const events = outsideEvents.join(" ");
  useEffect(() => {
    const names = events.split(" ");
    const outside = (event: Event) => {
      if (menu.current && event.target instanceof Node && menu.current.contains(event.target)) return;
      close.current();
    };
    const timer = window.setTimeout(() => {
      for (const name of names) window.addEventListener(name, outside, true);
    }, 0);
    return () => {
      window.clearTimeout(timer);
      for (const name of names) window.removeEventListener(name, outside, true);
    };
  }, [menu, close, events]);
}
