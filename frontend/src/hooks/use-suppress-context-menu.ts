import { useEffect } from "react";

const textTarget = "input, textarea, [contenteditable='true']";

/** The web view's own context menu appears only over text fields; Object menus come from the views. */
export function useSuppressBrowserContextMenu(): void {
  useEffect(() => {
    const onMenu = (event: MouseEvent) => {
      if (event.target instanceof Element && event.target.closest(textTarget)) return;
      event.preventDefault();
    };
    window.addEventListener("contextmenu", onMenu);
    return () => window.removeEventListener("contextmenu", onMenu);
  }, []);
}
