import type { FileEntry } from "../bridge";

export interface PathStep {
  handle: number;
  name: string;
}

export type TabView = "folder" | "transfers";
export type TabStatus = "walking" | "idle" | "failed" | "stale";
export type TransfersFilter = "completed" | "verified";

export interface Tab {
  id: string;
  view: TabView;
  storageId: number;
  path: PathStep[];
  entries: FileEntry[];
  status: TabStatus;
  error: string | null;
  skipped: number;
  walkId: number;
  filter?: TransfersFilter;
}

// One counter per page load; ids are never reused.
let tabCounter = 0;

export function nextTabId(): string {
  tabCounter += 1;
  return `tab-${tabCounter}`;
}

export function newFolderTab(storageId: number, path: PathStep[] = []): Tab {
  return {
    id: nextTabId(),
    view: "folder",
    storageId,
    path,
    entries: [],
    status: "walking",
    error: null,
    skipped: 0,
    walkId: 0,
  };
}

export function newTransfersTab(filter?: TransfersFilter): Tab {
  return {
    id: nextTabId(),
    view: "transfers",
    filter,
    storageId: -1,
    path: [],
    entries: [],
    status: "idle",
    error: null,
    skipped: 0,
    walkId: 0,
  };
}

export function tabTitle(tab: Tab, storageName: string): string {
  if (tab.view === "transfers") {
    if (!tab.filter) return "Transfers";
    return `${tab.filter.charAt(0).toUpperCase()}${tab.filter.slice(1)} transfers`;
  }
  const last = tab.path[tab.path.length - 1];
  return last ? last.name : storageName;
}

export function tabFolderHandle(tab: Tab): number | null {
  const last = tab.path[tab.path.length - 1];
  return last ? last.handle : null;
}

/**
 * Whether the tab's folder can take new Objects: a folder tab whose listing did not fail
 * and whose handles are of the open session (not stale).
 */
export function isReadable(tab: Tab): boolean {
  return tab.view === "folder" && tab.status !== "failed" && tab.status !== "stale";
}

export function updateTab(tabs: Tab[], id: string, patch: Partial<Tab>): Tab[] {
  return tabs.map((tab) => (tab.id === id ? { ...tab, ...patch } : tab));
}

export function removeTab(tabs: Tab[], activeId: string, id: string): { tabs: Tab[]; activeId: string } {
  const index = tabs.findIndex((tab) => tab.id === id);
  if (index < 0) return { tabs, activeId };
  const rest = tabs.filter((_, position) => position !== index);
  if (id !== activeId) return { tabs: rest, activeId };
  if (rest.length === 0) return { tabs: rest, activeId: "" };
  return { tabs: rest, activeId: rest[Math.min(index, rest.length - 1)].id };
}

export function cycleTab(tabs: Tab[], activeId: string, step: 1 | -1): string {
  if (tabs.length === 0) return activeId;
  const index = tabs.findIndex((tab) => tab.id === activeId);
  if (index < 0) return tabs[0].id;
  return tabs[(index + step + tabs.length) % tabs.length].id;
}

export function markTabsStale(tabs: Tab[]): Tab[] {
  return tabs.map((tab) => ({ ...tab, status: "stale", entries: [], error: null, walkId: tab.walkId + 1 }));
}
