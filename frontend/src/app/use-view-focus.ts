// Where the page focus goes after something took it away from the folder view
// (a form closed, an operation's button went, a new tab, a view switch): back
// to the active tab's view, and once the tab's listing is read again onto the
// entry the operation left (the new folder, the renamed Object, the one after
// those deleted). The view takes the request (views/use-focus-request.ts).
import { useCallback, useMemo, useRef, useState } from "react";
import type { FileEntry } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import type { Tab } from "../tabs/tabs";
import type { FocusRequest } from "../views/use-focus-request";

/** The entry to focus: by handle, else by name, else the one now at a position of the display order. */
export interface FocusTarget {
  handle?: number;
  name?: string;
  at?: number;
  /** The view's own keyboard focus wins while it names a listed entry (the target is for a view without one). */
  keep?: boolean;
}

interface Asked {
  id: number;
  tabId: string | undefined;
  target: FocusTarget | null;
}

/**
 * The request the views see. A request for the page focus alone is for whatever tab is active
 * (a new tab asks it in the same step that shows the tab), or for the screen shown without a tab;
 * one for an entry is for the tab it was asked in, and names the entry only once that tab is no
 * longer walking.
 */
export function resolveFocus(asked: Asked | null, tab: Tab | undefined, order: readonly FileEntry[]): FocusRequest | null {
  if (!asked) return null;
  const { id, target } = asked;
  if (!target) return { id, handle: null, final: true };
  if (!tab || asked.tabId !== tab.id) return null;
  if (tab.status === "walking") return { id, handle: null, final: false };
  const found =
    order.find((entry) => entry.handle === target.handle) ??
    order.find((entry) => entry.name === target.name) ??
    (target.at !== undefined && order.length > 0 ? order[Math.min(target.at, order.length - 1)] : undefined);
  return { id, handle: found?.handle ?? null, final: true, keep: target.keep };
}

/** `order`: the active tab's entries as its view shows them. */
export function useViewFocus(activeTab: Tab | undefined, order: readonly FileEntry[]) {
  const [asked, setAsked] = useState<Asked | null>(null);
  const count = useRef(0);
  const latest = useLatest({ tabId: activeTab?.id, order });

  /** The view takes the page focus now, and its keyboard focus goes to the target when one is given. */
  const ask = useCallback((target: FocusTarget | null = null) => {
    count.current += 1;
    setAsked({ id: count.current, tabId: latest.current.tabId, target });
  }, []);
  /** The position an entry has now, for a target after it is gone. */
  const placeOf = useCallback((handle: number): FocusTarget => {
    const index = latest.current.order.findIndex((entry) => entry.handle === handle);
    return index < 0 ? {} : { at: index };
  }, []);
  const taken = useCallback((id: number) => setAsked((current) => (current?.id === id ? null : current)), []);
  const clear = useCallback(() => setAsked(null), []);

  const status = activeTab?.status;
  const request = useMemo(() => resolveFocus(asked, activeTab, order), [asked, activeTab?.id, status, order]);
  return { ask, placeOf, taken, clear, request };
}

export type ViewFocus = ReturnType<typeof useViewFocus>;
