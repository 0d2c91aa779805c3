// The page focus the App asks the folder view to take, where a screen stands in
// for the view (a tab that cannot show its folder, the main area without a tab):
// it goes to the screen's action, or to the screen itself while it has no
// action or the action is disabled.
import { useRef } from "react";
import { useFocusRequest, type FocusRequest } from "../views/use-focus-request";

/** A request the App gives the view where a screen stands in for it. */
export interface ScreenFocus {
  focusRequest?: FocusRequest | null;
  onFocusTaken?: (id: number) => void;
}

export function useScreenFocus({ focusRequest, onFocusTaken }: ScreenFocus) {
  const action = useRef<HTMLButtonElement>(null);
  const screen = useRef<HTMLDivElement>(null);
  useFocusRequest(focusRequest, {
    focusView: () => {
      const button = action.current;
      if (button && !button.disabled) button.focus();
      else screen.current?.focus();
    },
    focusEntry: () => false,
    onTaken: onFocusTaken,
  });
  return { action, screen };
}
