import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { installDevice, logLines, type FakeDevice, type FakeObject } from "./fake-device";
import { openFolderFromMain } from "./open-folder";
import { pressWhenEnabled } from "./press";

const dcim: FakeObject = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const music: FakeObject = { name: "Music", handle: 20, parent: 0, is_folder: true };
const files = (names: string[], parent = 10, from = 100): FakeObject[] =>
  names.map((name, i) => ({ name, handle: from + i, parent, size: 10 }));

const openDcim = (device: FakeDevice) => openFolderFromMain(device, "DCIM", 10);

const row = (handle: number) => document.querySelector(`[role=row][data-handle="${handle}"]`) as HTMLElement;

describe("rename", () => {
  it("sends the trimmed name, closes the form and refreshes; spaces only send nothing; a refusal keeps the form", async () => {
    const device = installDevice([dcim, ...files(["a.jpg"])]);
    device.fake.handle("rename_object", (args) => {
      if (args.newName === "taken.jpg") throw "taken.jpg already exists in this folder.";
      return args.newName;
    });
    const user = await openDcim(device);
    await user.click(await screen.findByRole("button", { name: "Rename a.jpg" }));
    const input = screen.getByRole("textbox", { name: "New name" });
    expect(input).toHaveFocus();
    await user.clear(input);
    await user.type(input, "   {Enter}");
    expect(device.fake.argsOf("rename_object")).toHaveLength(0);
    await user.clear(input);
    await user.type(input, "taken.jpg{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Rename failed: taken.jpg already exists in this folder.");
    expect(screen.getByRole("textbox", { name: "New name" })).toHaveValue("taken.jpg");
    await user.clear(input);
    await user.type(input, "  b.jpg {Enter}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "New name" })).toBeNull());
    expect(device.fake.argsOf("rename_object").at(-1)).toEqual({ storageId: 65537, objectHandle: 100, newName: "b.jpg" });
    expect(logLines(device.fake)).toContain("info renamed on the Device");
    expect(device.fake.argsOf("walk_streaming").length).toBeGreaterThanOrEqual(3);
  });
});

describe("new folder", () => {
  it("re-lists a parent whose handle went stale and creates the folder there", async () => {
    const device = installDevice([dcim]);
    device.fake.handle("create_folder", (args) => {
      if (args.parentHandle === 10) throw "MTP error: stale object handle (device re-keyed it; re-list and retry)";
      return 99;
    });
    const user = await openDcim(device);
    device.objects = [{ ...dcim, handle: 30 }];
    await user.click(screen.getByRole("button", { name: "New folder" }));
    const input = screen.getByRole("textbox", { name: "New folder name" });
    expect(input).toHaveAttribute("placeholder", "New folder in DCIM");
    await user.type(input, "Trips{Enter}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "New folder name" })).toBeNull());
    expect(device.fake.argsOf("create_folder").map((args) => args.parentHandle)).toEqual([10, 30]);
    expect(logLines(device.fake)).toContain("warn parent handle went stale; re-listing the folder and retrying");
  });

  it("says so when the parent folder is gone", async () => {
    const device = installDevice([dcim]);
    device.fake.fail("create_folder", "MTP error: stale object handle (device re-keyed it; re-list and retry)");
    const user = await openDcim(device);
    device.objects = [];
    await user.click(screen.getByRole("button", { name: "New folder" }));
    await user.type(screen.getByRole("textbox", { name: "New folder name" }), "Trips{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(
      /^Create folder failed: Error: DCIM no longer exists on the Device$/,
    );
    expect(screen.getByRole("textbox", { name: "New folder name" })).toHaveValue("Trips");
    expect(logLines(device.fake)).toContain("error create folder failed");
  });
});

describe("delete", () => {
  it.each([
    [["a.jpg"], [], "Delete 1 file from DCIM on the Device? This can't be undone."],
    [
      ["a", "b", "c"],
      ["x", "y"],
      "Delete 3 files and 2 folders from DCIM on the Device? Deleting a folder removes everything inside it. This can't be undone.",
    ],
  ])("asks before deleting %j and %j", async (fileNames, folderNames, question) => {
    const folders = folderNames.map((name, i) => ({ name, handle: 200 + i, parent: 10, is_folder: true }));
    const device = installDevice([dcim, ...files(fileNames), ...folders]);
    const user = await openDcim(device);
    await screen.findByText(fileNames[0]);
    await user.click(screen.getByRole("checkbox", { name: /select all/i }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(device.fake.calls.some((call) => call.kind === "dialog")).toBe(true));
    const ask = device.fake.calls.find((call) => call.kind === "dialog");
    expect(ask).toMatchObject({ type: "ask", options: { title: "Delete from Device", message: question } });
    expect(device.fake.argsOf("delete_object")).toHaveLength(0);
  });

  it("a run that fails on the third of five reports it and keeps the three not deleted selected", async () => {
    const device = installDevice([dcim, ...files(["a", "b", "c", "d", "e"])]);
    device.fake.handle("delete_object", (args) => {
      if (args.objectHandle === 102) throw "MTP error: access denied";
      device.objects = device.objects.filter((object) => object.handle !== args.objectHandle);
      return null;
    });
    const user = await openDcim(device);
    await screen.findByText("a");
    device.fake.answerDialog("ask", true);
    await user.click(screen.getByRole("checkbox", { name: /select all/i }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Deleted 2 of 5, then stopped: MTP error: access denied. The rest are still selected.",
    );
    expect(await screen.findByText("3 files selected")).toBeInTheDocument();
    expect(screen.queryByText("a")).toBeNull();
    expect(logLines(device.fake)).toContain("error delete failed after 2");
    expect(device.fake.pageLines().find((l) => l.message === "delete failed after 2")!.fields).toEqual({
      detail: "MTP error: access denied",
    });
  });

  it("one Object: No deletes nothing; a failure shows its text", async () => {
    const device = installDevice([dcim, ...files(["a.jpg"])]);
    device.fake.fail("delete_object", "MTP error: access denied");
    const user = await openDcim(device);
    await user.click(await screen.findByRole("button", { name: "Delete a.jpg" }));
    await waitFor(() => expect(device.fake.calls.filter((call) => call.kind === "dialog")).toHaveLength(1));
    expect(device.fake.calls.find((call) => call.kind === "dialog")).toMatchObject({
      options: { title: "Delete Object", message: "Delete a.jpg from DCIM on the Device? This can't be undone." },
    });
    expect(device.fake.argsOf("delete_object")).toHaveLength(0);
    device.fake.answerDialog("ask", true);
    await user.click(screen.getByRole("button", { name: "Delete a.jpg" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Delete failed: MTP error: access denied");
  });
});

describe("move on the Device", () => {
  it("marks from the context menu, moves into a folder of another tab, and lists the tabs of both folders again", async () => {
    const device = installDevice([dcim, music, ...files(["a.jpg"])]);
    device.fake.reply("move_objects", 1);
    const user = await openDcim(device);
    await screen.findByText("a.jpg");
    fireEvent.contextMenu(row(100), { clientX: 50, clientY: 60 });
    await user.click(await screen.findByRole("menuitem", { name: "Move on Device…" }));
    expect(await screen.findByText("1 Object from DCIM ready to move")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Move here" })).toBeDisabled();
    // A second tab at the root, where DCIM itself is no target.
    await user.click(screen.getByRole("button", { name: "Open a new tab" }));
    // The new tab lists DCIM first; Up takes the click once that walk has answered.
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Up one folder" }));
    await screen.findByText("Music");
    fireEvent.contextMenu(row(10), { clientX: 10, clientY: 10 });
    expect(screen.queryByRole("menuitem", { name: /Move 1 Object here/ })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.contextMenu(row(20), { clientX: 10, clientY: 10 });
    const walksBefore = device.fake.argsOf("walk_streaming").length;
    await user.click(await screen.findByRole("menuitem", { name: "Move 1 Object here" }));
    await waitFor(() => expect(device.fake.argsOf("walk_streaming").length).toBe(walksBefore + 2));
    expect(device.fake.argsOf("move_objects")).toEqual([
      { storageId: 65537, objectHandles: [100], destStorageId: 65537, destParentHandle: 20 },
    ]);
    expect(device.fake.argsOf("walk_streaming").slice(-2).map((args) => args.parentHandle)).toEqual([null, 10]);
    expect(screen.queryByText(/ready to move/)).toBeNull();
    expect(logLines(device.fake)).toContain("info moved 1 Object(s) on the Device");
  });

  it("a failed move keeps the mark and says why", async () => {
    const device = installDevice([dcim, { name: "Sub", handle: 30, parent: 10, is_folder: true }, ...files(["a.jpg"])]);
    device.fake.fail("move_objects", "This Device does not support moving Objects between its own folders.");
    const user = await openDcim(device);
    await user.click(await screen.findByRole("checkbox", { name: "Select a.jpg" }));
    await user.click(screen.getByRole("button", { name: "Move on Device…" }));
    await user.dblClick(screen.getByText("Sub"));
    await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: 30 }));
    await user.click(await screen.findByRole("button", { name: "Move here" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Move failed: This Device does not support moving Objects between its own folders.",
    );
    expect(screen.getByText("1 Object from DCIM ready to move")).toBeInTheDocument();
  });
});

it("measuring a folder shows pending until its size arrives, and a failure names the folder", async () => {
  const device = installDevice([dcim, { name: "Sub", handle: 30, parent: 10, is_folder: true }]);
  let answer: (value: unknown) => void = () => {};
  device.fake.handle("folder_size", () => new Promise((resolve) => (answer = resolve)));
  const user = await openDcim(device);
  await screen.findByText("Sub");
  await user.click(screen.getByRole("button", { name: "measure" }));
  expect(await screen.findByText("measuring…")).toBeInTheDocument();
  await act(async () => answer([2048, 3]));
  expect(await screen.findByText("2.0 KB")).toBeInTheDocument();
  expect(logLines(device.fake)).toContain("info measured 3 files");
  device.fake.fail("folder_size", "MTP error: device busy");
  await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Up one folder" }));
  await user.dblClick(await screen.findByText("DCIM"));
  await user.click(await screen.findByRole("button", { name: "measure" }));
  expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't measure Sub: MTP error: device busy");
  expect(screen.getByRole("button", { name: "measure" })).toBeInTheDocument();
});
