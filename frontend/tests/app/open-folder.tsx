// The whole window started on a phone and one of its root folders opened, as the App tests begin.
import { render, screen, waitFor } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { App } from "../../src/App";
import type { FakeDevice } from "./fake-device";
import { connectFromMain } from "./press";

/** Renders the App, connects, and opens the root folder `name` (handle `handle`) once its listing was asked for. */
export async function openFolderFromMain(device: FakeDevice, name: string, handle: number): Promise<UserEvent> {
  render(<App />);
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await user.dblClick(await screen.findByText(name));
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: handle }));
  return user;
}
