// Whether a row's or tile's actions show: while the pointer is over it or the
// focus is inside it, as its hover and focus-within styles say. The actions'
// icons are made only then: a view draws many rows and shows one row's
// actions, and the icons of every row were most of what showing a folder's
// first rows cost.
import { useMemo, useState } from "react";
import type { FocusEvent as ReactFocusEvent } from "react";

export interface ActionsShownHandlers {
  onPointerEnter: () => void;
  onPointerLeave: () => void;
  onFocus: () => void;
  onBlur: (event: ReactFocusEvent<HTMLElement>) => void;
}

export function useActionsShown(): { shown: boolean; handlers: ActionsShownHandlers } {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const handlers = useMemo<ActionsShownHandlers>(
    () => ({
      onPointerEnter: () => setHovered(true),
      onPointerLeave: () => setHovered(false),
      onFocus: () => setFocused(true),
      // Focus moving between two controls of the same row stays inside it.
      onBlur: (event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(false);
      },
    }),
    [],
  );
  return { shown: hovered || focused, handlers };
}
