// The page focus never stays on the document when the element that held it goes
// away under it: a tab's view replaced by its stale screen when the Device
// leaves, that screen replaced by the view again on the reopen, a closed tab,
// a menu whose item went with it, the header's Eject gone with the session.
// The App then asks the view to take it (use-view-focus.ts), which gives it to
// whatever the tab shows, or to the screen shown without a tab.
import { useEffect, useRef } from "react";

/** Where a focus that falls is caught: the device header, the main column and the Object menu. */
const caughtIn = "[data-slot=device-header], main, [data-slot=context-menu]";

interface Held {
  element: Element;
  /** Read when it took the focus: once it is gone its ancestors are too. */
  caught: boolean;
}

/**
 * `ask` is called once for each focused element that went, after the render that took it
 * away: the session's provider calls it, and renders with every change of what the page shows.
 */
export function useFocusFallback(ask: () => void): void {
  const held = useRef<Held | null>(null);
  useEffect(() => {
    const note = (event: FocusEvent) => {
      const element = event.target instanceof Element ? event.target : null;
      held.current = element ? { element, caught: element.closest(caughtIn) !== null } : null;
    };
    document.addEventListener("focusin", note);
    return () => document.removeEventListener("focusin", note);
  }, []);
  // After every render: cheap, and any of them may have removed the element.
  useEffect(() => {
    const last = held.current;
    if (!last || last.element.isConnected) return;
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    held.current = null;
    if (last.caught) ask();
  });
}
