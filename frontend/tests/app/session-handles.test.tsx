// Object handles hold for one Device session only: after the session ends nothing the
// page keeps (move mark, rename target, selection, the Transfers table's Device
// locations) acts on an old handle, and a stale tab stays stale until it is reopened.
import { act, screen, waitFor } from "@testing-library/react";
import { installDevice, type FakeDevice } from "./fake-device";
import { openFolderFromMain } from "./open-folder";

const dcim = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const photo = { name: "a.jpg", handle: 12, parent: 10, size: 2048 };
const other = { name: "b.jpg", handle: 13, parent: 10, size: 10 };

async function openDcim(device: FakeDevice) {
  const user = await openFolderFromMain(device, "DCIM", 10);
  await screen.findByText("a.jpg");
  return user;
}

/** The Device leaves and comes back with its Objects renumbered, as some devices do in every session. */
async function reconnectRenumbered(device: FakeDevice) {
  act(() => device.fake.emit("device:disconnected"));
  await screen.findByText("This tab needs reopening");
  device.objects = [
    { ...dcim, handle: 40 },
    { ...photo, handle: 41, parent: 40 },
    { ...other, handle: 42, parent: 40 },
  ];
  // The automatic connect after the arrival reopens the tab.
  act(() => device.fake.emit("device:connected", null));
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: 40 }));
  await waitFor(() => expect(document.querySelector('[role=row][data-handle="41"]')).not.toBeNull());
}

it("a new session forgets the move mark, the rename target and the selection of the old one", async () => {
  const device = installDevice([dcim, photo, other]);
  const user = await openDcim(device);
  await user.click(screen.getByRole("checkbox", { name: "Select a.jpg" }));
  await user.click(screen.getByRole("button", { name: "Move on Device…" }));
  expect(await screen.findByText("1 Object from DCIM ready to move")).toBeInTheDocument();
  await user.click(screen.getByRole("checkbox", { name: "Select b.jpg" }));
  await user.click(screen.getByRole("button", { name: "Rename b.jpg" }));
  expect(screen.getByRole("textbox", { name: "New name" })).toBeInTheDocument();

  await reconnectRenumbered(device);
  expect(screen.queryByText(/ready to move/)).toBeNull();
  expect(screen.queryByRole("textbox", { name: "New name" })).toBeNull();
  expect(screen.getByRole("checkbox", { name: "Select b.jpg" })).not.toBeChecked();
  expect(device.fake.argsOf("move_objects")).toEqual([]);
  expect(device.fake.argsOf("rename_object")).toEqual([]);
});

it("a refresh that comes while a tab needs reopening keeps it stale", async () => {
  const device = installDevice([dcim, photo]);
  const user = await openDcim(device);
  let finish!: (reason: unknown) => void;
  device.fake.handle("download", () => new Promise((_, reject) => (finish = reject)));
  device.fake.answerDialog("save", "/home/u/a.jpg");
  device.fake.answerDialog("ask", true);
  await user.click(screen.getByRole("button", { name: "Move a.jpg to the computer" }));
  await waitFor(() => expect(device.fake.argsOf("download")).toHaveLength(1));
  const walks = device.fake.argsOf("walk_streaming").length;

  act(() => device.fake.emit("device:disconnected"));
  await screen.findByText("This tab needs reopening");
  // The move fails with the session gone; its refresh must not list the stale tab with old handles.
  await act(async () => finish("No device connected"));
  await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Move failed: No device connected"));
  expect(screen.getByText("This tab needs reopening")).toBeInTheDocument();
  expect(screen.queryByText("Couldn't read this folder")).toBeNull();
  expect(device.fake.argsOf("walk_streaming")).toHaveLength(walks);
});

it("a Transfers row of an earlier session opens its Device folder by names, at the new handles", async () => {
  const device = installDevice([dcim, photo]);
  device.fake.handle("download", (args) => ({ bytes: 2048, local_path: (args.args as { local_path: string }).local_path }));
  device.fake.answerDialog("save", "/home/u/a.jpg");
  const user = await openDcim(device);
  await user.click(screen.getByRole("button", { name: "Download a.jpg" }));
  await waitFor(() => expect(device.fake.argsOf("download")).toHaveLength(1));

  await reconnectRenumbered(device);
  const walksOf = (handle: number) => device.fake.argsOf("walk_streaming").filter((args) => args.parentHandle === handle).length;
  const oldWalks = walksOf(10);
  const newWalks = walksOf(40);
  await user.click(screen.getByRole("button", { name: /Completed/ }));
  await user.click(await screen.findByTitle(/Open this folder on the Device in a new tab$/));
  await waitFor(() => expect(walksOf(40)).toBe(newWalks + 1));
  expect(walksOf(10)).toBe(oldWalks);
  expect(await screen.findAllByRole("tab", { name: /DCIM/ })).toHaveLength(2);
});
