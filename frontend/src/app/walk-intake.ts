// Takes in the chunks of the tabs' streamed walks and hands them on in
// batches, one per frame, so a folder of 2,500 chunks that arrive together
// costs a few state updates, not 2,500; a walk's first batch goes right after
// the task its first chunk came in, so its first rows wait for no frame. A
// batch is as large as fits in the frame's time budget: `apply` shows a batch
// before it returns, and the time it took sizes the next one, so even a whole
// folder that arrives at once is shown over frames none of which is long,
// however slow the machine or large the folder. Only how the entries are cut
// into batches depends on time; what is shown in the end does not. A chunk
// that comes twice adds nothing.
import type { FileEntry } from "../bridge";
import { nextFrame, nextTask, type FrameScheduler } from "../lib/frames";

export interface IntakePacing {
  /** Entries in the first batch. */
  batch: number;
  /** The fewest and the most entries in a batch, however fast or slow applying is. */
  least: number;
  most: number;
  /** Milliseconds a frame's apply may take. */
  budgetMs: number;
  /** The clock the apply is timed by, in milliseconds. */
  now: () => number;
  /** Work each new entry needs before it is shown, done in the task its chunk arrives in rather than in the frame that shows it. */
  prepare: (entries: readonly FileEntry[]) => void;
}

const defaultPacing: IntakePacing = {
  batch: 2000,
  least: 1000,
  most: 50_000,
  // Leaves the frame room for layout, paint and a collection within 50 ms.
  budgetMs: 32,
  now: () => performance.now(),
  prepare: () => {},
};

/**
 * The size of the batch after one of `handed` entries (at most `size`) that
 * took `spent` ms to apply: as many as fit in the budget at that pace, but at
 * most twice or half as many, so one frame slowed by something else (a
 * collection, another process) does not throw the size far off.
 */
export function nextBatch(pacing: IntakePacing, size: number, handed: number, spent: number): number {
  const ratio = spent > 0 ? pacing.budgetMs / spent : 2;
  // A batch cut short by an empty queue says little about a full one, unless it was already too slow.
  if (handed < size && ratio >= 1) return size;
  const fitting = Math.floor(Math.max(handed, 1) * ratio);
  const next = Math.min(size * 2, Math.max(Math.floor(size / 2), fitting));
  return Math.max(pacing.least, Math.min(pacing.most, next));
}

interface Stream {
  /** Handles taken in by this walk, so a doubled chunk adds nothing. */
  seen: Set<number>;
  queue: FileEntry[][];
  /** Index of the first chunk of `queue` not yet handed on. */
  head: number;
  queued: number;
  /** Run once everything queued has been handed on. */
  drained: (() => void)[];
  /** Something of this walk has been queued: what comes after waits for a frame. */
  started: boolean;
}

export class WalkIntake {
  private readonly streams = new Map<string, Stream>();
  private scheduled = false;
  private readonly pacing: IntakePacing;
  /** Entries the next frame hands on at most. */
  private perFrame: number;

  constructor(
    private readonly apply: (batches: Map<string, FileEntry[]>) => void,
    private readonly schedule: FrameScheduler = nextFrame,
    pacing: Partial<IntakePacing> = {},
    /** Runs the flush of a walk's first chunk. */
    private readonly first: FrameScheduler = nextTask,
  ) {
    this.pacing = { ...defaultPacing, ...pacing };
    this.perFrame = this.pacing.batch;
  }

  /** A new walk of the tab receives from now on; what an earlier walk left queued is dropped. */
  begin(tabId: string): void {
    this.streams.set(tabId, { seen: new Set(), queue: [], head: 0, queued: 0, drained: [], started: false });
  }

  /** The tab's walk receives no more; what it left queued is dropped. */
  stop(tabId: string): void {
    this.streams.delete(tabId);
  }

  stopAll(): void {
    this.streams.clear();
  }

  /** Queues the entries of one chunk that the tab's walk has not taken in yet; false when the tab's walk does not receive. */
  offer(tabId: string, entries: readonly FileEntry[]): boolean {
    const stream = this.streams.get(tabId);
    if (!stream) return false;
    const fresh: FileEntry[] = [];
    for (const entry of entries) {
      if (stream.seen.has(entry.handle)) continue;
      stream.seen.add(entry.handle);
      fresh.push(entry);
    }
    if (fresh.length === 0) return true;
    this.pacing.prepare(fresh);
    stream.queue.push(fresh);
    stream.queued += fresh.length;
    this.request(!stream.started);
    stream.started = true;
    return true;
  }

  /**
   * Runs `then` once the tab's queue has been handed on: now, when what is
   * queued fits in one batch (handed on at once); after the frames that hand
   * on the rest otherwise. Never when the walk stops first.
   */
  whenDrained(tabId: string, then: () => void): void {
    const stream = this.streams.get(tabId);
    if (stream && stream.queued > this.perFrame) {
      stream.drained.push(then);
      return;
    }
    if (stream && stream.queued > 0) {
      const batch = stream.queue.slice(stream.head).flat();
      stream.queue = [];
      stream.head = 0;
      stream.queued = 0;
      this.applyTimed(new Map([[tabId, batch]]), batch.length);
    }
    then();
  }

  /** Hands on up to `perFrame` queued entries; asks for another frame when more are left. `timed`: the time it takes sizes the next batch. */
  flush(timed = true): void {
    this.scheduled = false;
    let budget = this.perFrame;
    const batches = new Map<string, FileEntry[]>();
    for (const [tabId, stream] of this.streams) {
      if (budget === 0) break;
      const batch: FileEntry[] = [];
      while (stream.head < stream.queue.length && budget > 0) {
        const chunk = stream.queue[stream.head];
        if (chunk.length <= budget) {
          stream.queue[stream.head] = [];
          stream.head += 1;
          for (const entry of chunk) batch.push(entry);
          budget -= chunk.length;
        } else {
          for (let i = 0; i < budget; i += 1) batch.push(chunk[i]);
          stream.queue[stream.head] = chunk.slice(budget);
          budget = 0;
        }
      }
      if (stream.head === stream.queue.length) {
        stream.queue = [];
        stream.head = 0;
      }
      stream.queued -= batch.length;
      if (batch.length > 0) batches.set(tabId, batch);
    }
    if (batches.size > 0 && timed) this.applyTimed(batches, this.perFrame - budget);
    else if (batches.size > 0) this.apply(batches);
    const waiting: (() => void)[] = [];
    for (const stream of this.streams.values()) {
      if (stream.queued > 0) {
        this.request();
        continue;
      }
      waiting.push(...stream.drained);
      stream.drained = [];
    }
    // A callback may begin or stop a walk; each one still runs once.
    for (const then of waiting) then();
  }

  private applyTimed(batches: Map<string, FileEntry[]>, handed: number): void {
    const started = this.pacing.now();
    this.apply(batches);
    this.perFrame = nextBatch(this.pacing, this.perFrame, handed, this.pacing.now() - started);
  }

  /** `first`: for a walk's first chunk, which goes without waiting for a frame. */
  private request(first = false): void {
    if (this.scheduled) return;
    this.scheduled = true;
    // A first batch is mostly the List's first rows drawn, whose time says nothing of the batches after.
    if (first) this.first(() => this.flush(false));
    else this.schedule(() => this.flush());
  }
}
