// A run that asked a question ends with the Device session it asked in: the user may answer
// while the phone is unplugged or after it came back, and whatever the answer nothing more of
// that run is sent, in that session or the next, where its folder handle means nothing or
// another folder. Played in the whole window, so the unplug, the replug and the automatic
// connect are the App's own.
import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { FakeBridge } from "../../src/bridge/fake";
import { installDevice, logLines, type FakeDevice } from "../app/fake-device";
import { openFolderFromMain } from "../app/open-folder";
import { deferred } from "./host";

const q8 = { name: "Q8", handle: 10, parent: 0, is_folder: true };
const exist = { name: "exist.txt", handle: 11, parent: 10, size: 4 };
const trip = { name: "Trip", handle: 12, parent: 10, is_folder: true };

type When = "after a replug" | "while unplugged";

async function openQ8(device: FakeDevice) {
  await openFolderFromMain(device, "Q8", 10);
  await screen.findByText("exist.txt");
}

/** The phone leaves; with "after a replug" it comes back, numbering its Objects anew, and the tab reopens. */
async function unplug(device: FakeDevice, when: When) {
  act(() => device.fake.emit("device:disconnected"));
  await screen.findByText("This tab needs reopening");
  if (when === "while unplugged") return;
  device.objects = device.objects.map((object) => ({ ...object, handle: object.handle + 30, parent: object.parent && object.parent + 30 }));
  act(() => device.fake.emit("device:connected", null));
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: 40 }));
  await waitFor(() => expect(document.querySelector('[role=row][data-handle="41"]')).not.toBeNull());
}

/** What the page sent to the Device: the uploads' files and the folder uploads' collisions. */
function sent(fake: FakeBridge) {
  return [
    ...fake.argsOf("upload").map((call) => `${call.args.local_path} ${call.args.overwrite ? "overwrite" : "new"}`),
    ...fake.argsOf("upload_folder").map((call) => `${call.args.local_dir} ${call.args.collision}`),
  ];
}

function reasons() {
  return [...document.querySelectorAll("[data-slot=transfer-reason]")].map((node) => node.textContent).sort();
}

function takenDevice() {
  const device = installDevice([q8, exist, trip]);
  device.fake.handle("local_dirs", (args) => (args.paths as string[]).map((path) => /\/(Trip|Later)$/.test(path)));
  device.fake.handle("upload", (args) => {
    const { local_path: path, overwrite, transfer_id: id } = args.args as { local_path: string; overwrite: boolean; transfer_id: number };
    if (path.endsWith("/exist.txt") && !overwrite) throw "exist.txt already exists in this folder";
    // Its progress, which the fake may hand over late, doubled or out of order.
    device.fake.emit("transfer:progress", { transfer_id: id, filename: path, bytes_transferred: 4, total_bytes: 4, speed_bps: 0 });
    return 4;
  });
  device.fake.handle("upload_folder", (args) => {
    if ((args.args as { collision: string }).collision === "Refuse") throw "Trip already exists in this folder";
    return { files: 0, skipped: 0, next_transfer_id: Number((args.args as { transfer_id: number }).transfer_id), root_path: "" };
  });
  return device;
}

