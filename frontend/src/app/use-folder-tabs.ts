import { useCallback, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { invokeCommand, isNativeText, type FileEntry, type StorageListing, type WalkChunk } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { applySelection, type SelectionMode } from "../lib/selection";
import { uiLog } from "../log/uiLog";
import {
  markTabsStale,
  newFolderTab,
  newTransfersTab,
  removeTab,
  updateTab,
  type PathStep,
  type Tab,
  type TransfersFilter,
} from "../tabs/tabs";
import { nameKeyOf, searchNameOf } from "./entries";
import { appendEntries } from "../lib/lineage";
import { failureText, resolvePathByNames } from "./resolve-path";
import { WalkIntake } from "./walk-intake";

export interface FolderTabsDeps {
  storageNameFor: (storageId: number) => string;
  refreshStorages: () => Promise<void>;
  closeNewFolderForm: () => void;
  setSelection: (update: (previous: Set<number>) => Set<number>) => void;
}

interface WalkBook {
  /** Token of the newest walk of the tab; an older walk's end changes nothing. */
  current: number;
  /** Token of the walk whose chunks are being received. */
  receiving: number;
  /** The command of the walk sent last, so the next walk of the tab waits for it. */
  inFlight: Promise<unknown> | null;
  /** Token of the listing of the tab that is out (a walk, or the walks of a reopen), if one is. */
  out: number | null;
  /**
   * The text of the tab's last listing when it failed in a way that may have ended the
   * session (not for want of a session, not because the Device left); none after a success.
   */
  failure: string | null;
  /** Token of a listing that was out when the session ended: its answer decides whether the tab is held. */
  suspect: number | null;
  /** Set while the tab waits for the user to read it again: its listing may be what ended a session. */
  held: boolean;
  /** The tab's handles are from an ended session: it is read again by its names. */
  byNames: boolean;
  /** Token of the listing that a reconnect's reopen started, not the user. */
  reopenRead: number | null;
}

/** What a tab shows whose listing was out, or had failed, when the session with the Device ended. */
/** The key a walk sends as its tab: the tab and the walk's token, which the walk's chunks carry back. */
export const walkKey = (tabId: string, token: number): string => `${tabId}#${token}`;

/** The tab and the walk of a chunk's key; a key without a walk names the tab alone. */
export function walkOfKey(key: string): { tabId: string; token: number | null } {
  const at = key.lastIndexOf("#");
  const token = at < 0 ? NaN : Number(key.slice(at + 1));
  return Number.isInteger(token) ? { tabId: key.slice(0, at), token } : { tabId: key, token: null };
}

/** `reread` when the read that failed was the reconnect's own reopen of the folder. */
export function heldTabText(failure: string, reread = false): string {
  const held = reread
    ? "while this folder was being read again after the Device reconnected, so it was not read once more"
    : "while this folder was being read, so it was not read again when the Device reconnected";
  return `The connection to the Device dropped ${held}. Try again to read it; if the connection drops again, this is a folder the Device cannot list. (${failure})`;
}

/**
 * Whether a listing's failure may be the folder's own doing. Not when there was no session
 * (the page's own text for that), nor when the Device left: then the folder is not to blame.
 */
const mayHaveEndedTheSession = (text: string) =>
  !isNativeText("noSession", text) && !isNativeText("deviceLeft", text);

/**
 * The folder tabs: the tab list and the active tab, streamed walks, reopening
 * by names after a reconnect, opening, closing and moving tabs through folders.
 *
 * A new walk of a tab waits until the earlier walk's command has answered, and
 * only the newest walk of a tab receives chunks and settles its status, so two
 * listings of one tab never mix.
 */
export function useFolderTabs(deps: FolderTabsDeps) {
  const [tabs, setTabs] = useState<Tab[]>([]);
  const [activeTabId, setActiveTabId] = useState("");
  const tabsRef = useLatest(tabs);
  const activeIdRef = useLatest(activeTabId);
  const depsRef = useLatest(deps);
  const books = useRef(new Map<string, WalkBook>());
  const tokens = useRef(0);
  // Chunks that arrive together reach the tabs in one update per frame, rendered
  // before the intake goes on, so the intake can time it and size the next batch.
  const intake = useRef<WalkIntake | null>(null);
  if (!intake.current) {
    intake.current = new WalkIntake((batches) =>
      flushSync(() =>
        setTabs((previous) =>
          previous.map((tab) => {
            const batch = batches.get(tab.id);
            return batch ? { ...tab, entries: appendEntries(tab.entries, batch) } : tab;
          }),
        ),
      ),
      undefined,
      // Most orders read the name's sort key, and a search the name in lower case: reading them
      // now keeps them out of the frames, and out of the first key typed in a big folder.
      {
        prepare: (entries) => {
          for (const entry of entries) {
            nameKeyOf(entry);
            searchNameOf(entry);
          }
        },
      },
    );
  }

  const bookOf = (tabId: string): WalkBook => {
    let book = books.current.get(tabId);
    if (!book) {
      book = { current: 0, receiving: -1, inFlight: null, out: null, failure: null, suspect: null, held: false, byNames: false, reopenRead: null };
      books.current.set(tabId, book);
    }
    return book;
  };

  /** Makes every walk in progress harmless: its chunks and its end change nothing (the tabs went stale). */
  const invalidateWalks = () => {
    for (const book of books.current.values()) {
      tokens.current += 1;
      book.current = tokens.current;
    }
    intake.current?.stopAll();
  };

  /**
   * The session ended: every tab goes stale, except a tab whose listing had just failed in
   * a way that may have ended the session, or whose listing was out and then fails so. Its
   * folder may be what ended it, so it is not read again on its own after the reconnect
   * (that would end the new session too, and so on without end): it shows the failure
   * until the user reads it again.
   */
  const sessionEnded = useCallback(() => {
    const held = new Map<string, { failure: string; reread: boolean }>();
    // A tab held since an earlier end keeps its own failure through every later one.
    const stillHeld = new Set<string>();
    for (const [tabId, book] of books.current) {
      book.byNames = true;
      if (book.held) stillHeld.add(tabId);
      else if (book.out !== null) book.suspect = book.out;
      else if (book.failure !== null) {
        book.held = true;
        held.set(tabId, { failure: book.failure, reread: book.reopenRead === book.current });
      }
    }
    invalidateWalks();
    setTabs((previous) =>
      previous.map((tab) => {
        if (stillHeld.has(tab.id)) return tab;
        const hold = held.get(tab.id);
        if (hold === undefined) return markTabsStale([tab])[0];
        return { ...tab, status: "failed", entries: [], error: heldTabText(hold.failure, hold.reread), walkId: tab.walkId + 1 };
      }),
    );
  }, []);

  /** A listing of the tab, `token`, has answered; `failure` is its text when it failed. */
  const listingAnswered = (tabId: string, token: number, failure: string | null) => {
    const book = bookOf(tabId);
    if (book.out === token) book.out = null;
    const blames = failure !== null && mayHaveEndedTheSession(failure);
    if (book.current === token) book.failure = blames ? failure : null;
    if (book.suspect !== token) return;
    // It was out when the session ended: the tab is held when its answer may be what ended it.
    book.suspect = null;
    if (!blames) return;
    book.held = true;
    const reread = book.reopenRead === token;
    setTabs((previous) =>
      previous.map((tab) =>
        tab.id === tabId ? { ...tab, status: "failed", entries: [], error: heldTabText(failure, reread), walkId: tab.walkId + 1 } : tab,
      ),
    );
  };

  const settle = (tabId: string, token: number, patch: Partial<Tab>) => {
    if (bookOf(tabId).current !== token) return;
    setTabs((previous) => updateTab(previous, tabId, patch));
  };

  /** A new listing of the tab starts (the user's or the reconnect's): whatever held it is over. */
  const listingStarts = (book: WalkBook, token: number, byReconnect: boolean) => {
    book.current = token;
    book.reopenRead = byReconnect ? token : null;
    book.out = token;
    book.suspect = null;
    book.held = false;
  };

  /** Lists the tab's folder; gives the walk's failure text, or null when it did not fail. */
  const walkTab = useCallback(async (tabId: string, storageId: number, path: PathStep[], byReconnect = false): Promise<string | null> => {
    if (storageId < 0) return null;
    const book = bookOf(tabId);
    tokens.current += 1;
    const token = tokens.current;
    listingStarts(book, token, byReconnect);
    // What an earlier walk of the tab still holds back is no longer wanted.
    intake.current?.stop(tabId);
    setTabs((previous) =>
      previous.map((tab) =>
        tab.id === tabId
          ? { ...tab, status: "walking", error: null, path, storageId, entries: [], skipped: 0, walkId: tab.walkId + 1 }
          : tab,
      ),
    );
    const before = book.inFlight;
    if (before) await before.catch(() => undefined);
    if (book.current !== token) {
      // Never sent: nothing of it is out any more.
      listingAnswered(tabId, token, null);
      return null;
    }
    const parentHandle = path.length > 0 ? path[path.length - 1].handle : null;
    book.receiving = token;
    intake.current?.begin(tabId);
    // The chunks carry back the walk they belong to: one of an earlier walk may arrive late.
    const command = invokeCommand("walk_streaming", { tabId: walkKey(tabId, token), storageId, parentHandle });
    book.inFlight = command;
    try {
      const summary = await command;
      const skipped = Number(summary?.skipped ?? 0);
      const total = Number(summary?.total ?? 0);
      listingAnswered(tabId, token, null);
      if (book.current === token) {
        const where =
          path.length > 0 ? path.map((step) => step.name).join("/") : depsRef.current.storageNameFor(storageId);
        const left = skipped > 0 ? `, ${skipped} the Device would not describe` : "";
        uiLog.info(`opened folder (${total} items${left})`, { path: where });
      }
      // The tab turns idle once the chunks that came before the answer are shown.
      intake.current?.whenDrained(tabId, () => settle(tabId, token, { status: "idle", error: null, skipped }));
      return null;
    } catch (reason) {
      const text = failureText(reason);
      listingAnswered(tabId, token, text);
      settle(tabId, token, {
        entries: [],
        status: "failed",
        error: `Couldn't read this folder. The Device may have locked, so unlock it and try again. (${text})`,
      });
      return text;
    } finally {
      if (book.inFlight === command) book.inFlight = null;
    }
  }, []);

  const handleWalkChunk = useCallback((payload: unknown) => {
    const chunk = payload as WalkChunk | null;
    if (!chunk || chunk.done || !Array.isArray(chunk.entries) || chunk.entries.length === 0) return;
    const { tabId, token } = walkOfKey(chunk.tab_id);
    const book = books.current.get(tabId);
    if (book && (book.receiving !== book.current || (token !== null && token !== book.receiving))) return;
    intake.current?.offer(tabId, chunk.entries);
  }, []);

  /**
   * Finds the tab's folder again by its names and lists it; gives the failure text, or null.
   * `byReconnect` when the connect reopens it, not the user.
   */
  const reopenTab = useCallback(
    async (tab: Tab, byReconnect = false): Promise<string | null> => {
      const book = bookOf(tab.id);
      tokens.current += 1;
      const token = tokens.current;
      listingStarts(book, token, byReconnect);
      intake.current?.stop(tab.id);
      setTabs((previous) => updateTab(previous, tab.id, { status: "walking", error: null }));
      let resolved: PathStep[];
      try {
        resolved = await resolvePathByNames(tab.storageId, tab.path);
      } catch (reason) {
        const text = failureText(reason);
        listingAnswered(tab.id, token, text);
        settle(tab.id, token, { status: "failed", error: `Couldn't reopen this folder: ${text}` });
        return text;
      }
      listingAnswered(tab.id, token, null);
      if (book.current !== token) return null;
      book.byNames = false;
      return walkTab(tab.id, tab.storageId, resolved, byReconnect);
    },
    [walkTab],
  );

  /** A new active tab at the path; `byNames` when the path's handles are from an earlier session, so the folders are found again by name. */
  const openTab = useCallback(
    async (storageId: number, path: PathStep[] = [], options: { byNames?: boolean } = {}) => {
      const tab = newFolderTab(storageId, path);
      setTabs((previous) => [...previous, tab]);
      setActiveTabId(tab.id);
      depsRef.current.closeNewFolderForm();
      return options.byNames ? reopenTab(tab) : walkTab(tab.id, storageId, path);
    },
    [walkTab, reopenTab],
  );

  const openStorage = useCallback((storageId: number) => openTab(storageId, []), [openTab]);

  const openTransfersTab = useCallback((filter?: TransfersFilter) => {
    const tab = newTransfersTab(filter);
    setTabs((previous) => [...previous, tab]);
    setActiveTabId(tab.id);
  }, []);

  /** A second tab at the active tab's place; beside a Transfers tab, another Transfers tab with its filter. */
  const duplicateActiveTab = useCallback(() => {
    const active = tabsRef.current.find((tab) => tab.id === activeIdRef.current);
    if (!active) return;
    if (active.view === "transfers") openTransfersTab(active.filter);
    else void openTab(active.storageId, active.path);
  }, [openTab, openTransfersTab]);

  const closeTab = useCallback((tabId: string) => {
    const activeId = activeIdRef.current;
    const next = removeTab(tabsRef.current, activeId, tabId);
    setTabs((previous) => removeTab(previous, activeId, tabId).tabs);
    books.current.delete(tabId);
    intake.current?.stop(tabId);
    if (next.activeId !== activeId) setActiveTabId(next.activeId);
  }, []);

  const activeTab = () => tabsRef.current.find((tab) => tab.id === activeIdRef.current);

  const walkActiveTo = (steps: (tab: Tab) => PathStep[]) => {
    const tab = activeTab();
    if (!tab) return Promise.resolve();
    depsRef.current.closeNewFolderForm();
    return walkTab(tab.id, tab.storageId, steps(tab));
  };

  const openFolder = useCallback(
    (entry: FileEntry) => walkActiveTo((tab) => [...tab.path, { handle: entry.handle, name: entry.name }]),
    [walkTab],
  );

  const openInColumn = useCallback(
    (level: number, entry: FileEntry) =>
      walkActiveTo((tab) => [...tab.path.slice(0, level), { handle: entry.handle, name: entry.name }]),
    [walkTab],
  );

  const navigateTo = useCallback((depth: number) => walkActiveTo((tab) => tab.path.slice(0, depth)), [walkTab]);

  const selectInColumn = useCallback(
    async (level: number, handles: number[], mode: SelectionMode) => {
      const tab = activeTab();
      if (!tab) return;
      if (level !== tab.path.length) {
        await walkTab(tab.id, tab.storageId, tab.path.slice(0, level));
        depsRef.current.setSelection(() => new Set(handles));
        return;
      }
      depsRef.current.setSelection((previous) => applySelection(previous, handles, mode));
    },
    [walkTab],
  );

  /**
   * Lists the tab again where it stands now; a stale tab keeps its "needs reopening" screen,
   * since its handles are from an ended session, and a held tab its failure, since only the
   * user's Try again reads it again. A tab that failed in an ended session is found again
   * by its names.
   */
  const refreshTab = useCallback(
    async (tabId: string) => {
      const tab = tabsRef.current.find((candidate) => candidate.id === tabId);
      if (!tab || tab.view !== "folder" || tab.status === "stale" || books.current.get(tabId)?.held) return;
      if (tab.status === "failed" && books.current.get(tabId)?.byNames) await reopenTab(tab);
      else await walkTab(tab.id, tab.storageId, tab.path);
    },
    [walkTab, reopenTab],
  );

  /**
   * After a connect: every folder tab is found again by its names, one after another,
   * except the tabs held since the session ended; without a folder tab, the first storage
   * opens. The tab of a Try again (`tried`) goes first and is the user's own read; each
   * other read is the connect's, and its failure text goes to `claim`. Stops when the new
   * session ends meanwhile (`current` turns false): the tabs not reached stay stale,
   * instead of each failing for want of a session, and reopen with the next connect.
   */
  const reopenAfterConnect = useCallback(
    async (
      storages: StorageListing[],
      current: () => boolean,
      { claim, tried }: { claim: (failure: string) => void; tried?: string },
    ) => {
      const folderTabs = tabsRef.current.filter((tab) => tab.view !== "transfers");
      if (folderTabs.length === 0) {
        if (storages.length === 0) return;
        setActiveTabId("");
        const failure = await openTab(storages[0].id, []);
        if (failure !== null) claim(failure);
        return;
      }
      const first = folderTabs.filter((tab) => tab.id === tried);
      for (const tab of [...first, ...folderTabs.filter((other) => other.id !== tried)]) {
        if (!current()) return;
        const book = books.current.get(tab.id);
        if (book?.held || book?.suspect != null) continue;
        const failure = await reopenTab(tab, tab.id !== tried);
        if (failure !== null && tab.id !== tried) claim(failure);
      }
    },
    [openTab, reopenTab],
  );

  /** The user's Try again on a held tab: it may be read again, by the next refresh or connect. */
  const releaseHold = useCallback((tabId: string) => {
    const book = books.current.get(tabId);
    if (book) book.held = false;
  }, []);

  const refresh = useCallback(async () => {
    const tab = activeTab();
    if (!tab) return;
    await refreshTab(tab.id);
    await depsRef.current.refreshStorages();
  }, [refreshTab]);

  return {
    tabs,
    setTabs,
    tabsRef,
    activeTabId,
    setActiveTabId,
    activeIdRef,
    walkTab,
    handleWalkChunk,
    sessionEnded,
    reopenAfterConnect,
    reopenTab,
    openTab,
    openStorage,
    openTransfersTab,
    duplicateActiveTab,
    closeTab,
    openFolder,
    openInColumn,
    selectInColumn,
    navigateTo,
    refresh,
    refreshTab,
    releaseHold,
  };
}

export type FolderTabs = ReturnType<typeof useFolderTabs>;
