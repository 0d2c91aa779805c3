// The page's transfer state: the records, the run counter, the progress of the
// file now moving and the summary of the last run. One store per App. Values
// that re-render the window live in the immutable `state` snapshot; the flows'
// bookkeeping (ids, the stop request, contexts, the run in the making) lives in
// plain fields that they read and write between their awaits. What the native
// side reports file by file (progress, the files of folder runs and drag-outs)
// is shown at most ten times a second, each time with the next frame: a folder
// of thousands of files renders the window a few times a second, not once per
// file.
import { invokeCommand } from "../bridge";
import { nextFrame, type FrameScheduler } from "../lib/frames";
import { uiLog } from "../log/uiLog";
import { isFinishedRecord, nextSortState } from "./status";
import { runSummaryLogLine } from "./summary";
import { localFolder } from "./paths";
import { FileRuns, type FolderAttempt, type FolderRun, type FolderStop } from "./fileRuns";
import { uploadFailureWords } from "./upload-words";
import { chosenPath, folderFailureWords } from "./folder-words";
import { RecordBook } from "./record-book";
import { RecordPacker, recordFields } from "./packed-record";
import type {
  FolderFailure,
  NewTransferRecord,
  QueuePosition,
  RunSummary,
  RunTotals,
  SortKey,
  SortState,
  TransferContext,
  TransferDirection,
  TransferProgress,
  TransferRecord,
  TransferStatus,
  TransferredFile,
  TreeTransferResult,
} from "./types";

export interface TransferState {
  /** the records in creation order: the book's own list, changed in place (a new state marks each change) */
  records: readonly TransferRecord[];
  progress: TransferProgress | null;
  /** runs in progress, drag-outs included; never below 0 */
  runningCount: number;
  /** a page run (transfer, deletion, move) is in progress */
  busy: boolean;
  cancelling: boolean;
  verifying: boolean;
  queuePosition: QueuePosition | null;
  lastLocalPath: string | null;
  lastRun: RunSummary | null;
  panelDismissed: boolean;
  transfersSort: SortState;
}

export const initialTransferState: TransferState = {
  records: [],
  progress: null,
  runningCount: 0,
  busy: false,
  cancelling: false,
  verifying: false,
  queuePosition: null,
  lastLocalPath: null,
  lastRun: null,
  panelDismissed: false,
  transfersSort: { key: "time", dir: "desc" },
};

/** The least time between two showings of what the native side reports file by file. */
export const reportShowGapMs = 100;

/** How far a failed folder run got, and the words for the folder whose creation ended it, when one did. */
export type RunStop = FolderStop & { folderWords: string | null };

type Patch = Partial<TransferState> | ((state: TransferState) => Partial<TransferState>);

/** The files a run moves from which its end has the window collect the page's heap. */
export const collectAfterFiles = 1000;

/** A hint to the window: what the page shows is the same whether a collection ran or not. */
const releaseMemory = (): void => {
  invokeCommand("release_memory").catch(() => {});
};

export class TransferStore {
  readonly book = new RecordBook();
  private readonly packer = new RecordPacker();
  private state: TransferState = { ...initialTransferState, records: this.book.records };
  private readonly listeners = new Set<() => void>();

  nextRecordId = 1;
  nextTransferId = 1;
  /** Raised on every change of the Device session; records remember the one they were made in. */
  deviceSession = 0;
  cancelRequested = false;
  runStartedAt: number | null = null;
  runTotals: RunTotals = { files: 0, bytes: 0, verified: false };
  /** Folder transfers and drag-out runs that may still bring files. */
  readonly fileRuns = new FileRuns();
  readonly dragContexts = new Map<number, TransferContext>();
  /** Dragged Objects that were waiting for their download when the user stopped. */
  stoppedDrags = new Set<number>();
  activeDragContext: TransferContext | null = null;

  private closeWaiting = false;
  private runEndedAt: number | null = null;
  /** inside `soon`: changes wait for the next frame to be shown */
  private deferring = 0;
  private showScheduled = false;
  private unshown = false;
  private lastShown = -Infinity;

  /**
   * `now`: the wall time records show (ms since the epoch); `elapsed`: the clock a run's
   * length is measured by, which no step of the wall clock moves.
   */
  constructor(
    private readonly now: () => number = Date.now,
    private readonly schedule: FrameScheduler = nextFrame,
    private readonly elapsed: () => number = () => performance.now(),
  ) {
    this.fileRuns.onFolderClosed = () => this.folderSettled();
  }

