// Runs whose files arrive as events: folder transfers ("transfer:file") and the
// downloads of dropped Objects ("transfer:dragged-file"). The native side sends a
// command's events before its reply, but the page does not rely on it: an event may
// come late, early, twice, or out of order. A run therefore stays open for its files
// until its reply (or its end) has come and every file it reported has been
// recorded, or until a grace period after that has passed.
import type { FailedFolder, FolderFailure, TransferContext, TransferredFile, TreeCollision, TreeTransferResult } from "./types";

/** How long a run that has answered still takes its late file events. */
export const lateEventGraceMs = 10_000;

/** How long a failed folder run waits for the native side's word on where it stopped before it counts what came. */
export const stopReportWaitMs = 1_500;

/** A folder transfer: its files carry ids from `firstId` on. */
export interface FolderRun {
  context: TransferContext;
  firstId: number;
  /** first id past the run: from the reply, or where the next transfer's ids begin */
  endId: number | null;
  /** files the reply reported; null until it came, or when the command failed */
  expected: number | null;
  recorded: number;
  answered: boolean;
  open: boolean;
  /** the records made from its events, by file id */
  placed: { transferId: number; recordId: number }[];
  /** the ids of the files recorded, so a doubled event adds nothing; let go when the run closes */
  taken: Set<number>;
  /** the highest file id placed so far */
  lastPlaced: number;
  /** what the native side said of the run's failures, one per failed attempt (doubles dropped) */
  stops: FolderFailure[];
  /** the failed file ids already given a record */
  failedFiles: Set<number>;
  /** the finished files whose check could not be made: their records are not verified */
  unchecked: Set<number>;
  stopWaiters: (() => void)[];
}

/**
 * How far a failed folder run got: the files it finished, the file or the folder whose failure
 * ended it, the name on the Device under which part of that file may stand, and the finished
 * file that is on the Device but could not be checked.
 */
export interface FolderStop {
  files: number;
  failedFile: FolderFailure["failed_file"];
  failedFolder: FailedFolder | null;
  partLeft: string | null;
  uncheckedFile: TransferredFile | null;
}

/** Which attempt of a folder run a stop report is of: a folder upload's collision rule; a download has one attempt. */
export type FolderAttempt = TreeCollision | null;

/** The download of one dropped Object, from its start event to its end (and the grace after it). */
export interface DragBook {
  /** the dragged Object's transfer id */
  id: number;
  context: TransferContext | null;
  running: boolean;
  ended: boolean;
  open: boolean;
}

type Timer = ReturnType<typeof setTimeout>;

const attemptOf = (stop: FolderFailure): FolderAttempt => stop.collision ?? null;

/** Ranges of transfer ids whose transfer failed: their late progress must not show. */
class FailedRanges {
  private ranges: { from: number; to: number | null }[] = [];

  add(from: number, to: number | null): void {
    this.ranges.push({ from, to });
  }

  /** A transfer takes ids from `id` on: open ranges end there. */
  closeAt(id: number): void {
    for (const range of this.ranges) if (range.to === null && id >= range.from) range.to = id;
  }

  has(id: number): boolean {
    return this.ranges.some((range) => id >= range.from && (range.to === null || id < range.to));
  }
}

export class FileRuns {
  private folders: FolderRun[] = [];
  private drags = new Map<number, DragBook>();
  private readonly timers = new Set<Timer>();
  /** the ids of the dragged files recorded, by their run, so a doubled event adds nothing; let go when the run closes */
  private readonly seen = new Map<number, Set<number>>();
  readonly failed = new FailedRanges();

  constructor(private readonly graceMs: number = lateEventGraceMs) {}

  // Folder transfers.

  openFolder(context: TransferContext, firstId: number): FolderRun {
    this.idsTaken(firstId);
    const run: FolderRun = {
      context,
      firstId,
      endId: null,
      expected: null,
      recorded: 0,
      answered: false,
      open: true,
      placed: [],
      taken: new Set(),
      lastPlaced: -Infinity,
      stops: [],
      failedFiles: new Set(),
      unchecked: new Set(),
      stopWaiters: [],
    };
    this.folders.push(run);
    return run;
  }

  /** The reply came: a result tells how many files to wait for; a failure (null) waits out the grace period. */
  answerFolder(run: FolderRun, result: TreeTransferResult | null): void {
    run.answered = true;
    if (result) {
      run.endId = Number(result.next_transfer_id);
      run.expected = Number(result.files);
    } else {
      this.failed.add(run.firstId, run.endId);
    }
    if (this.folderComplete(run)) this.closeFolder(run);
    else this.later(() => this.closeFolder(run));
  }

