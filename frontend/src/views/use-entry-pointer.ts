// The pointer handlers of one row or tile, the same in the three folder views:
// a click on the entry (not on a control inside it), a double-click on a
// folder, and the right-click that asks for the Object menu. What a click does
// is the view's (its actions are the same object for the life of the view).
// List rows and grid tiles take the whole of their element's props from here.
import { useMemo } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import type { DragOutHandlers } from "../hooks/use-drag-out-gesture";
import { isInteractiveTarget } from "../lib/selection";
import { moveIntoTooltip } from "./entryHelpers";
import type { FileEntry, Point } from "./types";
import { useActionsShown } from "./use-actions-shown";

export interface EntryPointerActions {
  /** A click on the entry itself; `lands` says it is a move target. */
  click: (entry: FileEntry, lands: boolean, event: ReactMouseEvent<HTMLElement>) => void;
  /** False when the view has no context menu, so the browser keeps its own. */
  contextMenu: (entry: FileEntry, at: Point) => boolean;
  /** A double-click opens a folder; left out where a single click opens it already. */
  openFolder?: (entry: FileEntry) => void;
}

export interface EntryPointerHandlers {
  onClick: (event: ReactMouseEvent<HTMLElement>) => void;
  onDoubleClick?: (event: ReactMouseEvent<HTMLElement>) => void;
  onContextMenu: (event: ReactMouseEvent<HTMLElement>) => void;
}

export function useEntryPointer(entry: FileEntry, lands: boolean, actions: EntryPointerActions): EntryPointerHandlers {
  return useMemo(() => {
    const open = actions.openFolder;
    return {
      onClick: (event) => {
        if (!isInteractiveTarget(event.target)) actions.click(entry, lands, event);
      },
      onDoubleClick: open
        ? (event) => {
            if (entry.is_folder && !isInteractiveTarget(event.target)) open(entry);
          }
        : undefined,
      onContextMenu: (event) => {
        if (actions.contextMenu(entry, { x: event.clientX, y: event.clientY })) event.preventDefault();
      },
    };
  }, [entry, lands, actions]);
}

export interface EntryElementProps {
  /** The element's id, which the view names as its active descendant while the entry holds its keyboard focus. */
  id: string;
  entry: FileEntry;
  selected: boolean;
  lands: boolean;
  landingCount: number;
  tabbable: boolean;
  dragHandlers?: DragOutHandlers;
  actions: EntryPointerActions;
}

/**
 * What a list row and a grid tile put on their own element (its id, handle, selected state,
 * tooltip and pointer handlers), whether their actions show (the pointer over it or the focus in it), and the
 * tab index of their controls: Tab stops only in the entry that holds the view's focus, so the
 * view is one stop instead of every row's controls.
 */
export function useEntryElement({ id, entry, selected, lands, landingCount, tabbable, dragHandlers, actions }: EntryElementProps) {
  const actionsShown = useActionsShown();
  const pointer = useEntryPointer(entry, lands, actions);
  return {
    element: {
      id,
      "aria-selected": selected,
      "data-handle": entry.handle,
      "data-selected": selected ? "" : undefined,
      title: lands ? moveIntoTooltip(landingCount, entry.name) : undefined,
      ...dragHandlers,
      ...actionsShown.handlers,
      ...pointer,
    },
    actionsShown: actionsShown.shown,
    tabIndex: tabbable ? 0 : -1,
  };
}
