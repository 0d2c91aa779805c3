import { useEffect, type RefObject } from "react";
import { hasPrimaryModifier, isParentFolderKey } from "../lib/platform";
import { cycleTab, type Tab } from "../tabs/tabs";

export interface WindowShortcutActions {
  tabs: Tab[];
  activeTabId: string;
  searchRef: RefObject<HTMLInputElement | null>;
  setActiveTabId: (id: string) => void;
  newTabHere: () => void;
  closeTab: (id: string) => void;
  navigateTo: (depth: number) => void;
}

const isEditable = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.tagName === "INPUT" || target.isContentEditable);

/**
 * The window's keys: Ctrl+F focuses the search; Ctrl+T, Ctrl+W, Ctrl+Up (or
 * Alt+Up) and Ctrl+1…Ctrl+9 act on tabs unless the focus is in a text field;
 * Ctrl+Tab and Ctrl+Shift+Tab cycle the tabs.
 */
export function useWindowShortcuts(actions: WindowShortcutActions): void {
  const { tabs, activeTabId } = actions;
  useEffect(() => {
    const active = tabs.find((tab) => tab.id === activeTabId);
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey && event.key === "Tab") {
        event.preventDefault();
        actions.setActiveTabId(cycleTab(tabs, activeTabId, event.shiftKey ? -1 : 1));
        return;
      }
      if (isParentFolderKey(event)) {
        if (isEditable(event.target)) return;
        event.preventDefault();
        if (active && active.path.length > 0) actions.navigateTo(active.path.length - 1);
        return;
      }
      if (!hasPrimaryModifier(event)) return;
      if (event.key === "f") {
        event.preventDefault();
        const search = actions.searchRef.current;
        search?.focus();
        search?.select();
        return;
      }
      if (isEditable(event.target)) return;
      if (event.key === "t") {
        event.preventDefault();
        if (active) actions.newTabHere();
      } else if (event.key === "w") {
        event.preventDefault();
        if (active) actions.closeTab(active.id);
      } else if (/^[1-9]$/.test(event.key)) {
        const tab = tabs[Number(event.key) - 1];
        if (!tab) return;
        event.preventDefault();
        actions.setActiveTabId(tab.id);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // Registered again when the active tab, the tab list or the active id changes.
  }, [tabs, activeTabId]);
}