describe("a run whose question is answered after its Device session ended", () => {
  it.each<[When, boolean]>([
    ["after a replug", true],
    ["after a replug", false],
    ["while unplugged", true],
    ["while unplugged", false],
  ])("Replace, answered %s (Yes: %s), sends nothing more and says the Device was disconnected", async (when, answer) => {
    const device = takenDevice();
    await openQ8(device);
    device.fake.holdDialog("ask");
    act(() => device.fake.drop(["/home/u/exist.txt", "/home/u/n1.txt", "/home/u/n2.txt"]));
    await waitFor(() => expect(device.fake.calls.some((call) => call.kind === "dialog" && call.type === "ask")).toBe(true));
    await unplug(device, when);
    expect(screen.getByRole("button", { name: "Stop transfer" })).toBeInTheDocument();

    await act(async () => device.fake.releaseDialog("ask", answer));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull());
    await act(() => device.fake.settled());
    expect(sent(device.fake)).toEqual(["/home/u/exist.txt new"]);
    expect(reasons()).toEqual([
      "The Device was disconnected before exist.txt was sent.",
      "The Device was disconnected before n1.txt was sent.",
      "The Device was disconnected before n2.txt was sent.",
    ]);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Uploaded 0 of 3, then stopped: The Device was disconnected before exist.txt and 2 more were sent.",
    );
    const lines = logLines(device.fake);
    expect(lines).toContain("warn upload stopped after 0: the Device was disconnected, so 3 items were not sent");
    expect(lines.filter((line) => /kept the Object|uploaded$/.test(line))).toEqual([]);
    // The run is over: the page takes the next drop.
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull());
  });

  it.each<[When, number]>([
    ["after a replug", 0],
    ["after a replug", 1],
    ["after a replug", 2],
    ["while unplugged", 0],
    ["while unplugged", 2],
  ])("Merge / Keep Both / Cancel, answered %s (button %i), sends no folder again and leaves the next folder unsent", async (when, answer) => {
    const device = takenDevice();
    await openQ8(device);
    const asked = deferred<number>();
    device.fake.handle("ask_three", () => asked.promise);
    act(() => device.fake.drop(["/home/u/Trip", "/home/u/Later"]));
    await waitFor(() => expect(device.fake.argsOf("ask_three")).toHaveLength(1));
    await unplug(device, when);
    expect(screen.getByRole("button", { name: "Stop transfer" })).toBeInTheDocument();

    await act(async () => asked.resolve(answer));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull());
    await act(() => device.fake.settled());
    expect(sent(device.fake)).toEqual(["/home/u/Trip Refuse"]);
    expect(reasons()).toEqual([
      "The Device was disconnected before Later was sent.",
      "The Device was disconnected before Trip was sent.",
    ]);
    expect(screen.getByRole("alert")).toHaveTextContent("Upload failed: The Device was disconnected before Trip and 1 more were sent.");
    const lines = logLines(device.fake);
    expect(lines).toContain("warn upload stopped after 0: the Device was disconnected, so 2 items were not sent");
    expect(lines.filter((line) => /skipped a folder/.test(line))).toEqual([]);
  });

  it("ejected while the Replace question is open, the records say so and no banner blames the Device", async () => {
    const device = takenDevice();
    device.fake.reply("eject_device", null);
    await openQ8(device);
    device.fake.holdDialog("ask");
    act(() => device.fake.drop(["/home/u/exist.txt", "/home/u/n1.txt"]));
    await waitFor(() => expect(device.fake.calls.some((call) => call.kind === "dialog" && call.type === "ask")).toBe(true));
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("button", { name: "Eject" }));
    await act(async () => device.fake.releaseDialog("ask", true));
    await screen.findByText("Device ejected");
    await waitFor(() => expect(logLines(device.fake)).toContain("info upload stopped after 0: the Device was ejected, so 2 items were not sent"));
    expect(sent(device.fake)).toEqual(["/home/u/exist.txt new"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("answered in the session it was asked in, Yes replaces the Object and the rest follows", async () => {
    const device = takenDevice();
    await openQ8(device);
    device.fake.holdDialog("ask");
    act(() => device.fake.drop(["/home/u/exist.txt", "/home/u/n1.txt"]));
    await waitFor(() => expect(device.fake.calls.some((call) => call.kind === "dialog" && call.type === "ask")).toBe(true));
    await act(async () => device.fake.releaseDialog("ask", true));
    await waitFor(() => expect(sent(device.fake)).toEqual(["/home/u/exist.txt new", "/home/u/exist.txt overwrite", "/home/u/n1.txt new"]));
    expect(device.fake.argsOf("upload").map((call) => call.args.parent_handle)).toEqual([10, 10, 10]);
    expect(reasons()).toEqual([]);
  });
});