  /** The open folder run a file with that id belongs to: the one that started last at or below it. */
  folderFor(transferId: number): FolderRun | null {
    let best: FolderRun | null = null;
    for (const run of this.folders) {
      if (transferId < run.firstId || (run.endId !== null && transferId >= run.endId)) continue;
      if (!best || run.firstId > best.firstId) best = run;
    }
    return best;
  }

  /** Whether the file is new to the run (a doubled event is not). */
  takeFolderFile(run: FolderRun, transferId: number): boolean {
    if (run.taken.has(transferId)) return false;
    run.taken.add(transferId);
    return true;
  }

  /** The file's record is in: counts it, and closes a run that has everything it reported. */
  placeFolderFile(run: FolderRun, transferId: number, recordId: number): void {
    this.place(run, transferId, recordId);
    run.recorded += 1;
    if (this.folderComplete(run)) this.closeFolder(run);
  }

  /**
   * The native side's word on a failed attempt of the run that starts at its id; null when no
   * open run starts there or the word is a double of one already taken.
   */
  takeFolderStop(stop: FolderFailure): FolderRun | null {
    const id = Number(stop.transfer_id);
    let run: FolderRun | null = null;
    for (const candidate of this.folders) if (candidate.firstId === id) run = candidate;
    if (!run) return null;
    const same = (other: FolderFailure) =>
      attemptOf(other) === attemptOf(stop) &&
      Number(other.files) === Number(stop.files) &&
      other.failed_file?.transfer_id === stop.failed_file?.transfer_id &&
      other.failed_folder?.local_path === stop.failed_folder?.local_path;
    if (run.stops.some(same)) return null;
    run.stops.push(stop);
    for (const wake of run.stopWaiters.splice(0)) wake();
    return run;
  }

  /** The run's file `transferId` is on the Device but could not be checked. */
  markUnchecked(run: FolderRun, transferId: number): void {
    run.unchecked.add(transferId);
  }

  isUnchecked(run: FolderRun, transferId: number): boolean {
    return run.unchecked.has(transferId);
  }

  /** The record made from the run's file `transferId`, when its event has come. */
  recordOf(run: FolderRun, transferId: number): number | undefined {
    return run.placed.find((placed) => placed.transferId === transferId)?.recordId;
  }

  /** Whether the failed file still needs its record (a doubled word does not). */
  takeFailedFile(run: FolderRun, transferId: number): boolean {
    if (run.failedFiles.has(transferId)) return false;
    run.failedFiles.add(transferId);
    return true;
  }

  /** The failed file's record is in: files that come late still go before it, in id order. */
  placeFailedFile(run: FolderRun, transferId: number, recordId: number): void {
    this.place(run, transferId, recordId);
  }

  private place(run: FolderRun, transferId: number, recordId: number): void {
    run.placed.push({ transferId, recordId });
    run.lastPlaced = Math.max(run.lastPlaced, transferId);
  }

  /**
   * How far the run got when the command of its `attempt` failed: from the native side's word on
   * that attempt (the run's id and the attempt's rule tell it from an earlier attempt's, which
   * may come as late), which may come after the reply; when none comes within
   * `stopReportWaitMs`, from the files recorded by then. The wait is the timer's own, so a
   * wall clock stepped meanwhile neither holds nor cuts it.
   */
  async folderStop(run: FolderRun, attempt: FolderAttempt, waitMs: number = stopReportWaitMs): Promise<FolderStop> {
    const matching = () => [...run.stops].reverse().find((stop) => attemptOf(stop) === attempt);
    const found = matching() ?? (await this.stopWithin(run, matching, waitMs));
    if (!found) return { files: run.recorded, failedFile: null, failedFolder: null, partLeft: null, uncheckedFile: null };
    return {
      files: Math.max(Number(found.files), run.recorded),
      failedFile: found.failed_file,
      failedFolder: found.failed_folder ?? null,
      partLeft: found.part_left ?? null,
      uncheckedFile: found.unchecked_file ?? null,
    };
  }