  getState = (): TransferState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Applies a patch; a change of "running" opens or closes the tracked run in the same step. */
  set(patch: Patch): void {
    const previous = this.state;
    let next = { ...previous, ...(typeof patch === "function" ? patch(previous) : patch) };
    next.runningCount = Math.max(0, next.runningCount);
    const wasRunning = previous.runningCount > 0;
    const isRunning = next.runningCount > 0;
    if (!wasRunning && isRunning) next = { ...next, ...this.openRun(next) };
    if (wasRunning && !isRunning) next = { ...next, ...this.endRun() };
    this.state = next;
    // A run that starts or ends (its summary) shows at once, whatever brought it.
    const runChanged = previous.runningCount !== next.runningCount || previous.lastRun !== next.lastRun || previous.busy !== next.busy;
    if (this.deferring > 0 && !runChanged) this.showSoon();
    else this.show();
  }

  /**
   * Runs `work` (the handling of one native report) with its changes shown
   * soon (at most every `reportShowGapMs`, in a frame); the state itself
   * changes at once, and any change outside shows them all.
   */
  soon<T>(work: () => T): T {
    this.deferring += 1;
    try {
      return work();
    } finally {
      this.deferring -= 1;
    }
  }

  private showSoon(): void {
    this.unshown = true;
    if (this.showScheduled) return;
    this.showScheduled = true;
    const inFrame = () =>
      this.schedule(() => {
        this.showScheduled = false;
        if (this.unshown) this.show();
      });
    const wait = this.lastShown + reportShowGapMs - performance.now();
    if (wait > 0) setTimeout(inFrame, wait);
    else inFrame();
  }

  private show(): void {
    this.unshown = false;
    this.lastShown = performance.now();
    for (const listener of [...this.listeners]) listener();
  }

  private openRun(next: TransferState): Partial<TransferState> {
    // A run that starts while the last one still waits for its files carries it on.
    if (this.closeWaiting) {
      this.closeWaiting = false;
      return { panelDismissed: false };
    }
    this.runStartedAt = this.elapsed();
    this.runTotals = { files: 0, bytes: 0, verified: next.verifying };
    return { lastRun: null, panelDismissed: false };
  }

  /** The run's summary waits while a folder it moved still has files to report. */
  private endRun(): Partial<TransferState> {
    this.runEndedAt = this.elapsed();
    if (!this.fileRuns.awaitingFiles()) return this.closeRun();
    this.closeWaiting = true;
    return {};
  }

  private folderSettled(): void {
    if (!this.closeWaiting || this.fileRuns.awaitingFiles()) return;
    this.closeWaiting = false;
    this.set(this.closeRun());
  }

  private closeRun(): Partial<TransferState> {
    const start = this.runStartedAt;
    if (start === null) return {};
    this.runStartedAt = null;
    const { files, bytes, verified } = this.runTotals;
    if (files === 0 || bytes === 0) return {};
    const summary: RunSummary = { files, bytes, seconds: ((this.runEndedAt ?? this.elapsed()) - start) / 1000, verified };
    uiLog.info(runSummaryLogLine(summary));
    // A big run leaves its events and their objects behind as garbage, which the engine
    // would carry into the next run: the window collects it once the run is over.
    if (files >= collectAfterFiles) releaseMemory();
    return { lastRun: summary };
  }

  // Record operations.

  /** Appends the record, or puts it just before the record `before` when that one exists. */
  addTransferRecord(fields: NewTransferRecord, before?: number): number {
    const id = this.nextRecordId;
    this.nextRecordId += 1;
    if (fields.status === "done") this.countRunFile(fields.bytes);
    this.book.add(this.packer.pack({ ...fields, id, startedAt: this.now(), deviceSession: this.deviceSession }), before);
    this.set({});
    return id;
  }

  /** `reason`: the failure's words, kept on a failed record. */
  updateTransferRecord(id: number, status: TransferStatus, bytes?: number, localPath?: string, reason?: string): void {
    if (!this.book.get(id)) return;
    if (status === "done" && bytes !== undefined) this.countRunFile(bytes);
    this.book.update(id, (record) =>
      this.packer.pack({
        ...recordFields(record),
        status,
        bytes: bytes ?? record.bytes,
        localPath: localPath ?? record.localPath,
        reason: reason ?? record.reason,
      }),
    );
    this.set({});
  }

  dropQueuedRecords(ids: number[]): void {
    const dropped = new Set(ids);
    if (this.book.removeWhere((record) => dropped.has(record.id) && record.status === "queued")) this.set({});
  }

