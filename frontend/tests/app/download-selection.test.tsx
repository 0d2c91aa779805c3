// A download's end lets go of the Objects it downloaded, in the tab it came from, and of
// nothing else: a tab opened while a folder of 400 files came down keeps the selection made
// there, and what was added to the run's own selection meanwhile stays selected.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "../../src/App";
import { installDevice } from "./fake-device";
import { connectFromMain, pressWhenEnabled } from "./press";

const fileCount = 400;

async function startFolderDownload() {
  const device = installDevice([
    { name: "Big", handle: 10, parent: 0, is_folder: true },
    { name: "a.txt", handle: 11, parent: 0, size: 1 },
    { name: "b.txt", handle: 12, parent: 0, size: 1 },
  ]);
  let finish: () => void = () => {};
  device.fake.handle(
    "download_folder",
    (args) =>
      new Promise((resolve) => {
        finish = () => {
          const first = Number((args.args as { transfer_id: number }).transfer_id);
          for (let k = 0; k < fileCount; k += 1) {
            device.fake.emit("transfer:file", { transfer_id: first + k, name: `f${k}.jpg`, bytes: 1, local_path: `/home/u/Out/Big/f${k}.jpg` });
          }
          resolve({ files: fileCount, skipped: 0, next_transfer_id: first + fileCount, root_path: "/home/u/Out/Big" });
        };
      }),
  );
  render(<App />);
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await user.click(await screen.findByRole("checkbox", { name: "Select Big" }));
  expect(await screen.findByText("1 folder selected")).toBeInTheDocument();
  device.fake.answerDialog("open", "/home/u/Out");
  await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Download" }));
  await waitFor(() => expect(device.fake.argsOf("download_folder")).toHaveLength(1));
  return { device, user, finish: () => finish() };
}

async function endRun(finish: () => void) {
  await act(async () => finish());
  await waitFor(() => expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull());
  expect(await screen.findByText(`${fileCount} files · 400.0 B`, { exact: false })).toBeInTheDocument();
}

it("a tab opened while a folder downloads keeps the selection made there when the run ends", async () => {
  const { user, finish } = await startFolderDownload();
  await user.click(screen.getByRole("button", { name: "Open a new tab" }));
  await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(2));
  await user.click(await screen.findByRole("checkbox", { name: "Select a.txt" }));
  expect(await screen.findByText("1 file selected")).toBeInTheDocument();
  await endRun(finish);
  expect(screen.getByText("1 file selected")).toBeInTheDocument();
});

it("in the run's own tab only the Objects it downloaded are let go", async () => {
  const { user, finish } = await startFolderDownload();
  await user.click(screen.getByRole("checkbox", { name: "Select b.txt" }));
  expect(await screen.findByText("1 file and 1 folder selected")).toBeInTheDocument();
  await endRun(finish);
  expect(screen.getByText("1 file selected")).toBeInTheDocument();
});
