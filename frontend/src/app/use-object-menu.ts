import { useCallback, useEffect, useState } from "react";
import type { MenuEntry } from "../components/ui/ContextMenu";
import type { FileEntry } from "../bridge";
import type { PathStep, Tab } from "../tabs/tabs";
import type { ContextMenuState } from "./records";
import type { PageSession } from "./use-page-session";

/**
 * Whether an open Object menu still belongs to what the page shows: the session it was
 * opened in, the listing of its tab, and its entry among the entries shown.
 */
export function menuHolds(menu: ContextMenuState, session: number, tab: Tab | undefined, shown: readonly FileEntry[]): boolean {
  if (menu.session !== session || tab === undefined || tab.id !== menu.tabId || tab.walkId !== menu.walkId) return false;
  // An entry of an earlier column is listed by that column; going elsewhere there walks the tab.
  if (menu.path.length < tab.path.length) return true;
  return shown.some((entry) => entry.handle === menu.entry.handle);
}

export interface ObjectMenuDeps {
  page: Pick<PageSession, "session" | "current">;
  activeTab: Tab | undefined;
  /** The entries the view shows, hidden names and the search applied. */
  shown: readonly FileEntry[];
  listing: { selection: ReadonlySet<number>; setSelection: (selection: Set<number>) => void };
}

/**
 * The Object menu's state: opened on an entry of the active tab, it closes once the
 * session, the tab's listing or the entry's place in the view has gone, and an item
 * chosen after the session ended (before the page has drawn that) does nothing.
 */
export function useObjectMenu({ page, activeTab, shown, listing }: ObjectMenuDeps) {
  const [state, setState] = useState<ContextMenuState | null>(null);
  const holds = state !== null && menuHolds(state, page.session, activeTab, shown);
  useEffect(() => {
    if (state !== null && !holds) setState(null);
  }, [state, holds]);

  const open = (entry: FileEntry, at: { x: number; y: number }, path: PathStep[]) => {
    if (!activeTab) return;
    if (!listing.selection.has(entry.handle)) listing.setSelection(new Set([entry.handle]));
    setState({ entry, at, path, session: page.session, tabId: activeTab.id, walkId: activeTab.walkId });
  };
  const close = useCallback(() => setState(null), []);

  const menu = holds ? state : null;
  /** The items of the open menu, each acting only while the page is still in the menu's session. */
  const bind = (items: MenuEntry[]): MenuEntry[] =>
    menu === null
      ? []
      : items.map((item) =>
          item === "separator"
            ? item
            : {
                ...item,
                onSelect: () => {
                  if (page.current() === menu.session) item.onSelect();
                },
              },
        );
  return { menu, open, close, bind };
}
