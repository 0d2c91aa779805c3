// Download flows: one file to a path chosen in the save panel (optionally a
// move, which deletes the Object once the copy has proved sound), and a list of
// files and folders into one chosen local folder.
import { errorText, invokeCommand, showOpenDialog, showSaveDialog, type FileEntry } from "../bridge";
import { askInSession, sessionCheck } from "../lib/session-question";
import { sanitizeFilename } from "../lib/format";
import { reasonSuffix } from "../log/failureReason";
import { COMPUTER } from "../lib/platform";
import { uiLog } from "../log/uiLog";
import { failureText, folderTab, refreshQuietly, type TransferEnv } from "./env";
import { deviceLabel, joinLocal, localFolder, plural } from "./paths";
import type { TransferStore } from "./store";
import type { TreeTransferResult } from "./types";

function moveQuestion(name: string, folder: string, verify: boolean): string {
  const how = verify
    ? `It is copied and checksum-verified first, then deleted from ${folder} on the Device.`
    : `Verify Checksums is off, so the copy is checked by size only, which cannot detect corruption. It is deleted from ${folder} on the Device once that check passes.`;
  return `Move ${name} to your ${COMPUTER}?\n\n${how}`;
}

/** One file to a path of the user's choice, replacing a file there; with `move` the Object is deleted afterwards. */
export async function downloadOne(store: TransferStore, getEnv: () => TransferEnv, entry: FileEntry, move: boolean): Promise<void> {
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab) return;
  const folder = env.currentFolderName;
  const verify = env.verifyChecksums;
  const inSession = sessionCheck(env.currentSession);

  if (move) {
    const confirmed = await askInSession(env.currentSession, moveQuestion(entry.name, folder, verify), {
      title: "Move from Device",
      kind: "warning",
    });
    if (!confirmed) return;
  }

  let chosen: string | null;
  try {
    chosen = await showSaveDialog({ defaultPath: entry.name });
  } catch (reason) {
    getEnv().setError(`Could not open the save dialog: ${errorText(reason)}`);
    return;
  }
  // The Object belongs to the session it was chosen in: a path picked after that ended copies nothing.
  if (!chosen || !inSession()) return;

  getEnv().setError(null);
  store.beginPageRun(verify, null);
  try {
    uiLog.info(move ? `moving to the ${COMPUTER} (${entry.size} bytes)` : `downloading (${entry.size} bytes)`, { file: entry.name });
    const id = store.addTransferRecord({
      direction: "download",
      name: entry.name,
      from: deviceLabel(folder),
      to: localFolder(chosen),
      bytes: entry.size,
      verified: verify,
      status: "running",
      deviceStorageId: tab.storageId,
      devicePath: tab.path,
      localPath: chosen,
    });
    const transferId = store.takeTransferId();
    try {
      const reply = await invokeCommand("download", {
        args: {
          storage_id: tab.storageId,
          object_handle: entry.handle,
          local_path: chosen,
          transfer_id: transferId,
          delete_source: move,
          verify_checksum: verify,
          overwrite: true,
        },
      });
      const done = move
        ? `moved to the ${COMPUTER} and removed from the Device`
        : verify
          ? "downloaded, checksum verified"
          : "downloaded";
      uiLog.info(done, { file: entry.name, dest: chosen });
      store.updateTransferRecord(id, "done", Number(reply.bytes));
      store.set({ lastLocalPath: chosen });
    } catch (reason) {
      // Nothing of this copy is at the chosen path: the record reveals the folder it was going to.
      store.updateTransferRecord(id, "failed", undefined, localFolder(chosen), store.cancelRequested ? undefined : failureText(reason));
      store.transferFailed(transferId);
      if (store.cancelRequested) {
        uiLog.info(move ? "move stopped by the user; nothing was deleted" : "download stopped by the user");
      } else {
        const text = failureText(reason);
        uiLog.error(`${move ? "move" : "download"} failed${reasonSuffix(reason)}`, { detail: text });
        getEnv().setError(`${move ? "Move" : "Download"} failed: ${text}`);
      }
      store.set({ progress: null });
    }
  } finally {
    store.endPageRun();
  }
  if (move) await refreshQuietly(getEnv(), tab);
}

