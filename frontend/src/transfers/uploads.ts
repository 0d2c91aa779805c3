// Upload runs: local files and folders into the folder of the active tab. Plain
// files go first, one after the other, asking before an Object of the same name
// is replaced; then each folder as a whole tree, asking what to do when a folder
// of that name is already there.
import { askYesNo, errorText, invokeCommand, showOpenDialog, type TreeCollision } from "../bridge";
import { sessionEnding, type SessionEnd } from "../lib/session-question";
import { reasonSuffix } from "../log/failureReason";
import { uiLog } from "../log/uiLog";
import { isReadable, tabFolderHandle, type Tab } from "../tabs/tabs";
import { failureText, folderTab, isNameTaken, isNameTakenByFolder, refreshQuietly, type TransferEnv } from "./env";
import { deviceLabel, lastComponent, localFolder, plural } from "./paths";
import type { RunStop, TransferStore } from "./store";
import type { NewTransferRecord, TreeTransferResult } from "./types";
import { folderHoldsNameWords, uploadFailureWords, type UploadedFileFacts } from "./upload-words";

export const folderTakenMessage =
  "Merging adds these files to the folder that is already there, and leaves anything of the same name alone. Keeping both puts this copy beside it under a new name.";

interface RunPlace {
  tab: Tab;
  folder: string;
  verify: boolean;
  showHidden: boolean;
  /** How the Device session the run started in ended, as of now; null while it lasts. */
  ended: () => SessionEnd | null;
}

interface QueuedFile {
  path: string;
  name: string;
  id: number;
}

async function splitFolders(paths: string[]): Promise<{ files: string[]; folders: string[] }> {
  let dirs: unknown[] | null = null;
  try {
    const reply = await invokeCommand("local_dirs", { paths });
    dirs = Array.isArray(reply) ? reply : null;
  } catch {
    dirs = null;
  }
  return {
    folders: paths.filter((_, i) => dirs?.[i] === true),
    files: paths.filter((_, i) => dirs?.[i] !== true),
  };
}

function stoppedMessage(error: string, uploaded: number, total: number, hadFolders: boolean): string {
  if (!hadFolders && total > 1) return `Uploaded ${uploaded} of ${total}, then stopped: ${error}`;
  if (uploaded > 0) return `Uploaded ${uploaded} ${plural(uploaded, "file", "files")}, then stopped: ${error}`;
  return `Upload failed: ${error}`;
}

/** Ends a run whose stop request was found between two files; the failure path reports it as stopped. */
const stopped = new Error("stopped by the user");

/**
 * Ends a run whose Device session ended: its handles point at nothing, or at other Objects
 * in a later session, so whatever was answered meanwhile nothing more of it is sent.
 */
class SessionEnded {
  constructor(readonly how: SessionEnd) {}
}

function endIfLeft(place: RunPlace): void {
  const how = place.ended();
  if (how) throw new SessionEnded(how);
}

/** The record of a local file or folder of the run, not sent yet, into the run's Device folder. */
function uploadRecord(place: RunPlace, path: string, status: "queued" | "failed"): NewTransferRecord {
  return {
    direction: "upload",
    name: lastComponent(path),
    from: localFolder(path),
    to: deviceLabel(place.folder),
    bytes: 0,
    verified: place.verify,
    status,
    deviceStorageId: place.tab.storageId,
    devicePath: place.tab.path,
    localPath: path,
  };
}

function notSentWords(how: SessionEnd, name: string, more = 0): string {
  const what = more > 0 ? `${name} and ${more} more were` : `${name} was`;
  return `The Device was ${how} before ${what} sent.`;
}

/**
 * The run's session ended before it had sent `files` and `dirs` (the first of them the one a
 * question was open about, if any): each gets a failed record that says so, and the log and
 * the banner say what happened. An eject is the user's own, as a stop is: no banner.
 */
function endWithSession(
  store: TransferStore,
  env: TransferEnv,
  place: RunPlace,
  how: SessionEnd,
  unsent: { files: QueuedFile[]; dirs: string[] },
  counts: { uploaded: number; total: number; hadFolders: boolean },
): void {
  for (const item of unsent.files) store.updateTransferRecord(item.id, "failed", undefined, undefined, notSentWords(how, item.name));
  for (const dir of unsent.dirs) {
    store.addTransferRecord({ ...uploadRecord(place, dir, "failed"), reason: notSentWords(how, lastComponent(dir)) });
  }
  const names = [...unsent.files.map((item) => item.name), ...unsent.dirs.map(lastComponent)];
  const first = unsent.files[0]?.path ?? unsent.dirs[0] ?? "";
  const line = `upload stopped after ${counts.uploaded}: the Device was ${how}, so ${names.length} ${plural(names.length, "item was", "items were")} not sent`;
  if (how === "ejected") uiLog.info(line, { file: first });
  else uiLog.warn(line, { file: first });
  if (how === "disconnected" && !store.cancelRequested && names.length > 0) {
    env.setError(stoppedMessage(notSentWords(how, names[0], names.length - 1), counts.uploaded, counts.total, counts.hadFolders));
  }
  store.set({ progress: null });
}

