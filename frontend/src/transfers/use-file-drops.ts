// useFileDrops(onDrop): follows local files dragged over the window and returns
// whether a drag is over it now (the App's `dropActive`, for the drop overlay).
// A drop hands its paths to the latest `onDrop` (the hook calls the one of the
// latest render). Subscribed once on mount, undone on unmount, also when the
// subscription completes only after the unmount.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { onFileDrop } from "../bridge";

export function useFileDrops(onDrop: (paths: string[]) => void): boolean {
  const [dropActive, setDropActive] = useState(false);
  const handler = useRef(onDrop);
  useLayoutEffect(() => {
    handler.current = onDrop;
  });
  useEffect(() => {
    let alive = true;
    let undo: (() => void) | undefined;
    void onFileDrop((event) => {
      if (event.type === "enter" || event.type === "over") {
        setDropActive(true);
        return;
      }
      setDropActive(false);
      if (event.type === "drop") handler.current(event.paths);
    }).then((stop) => {
      if (alive) undo = stop;
      else stop();
    });
    return () => {
      alive = false;
      undo?.();
    };
  }, []);
  return dropActive;
}
