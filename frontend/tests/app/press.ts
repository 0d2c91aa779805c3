// Clicks on the window's controls once they can take them. A connect or a folder's
// listing disables the navigation and Device buttons until its command has answered,
// which on a loaded machine can be well after the listing's entries have shown, and
// user-event drops a click on a disabled button without a word.
import { expect } from "vitest";
import { screen, waitFor, within } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";

/** Waits until the control `find` returns is enabled, then clicks it. */
export async function pressWhenEnabled(user: UserEvent, find: () => HTMLElement): Promise<void> {
  await waitFor(() => expect(find()).toBeEnabled());
  await user.click(find());
}

/**
 * Presses Connect on the no-Device screen. The page also connects by itself a moment
 * after it sees the phone; on a loaded machine that may come first, and then the tab it
 * opens is what this waits for, as there is nothing left to press.
 */
export async function connectFromMain(user: UserEvent): Promise<void> {
  const button = () => within(screen.getByRole("main")).queryByRole("button", { name: "Connect" }) as HTMLButtonElement | null;
  await waitFor(() => expect(button()?.disabled === false || screen.queryAllByRole("tab").length > 0).toBe(true));
  const ready = button();
  if (ready && !ready.disabled) await user.click(ready);
}
