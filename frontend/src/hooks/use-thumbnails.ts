import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invokeCommand, isNativeText, type FileEntry } from "../bridge";
import { nextFrame, type FrameScheduler } from "../lib/frames";
import { addedSince } from "../lib/lineage";
import type { Tab } from "../tabs/tabs";

export const thumbnailLimit = 300;

/** The first requested handle that is neither cached nor known to fail. */
export function nextThumbnailHandle(
  requested: readonly number[],
  cached: ReadonlySet<number>,
  failed: { has(handle: number): boolean },
): number | undefined {
  return requested.find((handle) => !cached.has(handle) && !failed.has(handle));
}

/**
 * Where the thumbnails are asked for, told apart across sessions: `place` names the tab
 * and its folder by names (the same after a reconnect reopens it), `nameOf` the Object
 * a handle of the current listing stands for.
 */
export interface ThumbnailPlace {
  place: string;
  nameOf: (handle: number) => string | undefined;
}

const nowhere: ThumbnailPlace = { place: "", nameOf: () => undefined };

/** Names by handle of the listing they were read from last. */
export interface NameBook {
  entries: readonly FileEntry[];
  names: Map<number, string>;
}

/**
 * The names by handle of `entries`, from what `book` read before: only the entries added
 * since, while the listing grew by appends; all of them for any other listing.
 */
export function namesOf(book: NameBook, entries: readonly FileEntry[]): Map<number, string> {
  if (book.entries === entries) return book.names;
  const added = addedSince(entries, book.entries);
  if (added === null) book.names = new Map();
  for (const entry of added ?? entries) book.names.set(entry.handle, entry.name);
  book.entries = entries;
  return book.names;
}

/**
 * The active tab's folder by names and its Objects' names by handle, for `useThumbnails`.
 * The names are read when a thumbnail asks for one, not on each render of a listing that
 * streams in (a 100,000-Object folder renders dozens of times as it grows).
 */
export function useThumbnailPlace(tab: Tab | undefined, entries: readonly FileEntry[]): ThumbnailPlace {
  const place = tab ? JSON.stringify([tab.id, tab.storageId, tab.path.map((step) => step.name)]) : "";
  const book = useRef<NameBook>({ entries: [], names: new Map() });
  return useMemo(() => ({ place, nameOf: (handle: number) => namesOf(book.current, entries).get(handle) }), [place, entries]);
}

/**
 * Thumbnails of the file Objects the Grid view shows, fetched one at a time and
 * kept up to `thumbnailLimit`, oldest fetched evicted first. Nothing is asked
 * while `busy`; `clear` starts a new generation whose fetches ignore the old ones.
 *
 * A thumbnail that failed is not asked again for that Object while its folder stays
 * open in the tab, also across a reconnect that reopens it with new handles: its read
 * may be what ended the session, and asking again would end the next one too. Once
 * thumbnails that were `off` are on again (the user's Connect, a replug), every missing
 * picture is asked again, the failed ones included: the user has chosen to try.
 *
 * After each answer the next fetch waits for `pace` (the next frame): the view replaces what
 * it asks for each time the tiles in sight change, so during a fast scroll the tiles that
 * already left sight are not fetched, and the page answers at most one fetch a frame.
 */
