// useTransfers: the transfer state of the App and every transfer action.
//
//   const transfers = useTransfers(env);      // env: TransferEnv, a fresh value each render
//   useTransferEvents(transfers.events);      // or subscribe transfers.events in the App's own order
//   const dropActive = useFileDrops(transfers.dropPaths);
//   {transfers.panelProps && <TransferPanel {...transfers.panelProps} />}
//   <TransfersTable {...transfers.tableProps(tab.filter)} onOpenDevice={openTab} />
//
// The App takes the two halves apart, so that a run of thousands of files renders
// the panel, the counts and the table, not the window around them:
//   const transfers = useTransferControls(env);   // the store and the actions; no state
//   const busy = useTransferBusy(transfers.store);
//   <WithTransferView controls={transfers}>{(view) => view.panelProps && <TransferPanel {...view.panelProps} />}</WithTransferView>
//
// Returned values (state re-renders the caller whenever it changes):
// - state: records, progress, runningCount, busy, cancelling, verifying,
//   queuePosition, lastLocalPath, lastRun, panelDismissed, transfersSort
// - running, completedCount, verifiedCount: derived counts (the sidebar's)
// - panelProps: the TransferPanel's props, or null while the panel is hidden
// - tableProps(filter): a TransfersTable's props but onOpenDevice
// - events: [event name, handler] of "transfer:progress", "transfer:file",
//   "transfer:folder-failed", "transfer:dragged-file" and "dragout:run", in that order; stable
// - uploadPaths(paths), chooseFilesToUpload(), dropPaths(paths)
// - downloadEntry(entry), moveEntryToMac(entry), downloadEntries(entries), downloadSelection()
// - dragOutEntries(entry, column?): for useDragOutGesture
// - stopTransfer(), clearFinished(), openTransfersTab(filter), revealLocalPath(path), revealLastDownload()
// - setBusy(busy): deletions and moves hold the page busy through it (a fresh stop request at the start)
// - isCancelRequested(): the stop request, read live by loops between Objects
// - resetProgress(): the App's session resets forget the progress
// - store: the underlying TransferStore
// Every action function keeps its identity for the life of the App.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { errorText, invokeCommand } from "../bridge";
import { newTransfersTab } from "../tabs/tabs";
import { namedHandler, type FileEntry, type NamedHandler } from "../bridge";
import { downloadEntries, downloadOne } from "./downloads";
import { dragOutEntries, handleDragRun, handleDraggedFile, type ColumnContext } from "./dragOut";
import type { TransferEnv } from "./env";
import { TransferStore, type TransferState } from "./store";
import type { TransferPanelProps } from "./TransferPanel";
import type { TransfersTableProps } from "./TransfersTable";
import type { TransfersFilter } from "./types";
import { chooseFilesToUpload, dropPaths, uploadPaths } from "./uploads";

export type TransferEvent = NamedHandler;

export interface TransferActions {
  events: TransferEvent[];
  uploadPaths: (paths: string[]) => Promise<void>;
  chooseFilesToUpload: () => Promise<void>;
  dropPaths: (paths: string[]) => void;
  downloadEntry: (entry: FileEntry) => Promise<void>;
  moveEntryToMac: (entry: FileEntry) => Promise<void>;
  downloadEntries: (entries: FileEntry[]) => Promise<void>;
  downloadSelection: () => Promise<void>;
  dragOutEntries: (entry: FileEntry, column?: ColumnContext) => void;
  stopTransfer: () => void;
  clearFinished: () => void;
  dismissPanel: () => void;
  openTransfersTab: (filter: TransfersFilter) => void;
  revealLocalPath: (path: string) => Promise<void>;
  revealLastDownload: () => Promise<void>;
  setBusy: (busy: boolean) => void;
  isCancelRequested: () => boolean;
  resetProgress: () => void;
}

export interface Transfers extends TransferControls, TransferView {}

