import { useCallback, useRef, useState } from "react";

import type { SessionEnd } from "../lib/session-question";

/**
 * Which Device session the page works in, as a number raised each time the page leaves
 * one or enters one (a connect starts or succeeds, an eject starts, a drop, a reset).
 * What the user opened in one session (an Object menu, a question about an Object)
 * compares it where it acts, and acts on nothing once it changed.
 */
export interface PageSession {
  /** As of the last render: what is on screen belongs to it. */
  session: number;
  /** As of now, ahead of the render an event has only asked for. */
  current: () => number;
  moveOn: (how?: SessionEnd) => void;
  /** How the page left session `at`; null while it still works in it. */
  leftBy: (at: number) => SessionEnd | null;
}

export function usePageSession(): PageSession {
  const live = useRef(0);
  // The sessions the user ejected: a few numbers over a day of replugs.
  const ejected = useRef(new Set<number>());
  const [session, setSession] = useState(0);
  const current = useCallback(() => live.current, []);
  const moveOn = useCallback((how: SessionEnd = "disconnected") => {
    if (how === "ejected") ejected.current.add(live.current);
    live.current += 1;
    setSession(live.current);
  }, []);
  const leftBy = useCallback(
    (at: number): SessionEnd | null => (at === live.current ? null : ejected.current.has(at) ? "ejected" : "disconnected"),
    [],
  );
  return { session, current, moveOn, leftBy };
}