/** One upload run into the active folder tab; resolves when the run has ended. */
export async function uploadPaths(store: TransferStore, getEnv: () => TransferEnv, paths: string[]): Promise<void> {
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab || !isReadable(tab) || paths.length === 0) return;
  const place: RunPlace = {
    tab,
    folder: env.currentFolderName,
    verify: env.verifyChecksums,
    showHidden: env.showHidden,
    ended: sessionEnding(env.currentSession, env.sessionLeftBy),
  };
  const parentHandle = tabFolderHandle(tab);

  env.setError(null);
  env.setNotice(null);
  store.beginPageRun(place.verify, null);

  const { files, folders } = await splitFolders(paths);
  const queue: QueuedFile[] = files.map((path) => ({
    path,
    name: lastComponent(path),
    id: store.addTransferRecord(uploadRecord(place, path, "queued")),
  }));

  let uploaded = 0;
  let skipped = 0;
  let current: number | null = null;
  // The file the run failed on, as far as the page knows it, for the words of the failure.
  let failedOn: UploadedFileFacts = {};
  // The words for a folder the Device would not make, when one ended the run.
  let folderWords: string | null = null;
  // The words for a file refused because a folder holds its name.
  let takenWords: string | null = null;
  let sentId: number | null = null;
  // The first file, and the first folder, not yet sent (nor kept as it was).
  let filesReached = 0;
  let foldersReached = 0;
  try {
    for (const [index, item] of queue.entries()) {
      filesReached = index;
      // A stop that landed between two files finds nothing running natively: the loop itself ends the run.
      if (store.cancelRequested) throw stopped;
      endIfLeft(place);
      // Thousands of dropped files: each file's changes show with the next frame, so the window is
      // drawn a few times a second rather than twice per file (a failure shows at once).
      store.soon(() => {
        store.set({ queuePosition: files.length > 1 ? { index: uploaded + 1, total: files.length } : null });
        store.updateTransferRecord(item.id, "running");
      });
      current = item.id;
      failedOn = { name: item.name };
      const send = (overwrite: boolean) => {
        sentId = store.takeTransferId();
        return invokeCommand("upload", {
          args: {
            storage_id: tab.storageId,
            local_path: item.path,
            parent_handle: parentHandle,
            transfer_id: sentId,
            delete_source: false,
            verify_checksum: place.verify,
            overwrite,
          },
        });
      };
      // The file's lines go out before its command: the native side writes a page line as it
      // arrives, before it takes up the next call, so its own lines about this upload come after.
      uiLog.info("uploading", { file: item.path, folder: place.folder });
      let bytes: number;
      try {
        bytes = await send(false);
      } catch (reason) {
        if (!isNameTaken(reason)) throw reason;
        // A folder of that name is not replaced by a file, so there is nothing to ask: the refusal stands.
        if (isNameTakenByFolder(reason)) {
          takenWords = folderHoldsNameWords(item.name);
          throw reason;
        }
        const replace = await askYesNo(`${item.name} already exists in ${place.folder} on the Device. Replace it?`, {
          title: "Replace Object",
          kind: "warning",
        }).catch(() => false);
        // The user may have been reading it while the Device left: then neither answer holds.
        endIfLeft(place);
        if (!replace) {
          uiLog.info("kept the Object already there", { file: item.path });
          store.updateTransferRecord(item.id, "failed");
          current = null;
          continue;
        }
        bytes = await send(true);
      }
      sentId = null;
      uiLog.info(place.verify ? "uploaded, checksum verified" : "uploaded", { file: item.path });
      store.soon(() => store.updateTransferRecord(item.id, "done", Number(bytes)));
      current = null;
      uploaded += 1;
    }
    filesReached = queue.length;

    for (const [index, dir] of folders.entries()) {
      foldersReached = index;
      if (store.cancelRequested) break;
      endIfLeft(place);
      failedOn = {};
      const result = await uploadFolder(store, place, parentHandle, dir, (stop) => {
        uploaded += stop.files;
        if (stop.failedFile) {
          failedOn = { name: stop.failedFile.name, bytes: Number(stop.failedFile.bytes), partLeft: stop.partLeft ?? undefined };
        }
        if (stop.uncheckedFile) failedOn = { ...failedOn, unchecked: stop.uncheckedFile.name };
        folderWords = stop.folderWords;
      });
      if (!result) continue;
      store.nextTransferId = Number(result.next_transfer_id);
      uploaded += Number(result.files);
      skipped += Number(result.skipped);
    }

    if (skipped > 0 && !store.cancelRequested) {
      env.setNotice(
        `Uploaded ${uploaded} ${plural(uploaded, "file", "files")}. ${skipped} ${plural(skipped, "item was", "items were")} not copied: a link, or a name already taken in a folder being merged into.`,
      );
    }
    await refreshQuietly(getEnv(), tab);
  } catch (reason) {
    if (reason instanceof SessionEnded) {
      if (sentId !== null) store.transferFailed(sentId);
      const unsent = { files: queue.slice(filesReached), dirs: folders.slice(foldersReached) };
      endWithSession(store, getEnv(), place, reason.how, unsent, { uploaded, total: files.length, hadFolders: folders.length > 0 });
      return;
    }
    // The record and the banner say what happened; the log line keeps the native side's own words.
    const text = failureText(reason);
    const words = folderWords ?? takenWords ?? uploadFailureWords(text, failedOn);
    if (current !== null) store.updateTransferRecord(current, "failed", undefined, undefined, store.cancelRequested ? undefined : words);
    if (sentId !== null) store.transferFailed(sentId);
    store.dropQueuedRecords(queue.map((item) => item.id));
    if (store.cancelRequested) {
      uiLog.info(`upload stopped by the user after ${uploaded}`);
    } else {
      uiLog.error(`upload stopped after ${uploaded}${reasonSuffix(reason)}`, { detail: text });
      getEnv().setError(stoppedMessage(words, uploaded, files.length, folders.length > 0));
    }
    store.set({ progress: null });
    await refreshQuietly(getEnv(), tab);
  } finally {
    store.set({ queuePosition: null });
    store.endPageRun();
  }
}