function makeActions(store: TransferStore, getEnv: () => TransferEnv): TransferActions {
  const reveal = async (path: string, failure: string) => {
    try {
      await invokeCommand("reveal_in_finder", { path });
    } catch (reason) {
      getEnv().setError(`${failure}: ${errorText(reason)}`);
    }
  };
  return {
    events: [
      namedHandler("transfer:progress", (payload) => store.handleProgress(payload)),
      namedHandler("transfer:file", (payload) => store.handleTransferFile(payload)),
      namedHandler("transfer:folder-failed", (payload) => store.handleFolderFailure(payload)),
      namedHandler("transfer:dragged-file", (payload) => store.soon(() => handleDraggedFile(store, payload))),
      namedHandler("dragout:run", (payload) => handleDragRun(store, getEnv, payload)),
    ],
    uploadPaths: (paths) => uploadPaths(store, getEnv, paths),
    chooseFilesToUpload: () => chooseFilesToUpload(store, getEnv),
    dropPaths: (paths) => dropPaths(store, getEnv, paths),
    downloadEntry: (entry) => downloadOne(store, getEnv, entry, false),
    moveEntryToMac: (entry) => downloadOne(store, getEnv, entry, true),
    downloadEntries: (entries) => downloadEntries(store, getEnv, entries),
    downloadSelection: () => downloadEntries(store, getEnv, getEnv().selectedEntries),
    dragOutEntries: (entry, column) => dragOutEntries(store, getEnv, entry, column),
    stopTransfer: store.stopTransfer,
    clearFinished: store.clearFinished,
    dismissPanel: store.dismissPanel,
    openTransfersTab: (filter) => getEnv().addTab(newTransfersTab(filter)),
    revealLocalPath: (path) => reveal(path, "Could not reveal that location"),
    revealLastDownload: async () => {
      const path = store.getState().lastLocalPath;
      if (path) await reveal(path, "Could not reveal the download");
    },
    setBusy: (busy) => store.setBusy(busy),
    isCancelRequested: () => store.cancelRequested,
    resetProgress: store.resetProgress,
  };
}

/** The store and every action, without the state: the caller does not render again when a record comes. */
export interface TransferControls extends TransferActions {
  store: TransferStore;
}

/** What the transfer state shows: the state, its counts and the panel's and the tables' props. */
export interface TransferView {
  state: TransferState;
  running: boolean;
  completedCount: number;
  verifiedCount: number;
  panelProps: TransferPanelProps | null;
  tableProps: (filter?: TransfersFilter) => Omit<TransfersTableProps, "onOpenDevice">;
}

/**
 * The store and the actions of the App, which does not subscribe to the state: a run of
 * thousands of files renders only what shows the records (useTransferView), not the whole
 * window with the listing behind it.
 */
export function useTransferControls(env: TransferEnv, now?: () => number, elapsed?: () => number): TransferControls {
  const envRef = useRef(env);
  // The flows read the App's values as of the latest render.
  useLayoutEffect(() => {
    envRef.current = env;
  });
  const [store] = useState(() => new TransferStore(now, undefined, elapsed));
  return useMemo(() => ({ ...makeActions(store, () => envRef.current), store }), [store]);
}

/** Whether a page run holds the page busy; renders the caller only when that changes. */
export function useTransferBusy(store: TransferStore): boolean {
  const busy = useCallback(() => store.getState().busy, [store]);
  return useSyncExternalStore(store.subscribe, busy, busy);
}

/** Subscribes to the transfer state: the caller renders again with every change shown. */
export function useTransferView(controls: TransferControls): TransferView {
  const { store } = controls;
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  return useMemo(() => {
    const running = state.runningCount > 0;
    const completedCount = store.book.completedCount;
    const verifiedCount = store.book.verifiedCount;
    const shown = (running || state.progress !== null || state.records.length > 0) && !state.panelDismissed;
    const panelProps: TransferPanelProps | null = shown
      ? {
          progress: state.progress,
          lastRun: state.lastRun,
          queue: state.queuePosition,
          verifying: state.verifying,
          done: !running,
          records: state.records,
          cancelling: state.cancelling,
          onCancel: running ? controls.stopTransfer : undefined,
          onClear: completedCount > 0 ? controls.clearFinished : undefined,
          onDismiss: running ? undefined : controls.dismissPanel,
          onReveal: state.lastLocalPath ? () => void controls.revealLastDownload() : undefined,
        }
      : null;
    const tableProps = (filter: TransfersFilter = "completed") => ({
      records: state.records,
      rows: store.book.rows(filter, state.transfersSort.key, state.transfersSort.dir),
      filter,
      onRevealLocal: (path: string) => void controls.revealLocalPath(path),
      onClear: completedCount > 0 ? controls.clearFinished : undefined,
      deviceSession: store.deviceSession,
      sortKey: state.transfersSort.key,
      sortDir: state.transfersSort.dir,
      onSort: store.sortBy,
    });
    return { state, running, completedCount, verifiedCount, panelProps, tableProps };
  }, [controls, state, store]);
}

/** The controls and the view in one: for a caller that shows the records itself. */
export function useTransfers(env: TransferEnv, now?: () => number, elapsed?: () => number): Transfers {
  const controls = useTransferControls(env, now, elapsed);
  const view = useTransferView(controls);
  return useMemo(() => ({ ...controls, ...view }), [controls, view]);
}

/** Renders `children` with the transfer view, so that only it renders again as records come. */
export function WithTransferView({ controls, children }: { controls: TransferControls; children: (view: TransferView) => ReactNode }) {
  return children(useTransferView(controls));
}
