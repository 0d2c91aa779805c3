import { useCallback, useRef, useState } from "react";
import { errorText, invokeCommand, isNativeText, type FileEntry } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { reasonSuffix } from "../log/failureReason";
import { uiLog } from "../log/uiLog";
import { tabFolderHandle, type PathStep, type Tab } from "../tabs/tabs";
import { filesAndFolders } from "./entries";
import type { MoveDestination, MoveMark, RenameTarget } from "./records";
import type { FolderSizes } from "../views/types";
import { failureText, resolvePathByNames } from "./resolve-path";
import { askInSession } from "../lib/session-question";
import type { FocusTarget } from "./use-view-focus";

export interface ObjectOperationsDeps {
  activeTab: Tab | undefined;
  currentFolderName: string;
  storageNameFor: (storageId: number) => string;
  selectedEntries: FileEntry[];
  tabsRef: { current: Tab[] };
  setSelection: (update: Set<number> | ((previous: Set<number>) => Set<number>)) => void;
  keepAfterNextListing: (handles: Set<number>) => void;
  setFolderSizes: (update: (previous: FolderSizes) => FolderSizes) => void;
  /** Holds the page busy; setting it starts with a fresh stop request. */
  setBusy: (busy: boolean) => void;
  /** The user's stop request, read live between Objects. */
  isCancelRequested: () => boolean;
  setError: (text: string | null) => void;
  refresh: () => Promise<void>;
  refreshStorages: () => Promise<void>;
  walkTab: (tabId: string, storageId: number, path: PathStep[]) => Promise<unknown>;
  /** Gives the page focus back to the view: at once when a form closes, onto the entry left once the folder is read again. */
  focusView: {
    ask: (target?: FocusTarget | null) => void;
    placeOf: (handle: number) => FocusTarget;
  };
  /** The page's session as of now: a question's answer counts only in the session it was asked in. */
  currentSession: () => number;
}

const isStaleHandle = (text: string) => isNativeText("staleHandle", text);

/** The handle of a tab's folder found again by names; none when a folder on the way is gone. */
export async function resolveFolderHandle(tab: Tab): Promise<number | null> {
  const resolved = await resolvePathByNames(tab.storageId, tab.path);
  if (resolved.length < tab.path.length || resolved.length === 0) return null;
  return resolved[resolved.length - 1].handle;
}

