import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "../bridge";

export const thumbnailLimit = 300;

/** The first requested handle that is neither cached nor known to fail. */
export function nextThumbnailHandle(
  requested: readonly number[],
  cached: ReadonlySet<number>,
  failed: ReadonlySet<number>,
): number | undefined {
  return requested.find((handle) => !cached.has(handle) && !failed.has(handle));
}

/**
 * Thumbnails of the file Objects the Grid view shows, fetched one at a time and
 * kept up to `thumbnailLimit`, oldest fetched evicted first. Nothing is asked
 * while `busy`; `clear` starts a new generation whose fetches ignore the old ones.
 */
export function useThumbnails(storageId: number | null, busy: boolean) {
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
  });
  state.current.storageId = storageId;
  state.current.busy = busy;

  const run = useCallback(async () => {
    const s = state.current;
    if (s.running) return;
    s.running = true;
    try {
      for (;;) {
        if (s.busy || s.storageId === null) return;
        const handle = nextThumbnailHandle(s.requested, s.cached, s.failed);
        if (handle === undefined) return;
        const generation = s.generation;
        let image: string | null = null;
        try {
          image = await invokeCommand("thumbnail", { storageId: s.storageId, objectHandle: handle });
        } catch {
          image = null;
        }
        // An answer of an earlier listing is dropped; the loop carries on with what the new one asked for.
        if (s.generation !== generation) continue;
        if (image === null) {
          s.failed.add(handle);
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
    s.requested = [];
    s.failed = new Set();
    s.order = [];
    s.cached = new Set();
    setThumbnails({});
  }, []);

  useEffect(() => {
    if (!busy) void run();
  }, [busy, run]);

  return { thumbnails, request, clear };
}