export function useThumbnails(
  storageId: number | null,
  busy: boolean,
  where: ThumbnailPlace = nowhere,
  /** Told every failure's text: the device flow decides whether it ended the session. */
  onFailure?: (text: string) => void,
  off = false,
  pace: FrameScheduler = nextFrame,
) {
  const [thumbnails, setThumbnails] = useState<Record<number, string>>({});
  const state = useRef({
    requested: [] as number[],
    failed: new Set<number>(),
    order: [] as number[],
    cached: new Set<number>(),
    running: false,
    generation: 0,
    storageId,
    busy,
    where,
    // Names of the Objects whose thumbnail failed in the folder `failedPlace`.
    failedPlace: where.place,
    failedNames: new Set<string>(),
  });
  state.current.storageId = off ? null : storageId;
  state.current.busy = busy;
  state.current.where = where;
  const failureRef = useRef(onFailure);
  failureRef.current = onFailure;
  const paceRef = useRef(pace);
  paceRef.current = pace;

  const run = useCallback(async () => {
    const s = state.current;
    if (s.running) return;
    s.running = true;
    try {
      for (let answered = false; ; answered = true) {
        // The first fetch goes at once: a slow scroll sees its thumbnails as soon as without the wait.
        if (answered) await new Promise<void>((resolve) => paceRef.current(resolve));
        if (s.busy || s.storageId === null) return;
        const failed = {
          has: (candidate: number) => {
            if (s.failed.has(candidate)) return true;
            // What the view asked before the listing was read again counts only where the new listing holds it.
            if (s.where.place !== "" && s.where.nameOf(candidate) === undefined) return true;
            const name = s.where.place === s.failedPlace ? s.where.nameOf(candidate) : undefined;
            return name !== undefined && s.failedNames.has(name);
          },
        };
        const handle = nextThumbnailHandle(s.requested, s.cached, failed);
        if (handle === undefined) return;
        const generation = s.generation;
        const place = s.where.place;
        const name = s.where.nameOf(handle);
        let image: string | null = null;
        let dropped = false;
        try {
          image = await invokeCommand("thumbnail", { storageId: s.storageId, objectHandle: handle });
        } catch (reason) {
          image = null;
          const text = errorText(reason);
          failureRef.current?.(text);
          dropped = isNativeText("connectionDropped", text);
          // Kept even when the answer comes after its listing ended: a failure that ends
          // the session arrives so, and the reopened folder must not ask for it again. A
          // request that found no session says nothing about the Object.
          if (name !== undefined && !isNativeText("noSession", errorText(reason))) {
            if (s.failedPlace !== place) {
              s.failedPlace = place;
              s.failedNames = new Set();
            }
            s.failedNames.add(name);
          }
        }
        // An answer of an earlier listing is dropped; the loop carries on with what the new one asked for.
        if (s.generation !== generation) continue;
        if (image === null) {
          s.failed.add(handle);
          // The connection dropped: the session is likely gone, and the next read waits for the next request.
          if (dropped) return;
          continue;
        }
        if (!s.cached.has(handle)) {
          s.order.push(handle);
          s.cached.add(handle);
        }
        const evicted: number[] = [];
        while (s.order.length > thumbnailLimit) {
          const oldest = s.order.shift()!;
          s.cached.delete(oldest);
          evicted.push(oldest);
        }
        const url = image;
        setThumbnails((previous) => {
          const next = { ...previous, [handle]: url };
          for (const gone of evicted) delete next[gone];
          return next;
        });
      }
    } finally {
      s.running = false;
    }
  }, []);

  const request = useCallback(
    (handles: number[]) => {
      state.current.requested = [...handles];
      void run();
    },
    [run],
  );

  const clear = useCallback(() => {
    const s = state.current;
    s.generation += 1;
    // The view asks again only when the files in its sight change; a listing read again with the
    // same handles leaves them the same, so they stay asked for (where the new listing holds them).
    if (s.where.place === "") s.requested = [];
    s.failed = new Set();
    s.order = [];
    s.cached = new Set();
    // Another folder (or tab) starts afresh; the same one, read again, keeps what failed.
    if (s.where.place !== s.failedPlace) {
      s.failedPlace = s.where.place;
      s.failedNames = new Set();
    }
    setThumbnails({});
  }, []);

  const wasOff = useRef(off);
  if (wasOff.current !== off) {
    wasOff.current = off;
    if (!off) {
      state.current.failed = new Set();
      state.current.failedNames = new Set();
    }
  }

  // Each fall of busy, and a storage given again (a new session, thumbnails back on), starts the loop.
  useEffect(() => {
    if (!busy) void run();
  }, [busy, storageId, off, run]);

  return { thumbnails, request, clear };
}
