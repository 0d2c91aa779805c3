// Drag-out from the page: picks the Objects, numbers them, remembers where they
// come from, and asks the native side to start a drag with file promises. The
// downloads that follow a drop arrive as "dragout:run" and
// "transfer:dragged-file" events.
import { errorText, invokeCommand } from "../bridge";
import { reasonSuffix } from "../log/failureReason";
import { uiLog } from "../log/uiLog";
import type { PathStep } from "../tabs/tabs";
import type { FileEntry } from "../types";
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

/** One dragged Object as the page sends it; the native side stamps the session epoch itself. */
export interface DragObjectArgs {
  storage_id: number;
  object_handle: number;
  name: string;
  is_folder: boolean;
  transfer_id: number;
  verify_checksum: boolean;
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

/** "dragout:run": the start or the end of the download of one dropped Object. */
export function handleDragRun(store: TransferStore, getEnv: () => TransferEnv, run: DragRun): void {
  const id = Number(run.transfer_id);
  if (run.running) {
    const context = store.dragContexts.get(id) ?? null;
    store.activeDragContext = context;
    // A stop asked for an earlier run that has ended must not leave this download without a working stop button.
    const idle = store.getState().runningCount === 0;
    if (idle) store.cancelRequested = false;
    store.set((state) => ({
      runningCount: state.runningCount + 1,
      verifying: context?.verified ?? false,
      ...(idle ? { cancelling: false } : {}),
    }));
    uiLog.info("a dragged Download started", { file: run.name });
    getEnv().setError(null);
    getEnv().setNotice(null);
    return;
  }
  store.set((state) => ({ runningCount: state.runningCount - 1 }));
  store.activeDragContext = null;
  store.dragContexts.delete(id);
  if (run.error) {
    uiLog.error(`a dragged Download failed${reasonSuffix(run.error)}`, { detail: run.error });
    getEnv().setError(`Drag failed: ${run.error}`);
  } else if (run.note) {
    uiLog.info(`a dragged Download ${run.note}`, { file: run.name });
    getEnv().setNotice(`${run.name} ${run.note}.`);
  }
}

/** "transfer:dragged-file": a done download record while a dragged download runs. */
export function handleDraggedFile(store: TransferStore, file: TransferredFile): void {
  const context = store.activeDragContext;
  if (!context) return;
  store.addFileRecord(file, context, localFolder(file.local_path), "download");
}