/** Files and folders of the active tab into one chosen local folder; nothing local is replaced. */
export async function downloadEntries(store: TransferStore, getEnv: () => TransferEnv, entries: FileEntry[]): Promise<void> {
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab || entries.length === 0) return;
  const folder = env.currentFolderName;
  const verify = env.verifyChecksums;
  const showHidden = env.showHidden;
  const inSession = sessionCheck(env.currentSession);

  let picked: string | string[] | null;
  try {
    picked = await showOpenDialog({ directory: true, multiple: false });
  } catch (reason) {
    getEnv().setError(`Could not open the folder picker: ${errorText(reason)}`);
    return;
  }
  const target = Array.isArray(picked) ? (picked[0] ?? null) : picked;
  if (!target || !inSession()) return;

  getEnv().setError(null);
  getEnv().setNotice(null);
  store.beginPageRun(verify, target);
  let copied = 0;
  let undescribed = 0;
  let current: number | null = null;
  let sentId: number | null = null;
  // The words for a folder the computer would not make, when one ended the run.
  let folderWords: string | null = null;
  try {
    for (const entry of entries) {
      if (store.cancelRequested) {
        uiLog.info(`transfer run stopped by the user after ${copied} file(s)`);
        break;
      }
      uiLog.info(`downloading (${entry.size} bytes)`, { file: entry.name });
      if (entry.is_folder) {
        current = null;
        const firstId = store.nextTransferId;
        const run = store.openFolderRun(
          { storageId: tab.storageId, devicePath: tab.path, from: deviceLabel(folder), to: target, verified: verify, direction: "download" },
          firstId,
        );
        let result: TreeTransferResult | null = null;
        let failure: { reason: unknown } | null = null;
        try {
          result = await invokeCommand("download_folder", {
            args: {
              storage_id: tab.storageId,
              object_handle: entry.handle,
              name: entry.name,
              local_dir: target,
              transfer_id: firstId,
              verify_checksum: verify,
              include_hidden: showHidden,
            },
          });
        } catch (reason) {
          failure = { reason };
        } finally {
          // The run still takes the file events that come after the reply.
          store.answerFolderRun(run, result);
        }
        if (failure || !result) {
          // What the folder wrote before it failed counts: those files are on the disk.
          const stop = await store.folderRunStop(run, null);
          copied += stop.files;
          folderWords = stop.folderWords;
          throw failure?.reason;
        }
        store.nextTransferId = Number(result.next_transfer_id);
        store.set({ lastLocalPath: result.root_path });
        copied += Number(result.files);
        undescribed += Number(result.skipped);
      } else {
        const localPath = joinLocal(target, sanitizeFilename(entry.name));
        // A selection of thousands of files: each file's record shows with the next frame, so the
        // window is drawn a few times a second rather than twice per file.
        current = store.soon(() => store.addTransferRecord({
          direction: "download",
          name: entry.name,
          from: deviceLabel(folder),
          to: target,
          bytes: entry.size,
          verified: verify,
          status: "running",
          deviceStorageId: tab.storageId,
          devicePath: tab.path,
          localPath,
        }));
        // No "overwrite": the native side writes under a free name when the path is taken.
        sentId = store.takeTransferId();
        const reply = await invokeCommand("download", {
          args: {
            storage_id: tab.storageId,
            object_handle: entry.handle,
            local_path: localPath,
            transfer_id: sentId,
            delete_source: false,
            verify_checksum: verify,
          },
        });
        sentId = null;
        const done = current;
        store.soon(() => {
          store.set({ lastLocalPath: reply.local_path });
          store.updateTransferRecord(done, "done", Number(reply.bytes), reply.local_path);
        });
        current = null;
        copied += 1;
      }
    }
    if (!store.cancelRequested) {
      const checked = verify ? ", checksum verified" : "";
      const lost = undescribed > 0 ? `; ${undescribed} the Device would not describe` : "";
      uiLog.info(`downloaded ${copied} ${plural(copied, "file", "files")}${checked}${lost}`);
      if (undescribed > 0) {
        getEnv().setNotice(
          `Copied ${copied} ${plural(copied, "file", "files")}. ${undescribed} ${plural(undescribed, "Object", "Objects")} could not be copied: the Device would not describe ${plural(undescribed, "it", "them")}. Everything else arrived.`,
        );
      }
      // Only what this run took is let go, and only in its own tab of its own session: a tab
      // opened meanwhile keeps the selection made there.
      const now = getEnv();
      if (now.activeTab?.id === tab.id && inSession()) now.deselect(entries.map((entry) => entry.handle));
    }
  } catch (reason) {
    // The file is not where its record said it would be: the record reveals the folder instead.
    if (current !== null) store.updateTransferRecord(current, "failed", undefined, target, store.cancelRequested ? undefined : failureText(reason));
    if (sentId !== null) store.transferFailed(sentId);
    store.set({ progress: null });
    if (store.cancelRequested) {
      uiLog.info(`bulk download stopped by the user after ${copied} file(s)`);
    } else {
      const text = failureText(reason);
      uiLog.error(`bulk download stopped after ${copied} file(s)${reasonSuffix(reason)}`, { detail: text });
      getEnv().setError(`Download stopped after ${copied} ${plural(copied, "file", "files")}: ${folderWords ?? text}`);
    }
  } finally {
    store.endPageRun();
  }
}