  countRunFile(bytes: number): void {
    if (this.runStartedAt === null) return;
    this.runTotals = { ...this.runTotals, files: this.runTotals.files + 1, bytes: this.runTotals.bytes + bytes };
  }

  addFileRecord(
    file: TransferredFile,
    context: TransferContext,
    to: string,
    direction: TransferDirection = "download",
    before?: number,
  ): number {
    this.nextTransferId = Math.max(this.nextTransferId, Number(file.transfer_id) + 1);
    return this.addTransferRecord(
      {
        direction,
        name: file.name,
        from: context.from,
        to,
        bytes: Number(file.bytes),
        verified: context.verified,
        status: "done",
        deviceStorageId: context.storageId,
        devicePath: context.devicePath,
        localPath: file.local_path,
      },
      before,
    );
  }

  /** The next transfer id for a single transfer; the counter moves on by one. */
  takeTransferId(): number {
    const id = this.nextTransferId;
    this.nextTransferId += 1;
    this.fileRuns.idsTaken(id);
    return id;
  }

  /** A folder transfer numbering its files from `firstId`: its file events become records until it has answered and they are all in. */
  openFolderRun(context: TransferContext, firstId: number): FolderRun {
    return this.fileRuns.openFolder(context, firstId);
  }

  /** The folder command answered (a result) or failed (null). */
  answerFolderRun(run: FolderRun, result: TreeTransferResult | null): void {
    this.fileRuns.answerFolder(run, result);
  }

  /**
   * How far a folder run got whose command failed in `attempt` (it may wait a moment for the
   * native side's word), with the user's words for a folder that could not be made.
   */
  async folderRunStop(run: FolderRun, attempt: FolderAttempt): Promise<RunStop> {
    const stop = await this.fileRuns.folderStop(run, attempt);
    return { ...stop, folderWords: stop.failedFolder ? folderFailureWords(stop.failedFolder, run.context) : null };
  }

  /** A single transfer failed: a progress of it that comes late must not show it as moving or complete. */
  transferFailed(id: number): void {
    this.fileRuns.failed.add(id, id + 1);
  }

  // Runs.

  /** The start every page run shares (the caller clears the banners it should). */
  beginPageRun(verifying: boolean, lastLocalPath: string | null): void {
    this.cancelRequested = false;
    this.set((state) => ({
      busy: true,
      runningCount: state.runningCount + 1,
      cancelling: false,
      progress: null,
      verifying,
      lastLocalPath,
    }));
  }

  endPageRun(): void {
    this.set((state) => ({ busy: false, runningCount: state.runningCount - 1 }));
  }

  /** A run that is not a transfer (a deletion, a move) holds the page busy and starts with a fresh stop request. */
  setBusy(busy: boolean): void {
    if (busy) {
      this.cancelRequested = false;
      this.set({ busy: true, cancelling: false });
    } else {
      this.set({ busy: false });
    }
  }

  // User actions.

  stopTransfer = (): void => {
    this.cancelRequested = true;
    this.stoppedDrags = new Set(this.dragContexts.keys());
    this.set({ cancelling: true });
    uiLog.info("stopping the running transfer at the user's request");
    invokeCommand("cancel_transfer").catch(() => {});
  };

  /**
   * Stops whatever runs, as the Stop button does, and resolves once every run has ended, or
   * after `limitMs` at the latest (a Device that no longer answers must not hold the caller).
   */
  stopAndSettle = (limitMs = 5_000): Promise<void> => {
    if (this.state.runningCount === 0) return Promise.resolve();
    this.stopTransfer();
    return new Promise((resolve) => {
      const done = () => {
        unsubscribe();
        window.clearTimeout(timer);
        resolve();
      };
      const unsubscribe = this.subscribe(() => {
        if (this.state.runningCount === 0) done();
      });
      const timer = window.setTimeout(done, limitMs);
    });
  };

  clearFinished = (): void => {
    const cleared = this.book.removeWhere(isFinishedRecord);
    this.packer.forget();
    this.set((state) => (state.runningCount > 0 ? {} : { progress: null, lastRun: null }));
    // The engine would keep the cleared records as garbage until a full collection, which
    // an idle page never starts: the window has one run now.
    if (cleared) releaseMemory();
  };

  dismissPanel = (): void => this.set({ panelDismissed: true });

  sortBy = (key: SortKey): void => this.set((state) => ({ transfersSort: nextSortState(state.transfersSort, key) }));

  /** The Device session changed: the handles the records hold point at nothing, or at other Objects. */
  sessionChanged = (): void => {
    this.deviceSession += 1;
    this.set({});
  };

