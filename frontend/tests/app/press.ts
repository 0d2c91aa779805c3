// Clicks on the window's controls once they can take them. A connect or a folder's
// listing disables the navigation and Device buttons until its command has answered,
// which on a loaded machine can be well after the listing's entries have shown, and
// user-event drops a click on a disabled button without a word.
import { expect } from "vitest";
import { waitFor } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";

/** Waits until the control `find` returns is enabled, then clicks it. */
export async function pressWhenEnabled(user: UserEvent, find: () => HTMLElement): Promise<void> {
  await waitFor(() => expect(find()).toBeEnabled());
  await user.click(find());
}
