// The App tells the log panel when a page run is under way, so that the panel's intake
// is flushed when the run ends.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { App } from "../../src/App";
import { deferred } from "../transfers/host";
import { installDevice } from "./fake-device";
import { connectFromMain } from "./press";

const seen = vi.hoisted(() => ({ busy: [] as boolean[] }));

vi.mock("../../src/log-panel/LogPanel", async (original) => {
  const real = await original<typeof import("../../src/log-panel/LogPanel")>();
  return {
    ...real,
    LogPanel: (props: Parameters<typeof real.LogPanel>[0]) => {
      if (seen.busy.at(-1) !== (props.busy ?? false)) seen.busy.push(props.busy ?? false);
      return real.LogPanel(props);
    },
  };
});

it("the log panel hears that a dropped upload runs, and that it ended", async () => {
  const { fake } = installDevice([{ name: "notes.txt", handle: 1_000, parent: 0, size: 5 }]);
  fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => false));
  const answer = deferred<number>();
  fake.handle("upload", () => answer.promise);
  render(<App />);
  await connectFromMain(userEvent.setup({ delay: null }));
  await waitFor(() => expect(screen.getByText("notes.txt")).toBeInTheDocument());
  expect(seen.busy).toEqual([false]);
  act(() => fake.drop(["/home/u/a.txt"]));
  await waitFor(() => expect(fake.argsOf("upload")).toHaveLength(1));
  expect(seen.busy).toEqual([false, true]);
  await act(async () => answer.resolve(5));
  await waitFor(() => expect(seen.busy).toEqual([false, true, false]));
});