/** Rename, new folder, delete, move on the Device and folder sizes, each ending with a refresh where it changed something. */
export function useObjectOperations(deps: ObjectOperationsDeps) {
  const [renameTarget, setRenameTarget] = useState<RenameTarget | null>(null);
  const [renaming, setRenaming] = useState(false);
  const [newFolderName, setNewFolderName] = useState("");
  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [creatingFolder, setCreatingFolder] = useState(false);
  const [markedForMove, setMarkedForMove] = useState<MoveMark | null>(null);
  const moveInFlight = useRef(false);
  const renamingRef = useRef(false);
  const creatingRef = useRef(false);
  const latest = useLatest({ ...deps, renameTarget, newFolderName, markedForMove });

  const submitRename = useCallback(async () => {
    const { activeTab, renameTarget: target, setError, refresh } = latest.current;
    if (!activeTab || !target || renamingRef.current) return;
    const newName = target.name.trim();
    if (newName === "") return;
    renamingRef.current = true;
    setRenaming(true);
    try {
      const named = await invokeCommand("rename_object", {
        storageId: activeTab.storageId,
        objectHandle: target.handle,
        newName,
      });
      uiLog.info("renamed on the Device", { file: String(named) });
      setRenameTarget(null);
      const { focusView } = latest.current;
      focusView.ask();
      await refresh();
      focusView.ask({ handle: target.handle, name: String(named) });
    } catch (reason) {
      setError(`Rename failed: ${failureText(reason)}`);
    } finally {
      renamingRef.current = false;
      setRenaming(false);
    }
  }, []);

  const submitNewFolder = useCallback(async () => {
    const { activeTab, newFolderName: typed, currentFolderName: folder, setError, refresh } = latest.current;
    const name = typed.trim();
    if (!activeTab || name === "" || creatingRef.current) return;
    creatingRef.current = true;
    setCreatingFolder(true);
    try {
      const create = (parentHandle: number | null) =>
        invokeCommand("create_folder", { storageId: activeTab.storageId, name, parentHandle });
      try {
        await create(tabFolderHandle(activeTab));
      } catch (reason) {
        if (!isStaleHandle(errorText(reason))) throw reason;
        uiLog.warn("parent handle went stale; re-listing the folder and retrying", { folder });
        const handle = await resolveFolderHandle(activeTab);
        if (handle === null) throw new Error(`${folder} no longer exists on the Device`);
        await create(handle);
      }
      setNewFolderName("");
      setNewFolderOpen(false);
      const { focusView } = latest.current;
      focusView.ask();
      await refresh();
      focusView.ask({ name });
    } catch (reason) {
      const text = failureText(reason);
      uiLog.error(`create folder failed${reasonSuffix(text)}`, { detail: text });
      setError(`Create folder failed: ${text}`);
    } finally {
      creatingRef.current = false;
      setCreatingFolder(false);
    }
  }, []);

  const deleteEntry = useCallback(async (entry: FileEntry) => {
    const { activeTab, currentFolderName: folder, setError, refresh } = latest.current;
    if (!activeTab) return;
    const question = `Delete ${entry.name} from ${folder} on the Device? This can't be undone.`;
    const yes = await askInSession(latest.current.currentSession, question, { title: "Delete Object", kind: "warning" });
    if (!yes) return;
    // The entry that takes its place gets the focus.
    const next = latest.current.focusView.placeOf(entry.handle);
    try {
      await invokeCommand("delete_object", { storageId: activeTab.storageId, objectHandle: entry.handle });
    } catch (reason) {
      setError(`Delete failed: ${failureText(reason)}`);
      return;
    }
    await refresh();
    latest.current.focusView.ask(next);
  }, []);

  const deleteSelection = useCallback(async () => {
    const d = latest.current;
    const { activeTab, currentFolderName: folder } = d;
    const objects = d.selectedEntries;
    if (!activeTab || objects.length === 0) return;
    const folders = objects.filter((entry) => entry.is_folder).length;
    const message =
      `Delete ${filesAndFolders(objects)} from ${folder} on the Device?` +
      (folders > 0 ? " Deleting a folder removes everything inside it." : "") +
      " This can't be undone.";
    const yes = await askInSession(d.currentSession, message, { title: "Delete from Device", kind: "warning" });
    if (!yes) return;
    d.setError(null);
    d.setBusy(true);
    const next = d.focusView.placeOf(objects[0].handle);
    let deleted = 0;
    let stoppedEarly = false;
    try {
      for (const entry of objects) {
        if (latest.current.isCancelRequested()) {
          uiLog.info(`delete run stopped by the user after ${deleted} Object(s)`);
          stoppedEarly = true;
          break;
        }
        await invokeCommand("delete_object", { storageId: activeTab.storageId, objectHandle: entry.handle });
        uiLog.info("deleted", { file: entry.name, folder });
        deleted += 1;
      }
    } catch (reason) {
      const text = failureText(reason);
      // The error text can name Objects; it goes in a field, which a redacted export replaces.
      uiLog.error(`delete failed after ${deleted}${reasonSuffix(text)}`, { detail: text });
      d.setError(`Deleted ${deleted} of ${objects.length}, then stopped: ${text}. The rest are still selected.`);
      stoppedEarly = true;
    }
    const rest = new Set(objects.slice(deleted).map((entry) => entry.handle));
    if (!stoppedEarly) d.setSelection(new Set());
    else latest.current.keepAfterNextListing(rest);
    latest.current.setBusy(false);
    await latest.current.refresh();
    // The views act only on selected handles that the new listing still holds.
    if (stoppedEarly && latest.current.activeTab?.id === activeTab.id) latest.current.setSelection(rest);
    // The focus goes to the first Object left of a stopped run, else to the entry that took the first one's place.
    latest.current.focusView.ask(stoppedEarly ? { ...next, handle: objects[deleted].handle } : next);
  }, []);

  const markForMove = useCallback(() => {
    const { activeTab, selectedEntries, currentFolderName: folder, setSelection } = latest.current;
    if (!activeTab || selectedEntries.length === 0) return;
    setMarkedForMove({
      storageId: activeTab.storageId,
      parentHandle: tabFolderHandle(activeTab),
      from: folder,
      items: selectedEntries.map((entry) => ({ handle: entry.handle, name: entry.name })),
    });
    setSelection(new Set());
  }, []);

  /** The same mark from a context menu: the menu's folder path and its Objects; the selection stays. */
  const markObjectsForMove = useCallback((path: PathStep[], objects: FileEntry[]) => {
    const { activeTab, storageNameFor } = latest.current;
    if (!activeTab) return;
    const last = path[path.length - 1];
    setMarkedForMove({
      storageId: activeTab.storageId,
      parentHandle: last ? last.handle : null,
      from: last ? last.name : storageNameFor(activeTab.storageId),
      items: objects.map((entry) => ({ handle: entry.handle, name: entry.name })),
    });
  }, []);

  const moveMarked = useCallback(async (destination: MoveDestination) => {
    const d = latest.current;
    const mark = d.markedForMove;
    const startTab = d.activeTab;
    if (!startTab || !mark || moveInFlight.current) return;
    moveInFlight.current = true;
    d.setError(null);
    d.setBusy(true);
    try {
      const moved = await invokeCommand("move_objects", {
        storageId: mark.storageId,
        objectHandles: mark.items.map((item) => item.handle),
        destStorageId: destination.storageId,
        destParentHandle: destination.parentHandle,
      });
      uiLog.info(`moved ${moved} Object(s) on the Device`, { folder: destination.name });
      setMarkedForMove(null);
    } catch (reason) {
      const text = failureText(reason);
      uiLog.error(`move on the Device failed${reasonSuffix(text)}`, { detail: text });
      latest.current.setError(`Move failed: ${text}`);
    } finally {
      moveInFlight.current = false;
      latest.current.setBusy(false);
    }
    // The refresh is of the tab that was active when the move began, then of every other tab showing either folder.
    if (startTab.view === "folder") await latest.current.walkTab(startTab.id, startTab.storageId, startTab.path);
    await latest.current.refreshStorages();
    const shows = (tab: Tab, storageId: number, handle: number | null) =>
      tab.storageId === storageId && tabFolderHandle(tab) === handle;
    const others = latest.current.tabsRef.current.filter(
      (tab) =>
        tab.view === "folder" &&
        tab.id !== startTab.id &&
        (shows(tab, mark.storageId, mark.parentHandle) ||
          shows(tab, destination.storageId, destination.parentHandle)),
    );
    for (const other of others) {
      const fresh = latest.current.tabsRef.current.find((tab) => tab.id === other.id);
      if (fresh) await latest.current.walkTab(fresh.id, fresh.storageId, fresh.path);
    }
  }, []);

  const moveHere = useCallback(() => {
    const { activeTab, currentFolderName: folder } = latest.current;
    if (!activeTab) return Promise.resolve();
    return moveMarked({ storageId: activeTab.storageId, parentHandle: tabFolderHandle(activeTab), name: folder });
  }, [moveMarked]);

  const moveInto = useCallback(
    (entry: FileEntry) => {
      const { activeTab } = latest.current;
      if (!activeTab) return Promise.resolve();
      return moveMarked({ storageId: activeTab.storageId, parentHandle: entry.handle, name: entry.name });
    },
    [moveMarked],
  );

  const measureFolder = useCallback(async (entry: FileEntry) => {
    const { activeTab, setFolderSizes, setError } = latest.current;
    if (!activeTab) return;
    setFolderSizes((previous) => ({ ...previous, [entry.handle]: "pending" }));
    try {
      const [bytes, files] = await invokeCommand("folder_size", {
        storageId: activeTab.storageId,
        objectHandle: entry.handle,
      });
      uiLog.info(`measured ${files} files`, { folder: entry.name });
      latest.current.setFolderSizes((previous) => ({ ...previous, [entry.handle]: Number(bytes) }));
    } catch (reason) {
      latest.current.setFolderSizes((previous) => {
        const next = { ...previous };
        delete next[entry.handle];
        return next;
      });
      setError(`Couldn't measure ${entry.name}: ${failureText(reason)}`);
    }
  }, []);

  /** Handles hold for one session only: the marked move and the rename point into the one that ended. */
  const sessionChanged = useCallback(() => {
    setMarkedForMove(null);
    setRenameTarget(null);
  }, []);

  return {
    renameTarget,
    setRenameTarget,
    renaming,
    newFolderName,
    setNewFolderName,
    newFolderOpen,
    setNewFolderOpen,
    creatingFolder,
    markedForMove,
    setMarkedForMove,
    submitRename,
    submitNewFolder,
    deleteEntry,
    deleteSelection,
    markForMove,
    markObjectsForMove,
    moveMarked,
    moveHere,
    moveInto,
    measureFolder,
    sessionChanged,
  };
}
