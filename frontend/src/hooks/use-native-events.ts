import { useEffect, useRef } from "react";
import { errorText, listenEvent, type EventHandler, type EventName } from "../bridge";
import { uiLog } from "../log/uiLog";

export type NativeEventHandlers = { [E in EventName]?: EventHandler<E> };

/**
 * Subscribes to the named native events once, one after the other in the order
 * given, each subscription complete before the next is asked for. A failed
 * subscription stops the rest and is logged. Handlers are read from the latest
 * render, so they always see current state. `onStart` runs first, not waited for.
 */
export function useNativeEvents(order: readonly EventName[], handlers: NativeEventHandlers, onStart?: () => void): void {
  const latest = useRef({ handlers, onStart });
  latest.current = { handlers, onStart };
  const names = useRef(order);

  useEffect(() => {
    let alive = true;
    const undos: (() => void)[] = [];
    latest.current.onStart?.();
    (async () => {
      for (const name of names.current) {
        try {
          const undo = await listenEvent(name, (payload) =>
            (latest.current.handlers[name] as ((payload: unknown) => void) | undefined)?.(payload),
          );
          if (!alive) {
            undo();
            return;
          }
          undos.push(undo);
        } catch (reason) {
          uiLog.error(`failed to subscribe to Device events: ${errorText(reason)}`);
          return;
        }
      }
    })();
    return () => {
      alive = false;
      undos.forEach((undo) => undo());
    };
  }, []);
}