  /** The stop `matching` finds once a word comes, or none when `waitMs` pass first or the run closes. */
  private stopWithin(run: FolderRun, matching: () => FolderFailure | undefined, waitMs: number): Promise<FolderFailure | undefined> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        resolve(matching());
      }, waitMs);
      this.timers.add(timer);
      const listen = () => {
        const found = matching();
        if (!found && run.open) {
          run.stopWaiters.push(listen);
          return;
        }
        clearTimeout(timer);
        this.timers.delete(timer);
        resolve(found);
      };
      run.stopWaiters.push(listen);
    });
  }

  /** Whether a folder run is still open (waiting for its reply or its files). */
  hasOpenFolder(): boolean {
    return this.folders.length > 0;
  }

  /** Whether an answered folder run still waits for files its reply counted. */
  awaitingFiles(): boolean {
    return this.folders.some((run) => run.answered && run.expected !== null && run.recorded < run.expected);
  }

  /** The record of the run's file with the next higher id, so that files keep their order however they arrived. */
  recordAfter(run: FolderRun, transferId: number): number | undefined {
    // Files come in order as a rule: one past every file placed so far goes last, without a search.
    if (transferId > run.lastPlaced) return undefined;
    let next: { transferId: number; recordId: number } | undefined;
    for (const placed of run.placed) {
      if (placed.transferId > transferId && (!next || placed.transferId < next.transferId)) next = placed;
    }
    return next?.recordId;
  }


  /** A transfer takes ids from `id` on: a failed run before it cannot own them. */
  idsTaken(id: number): void {
    this.failed.closeAt(id);
    for (const run of this.folders) if (run.endId === null && run.answered && id >= run.firstId) run.endId = id;
  }

  private folderComplete(run: FolderRun): boolean {
    return run.answered && run.expected !== null && run.recorded >= run.expected;
  }

  private closeFolder(run: FolderRun): void {
    if (!run.open) return;
    run.open = false;
    // A closed run takes no file again, so what it kept of each file goes: a page load of
    // many runs does not keep an entry for every file it ever moved.
    run.taken.clear();
    run.placed = [];
    run.failedFiles.clear();
    run.unchecked.clear();
    for (const wake of run.stopWaiters.splice(0)) wake();
    this.folders = this.folders.filter((other) => other !== run);
    this.onFolderClosed();
  }

  /** Called whenever a folder run stops taking events. */
  onFolderClosed: () => void = () => {};

  // Drag-out runs.

  /** The start event; none when this Object's run was already seen (a doubled or late start). */
  startDrag(id: number, context: TransferContext | null): DragBook | null {
    if (this.drags.has(id)) return null;
    const book: DragBook = { id, context, running: true, ended: false, open: true };
    this.drags.set(id, book);
    return book;
  }

  /** The end event; none when it was already seen. `started` tells whether the start had come first. */
  endDrag(id: number, context: TransferContext | null, failed: boolean): { book: DragBook; started: boolean } | null {
    let book = this.drags.get(id);
    if (book?.ended) return null;
    const started = book !== undefined;
    if (!book) {
      book = { id, context, running: false, ended: true, open: true };
      this.drags.set(id, book);
    }
    book.running = false;
    book.ended = true;
    if (failed) this.failed.add(id, id + 1);
    const ended = book;
    this.later(() => {
      ended.open = false;
      if (this.drags.get(id) !== ended) return;
      this.drags.delete(id);
      // No file event finds this run again, so what it kept of each file goes.
      this.seen.get(id)?.clear();
      this.seen.delete(id);
    });
    return { book, started };
  }

  /**
   * The drag run a dragged file belongs to: the one running (the queue runs one at a time), else
   * the run or remembered drag with the highest id at or below the file's.
   */
  dragFor(transferId: number, remembered: Map<number, TransferContext>): { id: number; context: TransferContext } | null {
    for (const book of this.drags.values()) if (book.running && book.context) return { id: book.id, context: book.context };
    let best: { id: number; context: TransferContext } | null = null;
    const consider = (id: number, context: TransferContext | null) => {
      if (context && id <= transferId && (!best || id > best.id)) best = { id, context };
    };
    for (const book of this.drags.values()) consider(book.id, book.context);
    for (const [id, context] of remembered) if (!this.drags.has(id)) consider(id, context);
    return best;
  }

  /** Whether the dragged file is new to that run. */
  takeDragFile(runId: number, transferId: number): boolean {
    let ids = this.seen.get(runId);
    if (!ids) {
      ids = new Set();
      this.seen.set(runId, ids);
    }
    if (ids.has(transferId)) return false;
    ids.add(transferId);
    return true;
  }

  /** Stops the grace timers (the App unmounts). */
  dispose(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  private later(job: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      job();
    }, this.graceMs);
    this.timers.add(timer);
  }
}
