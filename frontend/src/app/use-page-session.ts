import { useCallback, useRef, useState } from "react";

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
  moveOn: () => void;
}

export function usePageSession(): PageSession {
  const live = useRef(0);
  const [session, setSession] = useState(0);
  const current = useCallback(() => live.current, []);
  const moveOn = useCallback(() => {
    live.current += 1;
    setSession(live.current);
  }, []);
  return { session, current, moveOn };
}
