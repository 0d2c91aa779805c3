// Drag-out from the page: picks the Objects, numbers them, remembers where they
// come from, and asks the native side to start a drag with file promises. The
// downloads that follow a drop arrive as "dragout:run" and
// "transfer:dragged-file" events.
import { errorText, invokeCommand, type DragObjectArgs, type FileEntry } from "../bridge";
import { reasonSuffix } from "../log/failureReason";
import { uiLog } from "../log/uiLog";
import type { PathStep } from "../tabs/tabs";
import { folderTab, type TransferEnv } from "./env";
import { deviceLabel, localFolder } from "./paths";
import type { TransferStore } from "./store";
import type { DragRun, TransferContext, TransferredFile } from "./types";

/** The column a drag starts in, in the Columns view. */
export interface ColumnContext {
  path: PathStep[];
  /** the column's folder name (the storage's description for the first column) */
  name: string;
}

export function dragOutEntries(store: TransferStore, getEnv: () => TransferEnv, entry: FileEntry, column?: ColumnContext): void {
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab) return;
  const selected = env.selectedEntries;
  const carriesSelection = !column && selected.length > 0 && selected.some((item) => item.handle === entry.handle);
  const dragged = carriesSelection ? selected : [entry];
  const verify = env.verifyChecksums;
  const context: TransferContext = {
    storageId: tab.storageId,
    devicePath: column ? column.path : tab.path,
    from: deviceLabel(column ? column.name : env.currentFolderName),
    verified: verify,
  };
  const objects: DragObjectArgs[] = dragged.map((item) => ({
    storage_id: tab.storageId,
    object_handle: item.handle,
    name: item.name,
    is_folder: item.is_folder,
    transfer_id: store.takeTransferId(),
    verify_checksum: verify,
  }));
  for (const object of objects) store.dragContexts.set(object.transfer_id, context);
  uiLog.info(`dragging ${objects.length} Object(s) out`, { folder: env.currentFolderName });
  invokeCommand("start_drag_out", { objects }).catch((reason: unknown) => {
    for (const object of objects) store.dragContexts.delete(object.transfer_id);
    getEnv().setError(`Could not start the drag: ${errorText(reason)}`);
  });
}

/** "dragout:run": the start or the end of the download of one dropped Object. A start or end seen before is ignored. */
export function handleDragRun(store: TransferStore, getEnv: () => TransferEnv, run: DragRun): void {
  const id = Number(run.transfer_id);
  const remembered = store.dragContexts.get(id) ?? null;
  if (run.running) {
    const book = store.fileRuns.startDrag(id, remembered);
    if (!book) return;
    store.activeDragContext = remembered;
    // The drop queue goes on natively after a stop: an Object that was waiting when the user stopped is stopped as it starts.
    const stopped = store.stoppedDrags.delete(id);
    // A stop asked for an earlier run that has ended must not leave this download without a working stop button.
    const idle = store.getState().runningCount === 0 && !stopped;
    if (idle) store.cancelRequested = false;
    store.set((state) => ({
      runningCount: state.runningCount + 1,
      verifying: remembered?.verified ?? false,
      ...(idle ? { cancelling: false } : {}),
    }));
    uiLog.info("a dragged Download started", { file: run.name });
    getEnv().setError(null);
    getEnv().setNotice(null);
    if (stopped) {
      store.cancelRequested = true;
      invokeCommand("cancel_transfer").catch(() => {});
    }
    return;
  }
  const ended = store.fileRuns.endDrag(id, remembered, Boolean(run.error));
  if (!ended) return;
  if (ended.started) store.set((state) => ({ runningCount: state.runningCount - 1 }));
  if (store.activeDragContext === ended.book.context) store.activeDragContext = null;
  store.dragContexts.delete(id);
  if (run.error) {
    uiLog.error(`a dragged Download failed${reasonSuffix(run.error)}`, { detail: run.error });
    getEnv().setError(`Drag failed: ${run.error}`);
  } else if (run.note) {
    uiLog.info(`a dragged Download ${run.note}`, { file: run.name });
    getEnv().setNotice(`${run.name} ${run.note}.`);
  }
}

/** "transfer:dragged-file": a done download record for the dragged download it belongs to, once. */
export function handleDraggedFile(store: TransferStore, file: TransferredFile): void {
  const id = Number(file.transfer_id);
  const owner = store.fileRuns.dragFor(id, store.dragContexts);
  if (!owner || !store.fileRuns.takeDragFile(owner.id, id)) return;
  store.addFileRecord(file, owner.context, localFolder(file.local_path), "download");
}