/**
 * One folder of a run; null when the user chose to skip it because its name was taken. When it
 * fails, `stopped` hears how far it got before the failure is thrown on.
 */
async function uploadFolder(
  store: TransferStore,
  place: RunPlace,
  parentHandle: number | null,
  dir: string,
  stopped: (stop: RunStop) => void,
): Promise<TreeTransferResult | null> {
  const { tab, folder } = place;
  store.set({ queuePosition: null });
  uiLog.info("uploading folder", { file: dir, folder });
  // Both attempts of one folder number its files from the same id.
  const transferId = store.nextTransferId;
  const run = store.openFolderRun(
    { storageId: tab.storageId, devicePath: tab.path, from: dir, to: deviceLabel(folder), verified: place.verify, direction: "upload" },
    transferId,
  );
  let result: TreeTransferResult | null = null;
  let failure: { reason: unknown } | null = null;
  // The attempt sent last: its stop report is the one that tells how far the run got.
  let attempt: TreeCollision = "Refuse";
  const send = (collision: TreeCollision) => {
    attempt = collision;
    return invokeCommand("upload_folder", {
      args: {
        storage_id: tab.storageId,
        local_dir: dir,
        parent_handle: parentHandle,
        transfer_id: transferId,
        verify_checksum: place.verify,
        include_hidden: place.showHidden,
        collision,
      },
    });
  };
  try {
    try {
      result = await send("Refuse");
      return result;
    } catch (reason) {
      if (!isNameTaken(reason)) throw reason;
    }
    let answer = 2;
    try {
      answer = Number(
        await invokeCommand("ask_three", {
          title: "Folder already exists",
          message: `${lastComponent(dir)} already exists in ${folder} on the Device.\n\n${folderTakenMessage}`,
          buttons: ["Merge", "Keep Both", "Cancel"],
        }),
      );
    } catch {
      answer = 2;
    }
    // The user may have been reading it while the Device left: then no answer holds.
    endIfLeft(place);
    if (answer === 2) {
      uiLog.info("skipped a folder whose name was taken", { file: dir });
      return null;
    }
    result = await send(answer === 0 ? "Merge" : "Rename");
    return result;
  } catch (reason) {
    failure = { reason };
    throw reason;
  } finally {
    // The run still takes the file events that come after the reply.
    store.answerFolderRun(run, result);
    // The files it wrote before it failed count in the run's total.
    if (failure && !(failure.reason instanceof SessionEnded)) stopped(await store.folderRunStop(run, attempt));
  }
}

/** The open panel with multiple selection, then an upload run of what was picked. */
export async function chooseFilesToUpload(store: TransferStore, getEnv: () => TransferEnv): Promise<void> {
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab || !isReadable(tab)) return;
  let picked: string | string[] | null;
  try {
    picked = await showOpenDialog({ multiple: true });
  } catch (reason) {
    env.setError(`Could not open the file picker: ${errorText(reason)}`);
    return;
  }
  const paths = picked === null ? [] : typeof picked === "string" ? [picked] : picked;
  await uploadPaths(store, getEnv, paths);
}

/** Files dropped on the window: refused without a folder tab or while busy, else uploaded (not awaited). */
export function dropPaths(store: TransferStore, getEnv: () => TransferEnv, paths: string[]): void {
  if (paths.length === 0) return;
  const env = getEnv();
  const tab = folderTab(env);
  if (!tab) {
    env.setError("Connect a Device and open a folder before dropping files.");
    return;
  }
  // Its listing failed or is from an ended session: an upload there may end the session again.
  if (!isReadable(tab)) {
    env.setError(`${env.currentFolderName} could not be read, so nothing was uploaded into it. Try again to read it first.`);
    return;
  }
  if (store.getState().busy) {
    env.setError("A transfer is already running. Wait for it to finish, then drop again.");
    return;
  }
  uiLog.info(`${paths.length} file(s) dropped onto`, { folder: env.currentFolderName });
  void uploadPaths(store, getEnv, paths);
}