  /** The session resets of the App forget the progress of the file that was moving. */
  resetProgress = (): void => this.set({ progress: null });

  // Native events.

  handleProgress = (payload: TransferProgress): void => {
    // A transfer that failed has a final state; a late progress of it would draw it as moving or complete.
    if (this.fileRuns.failed.has(Number(payload.transfer_id))) return;
    this.soon(() => this.set({ progress: payload }));
  };

  handleTransferFile = (file: TransferredFile): void => this.soon(() => this.recordFolderFile(file));

  handleFolderFailure = (stop: FolderFailure): void => this.soon(() => this.recordFolderFailure(stop));

  /** The file whose failure, or the folder whose creation, ended a folder run gets a failed record that keeps the reason. */
  private recordFolderFailure(stop: FolderFailure): void {
    const run = this.fileRuns.takeFolderStop(stop);
    if (!run) return;
    if (stop.unchecked_file) this.recordUnchecked(run, stop.unchecked_file);
    const failed = failedRecordOf(stop, run);
    if (!failed || !this.fileRuns.takeFailedFile(run, failed.id)) return;
    const context = run.context;
    const recordId = this.addTransferRecord(
      {
        ...failed.fields,
        direction: context.direction === "upload" ? "upload" : "download",
        to: context.to ?? "",
        verified: context.verified,
        status: "failed",
        deviceStorageId: context.storageId,
        devicePath: context.devicePath,
      },
      this.fileRuns.recordAfter(run, failed.id),
    );
    this.fileRuns.placeFailedFile(run, failed.id, recordId);
  }

  /**
   * A finished file of the run that is on the Device but could not be checked: its record is
   * done and not verified, whether its own event came before this word, comes after it (a
   * double then) or never comes.
   */
  private recordUnchecked(run: FolderRun, file: TransferredFile): void {
    const id = Number(file.transfer_id);
    this.fileRuns.markUnchecked(run, id);
    const recordId = this.fileRuns.recordOf(run, id);
    if (recordId === undefined) {
      this.recordFolderFile(file);
      return;
    }
    if (!this.book.get(recordId)?.verified) return;
    this.book.update(recordId, (record) => this.packer.pack({ ...recordFields(record), verified: false }));
    this.set({});
  }

  private recordFolderFile(file: TransferredFile): void {
    const id = Number(file.transfer_id);
    const run = this.fileRuns.folderFor(id);
    if (!run || !this.fileRuns.takeFolderFile(run, id)) return;
    const context = { ...run.context, verified: run.context.verified && !this.fileRuns.isUnchecked(run, id) };
    const to = context.to ?? "";
    const before = this.fileRuns.recordAfter(run, id);
    const recordId =
      context.direction === "upload"
        ? this.addFileRecord(file, { ...context, from: localFolder(file.local_path) }, to, "upload", before)
        : this.addFileRecord(file, context, to, "download", before);
    this.fileRuns.placeFolderFile(run, id, recordId);
  }
}

/**
 * What a failed record of the run's stop holds, and the file id it goes by; none when no file
 * or folder ended the run. A download's record reveals the folder the file was going to, or the
 * folder that should have held the one that could not be made or the chosen one that could
 * not be used: none of them is there itself.
 */
function failedRecordOf(
  stop: FolderFailure,
  run: FolderRun,
): { id: number; fields: Pick<NewTransferRecord, "name" | "from" | "bytes" | "localPath" | "reason"> } | null {
  const context = run.context;
  const upload = context.direction === "upload";
  const file = stop.failed_file;
  if (file) {
    const bytes = Number(file.bytes);
    return {
      id: Number(file.transfer_id),
      fields: {
        name: file.name,
        from: upload ? localFolder(file.local_path) : context.from,
        bytes,
        localPath: upload ? file.local_path : localFolder(file.local_path),
        reason: upload ? uploadFailureWords(stop.reason, { name: file.name, bytes, partLeft: stop.part_left ?? undefined }) : stop.reason,
      },
    };
  }
  const folder = stop.failed_folder;
  if (!folder) return null;
  return {
    // The run stopped where its next file would have begun: files reported late go before it.
    id: run.firstId + Number(stop.files),
    fields: {
      name: folder.name,
      from: upload ? localFolder(folder.local_path) : context.from,
      bytes: 0,
      localPath: upload ? folder.local_path : localFolder(folder.kind === "not_made" ? folder.local_path : chosenPath(folder)),
      reason: folderFailureWords(folder, context),
    },
  };
}
