// A run's records render what shows them (the transfer panel, the sidebar's counts, a
// Transfers tab), never the window around them: in a folder of 2,000 Objects, with all of
// them selected, each file of a selection download that the panel shows costs no render
// of the folder view (its status bar, its List), which grows with the listing.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { App } from "../../src/App";
import { installDevice } from "./fake-device";
import { connectFromMain, pressWhenEnabled } from "./press";

const statusBarRenders = vi.hoisted(() => ({ count: 0 }));

vi.mock("../../src/views/StatusBar", async (original) => {
  const real = await original<typeof import("../../src/views/StatusBar")>();
  return {
    ...real,
    StatusBar: (props: Parameters<typeof real.StatusBar>[0]) => {
      statusBarRenders.count += 1;
      return real.StatusBar(props);
    },
  };
});

const count = 2_000;
const name = (i: number) => `photo-${String(i).padStart(5, "0")}.jpg`;
const files = Array.from({ length: count }, (_, i) => ({ name: name(i), handle: 1_000 + i, parent: 0, size: 2048 }));

const panelRow = (file: string) =>
  [...document.querySelectorAll("[data-slot=transfer-list] li")].find((row) => row.textContent?.startsWith(file))?.textContent ?? "";

it("each file of a selection download in a folder of 2,000 Objects renders the panel, not the folder view", async () => {
  const { fake } = installDevice(files);
  const waiting: (() => void)[] = [];
  let stop: () => void = () => {};
  fake.handle(
    "download",
    (args) =>
      new Promise((resolve, reject) => {
        const local = (args.args as { local_path: string }).local_path;
        waiting.push(() => resolve({ bytes: 2048, local_path: local }));
        stop = () => reject("Transfer cancelled");
      }),
  );
  fake.handle("cancel_transfer", () => void stop());
  render(<App />);
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await waitFor(() => expect(document.querySelector('[data-state="totals"]')?.textContent).toMatch(/^2000 Objects/));
  await pressWhenEnabled(user, () => screen.getByRole("checkbox", { name: "Select all" }));
  fake.answerDialog("open", "/home/u/Out");
  await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Download" }));

  // Each file is let go once the last one shows done in the panel: one showing per file.
  const release = async (i: number) => {
    await waitFor(() => expect(waiting).toHaveLength(i + 1));
    act(() => waiting[i]());
    await waitFor(() => expect(panelRow(name(i))).toContain("Complete"));
  };
  await release(0);
  const before = statusBarRenders.count;
  for (let i = 1; i <= 10; i += 1) await release(i);
  expect(statusBarRenders.count - before).toBe(0);

  await user.click(screen.getByRole("button", { name: "Stop transfer" }));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull());
});
