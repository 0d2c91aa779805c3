// useTransferEvents(events): subscribes the transfer event handlers of
// useTransfers, one after another in the given order, once on mount, and undoes
// them on unmount (also those whose subscription completes after the unmount).
import { useEffect } from "react";
import { listenEvent } from "../bridge";
import { uiLog } from "../log/uiLog";
import type { TransferEvent } from "./use-transfers";

export function useTransferEvents(events: TransferEvent[]): void {
  useEffect(() => {
    let alive = true;
    const undos: (() => void)[] = [];
    void (async () => {
      for (const [name, handler] of events) {
        try {
          const undo = await listenEvent(name, handler as (payload: unknown) => void);
          if (!alive) {
            undo();
            return;
          }
          undos.push(undo);
        } catch (reason) {
          uiLog.error("failed to subscribe to Device events", { detail: String(reason) });
          return;
        }
      }
    })();
    return () => {
      alive = false;
      for (const undo of undos) undo();
    };
  }, [events]);
}
