import { act } from "@testing-library/react";
import { file, flush, folder, folderTab, setup } from "./host";

type S = Awaited<ReturnType<typeof setup>>;
const selected = [file(1, "a.jpg"), file(2, "b.jpg"), folder(3, "Trip")];
const dragged = (s: S) => s.fake.argsOf("start_drag_out").map((call) => call.objects);
const run = (transfer_id: number, name: string, running: boolean, error: string | null = null, note: string | null = null) => ({
  transfer_id,
  name,
  running,
  error,
  note,
});

describe("starting a drag", () => {
  it("dragging one of three selected Objects carries the whole selection with consecutive ids", async () => {
    const s = await setup({ selectedEntries: selected, verifyChecksums: true });
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(selected[1]));
    await flush();
    expect(dragged(s)).toEqual([
      [
        { storage_id: 7, object_handle: 1, name: "a.jpg", is_folder: false, transfer_id: 1, verify_checksum: true },
        { storage_id: 7, object_handle: 2, name: "b.jpg", is_folder: false, transfer_id: 2, verify_checksum: true },
        { storage_id: 7, object_handle: 3, name: "Trip", is_folder: true, transfer_id: 3, verify_checksum: true },
      ],
    ]);
    const contexts = [1, 2, 3].map((id) => s.t.store.dragContexts.get(id));
    expect(contexts[0]).toEqual({ storageId: 7, devicePath: folderTab.path, from: "Device: Camera", verified: true });
    expect(contexts[1]).toBe(contexts[0]);
    expect(contexts[2]).toBe(contexts[0]);
    expect(s.logs().find((l) => l.message === "dragging 3 Object(s) out")!.fields).toEqual({ folder: "Camera" });
  });

  it("a pressed entry that is not selected goes alone", async () => {
    const s = await setup({ selectedEntries: selected });
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(file(9, "z.jpg")));
    await flush();
    expect(dragged(s)[0]).toEqual([expect.objectContaining({ object_handle: 9, transfer_id: 1 })]);
  });

  it("in the Columns view only the pressed entry goes, and its records name the column's folder", async () => {
    const s = await setup({ selectedEntries: selected });
    s.fake.reply("start_drag_out", null);
    const column = { path: [{ handle: 100, name: "DCIM" }], name: "DCIM" };
    act(() => s.t.dragOutEntries(selected[0], column));
    await flush();
    expect(dragged(s)[0]).toEqual([expect.objectContaining({ object_handle: 1, transfer_id: 1 })]);
    act(() => s.fake.emit("dragout:run", run(1, "a.jpg", true)));
    act(() => s.fake.emit("transfer:dragged-file", { transfer_id: 1, name: "a.jpg", bytes: 4, local_path: "/home/u/Desktop/a.jpg" }));
    expect(s.t.state.records[0]).toMatchObject({ from: "Device: DCIM", devicePath: column.path, to: "/home/u/Desktop" });
  });

  it("a drag that cannot start forgets its contexts and says why", async () => {
    const s = await setup({ selectedEntries: selected });
    s.fake.fail("start_drag_out", "The drag has no mouse event to attach to.");
    act(() => s.t.dragOutEntries(selected[0]));
    await flush();
    expect(s.lastError()).toBe("Could not start the drag: The drag has no mouse event to attach to.");
    expect(s.t.store.dragContexts.size).toBe(0);
  });

  it("without a folder tab nothing is dragged", async () => {
    const s = await setup({ activeTab: null });
    act(() => s.t.dragOutEntries(selected[0]));
    await flush();
    expect(s.fake.argsOf("start_drag_out")).toEqual([]);
  });
});

describe("dragged downloads", () => {
  it("a dragged folder of four files makes four done records and a run summary, and never makes the page busy", async () => {
    const s = await setup({ selectedEntries: [selected[2]], verifyChecksums: true });
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(selected[2]));
    await flush();
    s.setEnv({ verifyChecksums: false });
    s.clock.now += 2000;
    act(() => s.fake.emit("dragout:run", run(1, "Trip", true)));
    expect(s.t.state).toMatchObject({ runningCount: 1, verifying: true, busy: false });
    expect(s.t.running).toBe(true);
    act(() => {
      for (let i = 0; i < 4; i += 1) {
        const path = i < 2 ? `/home/u/Desktop/Trip/f${i}` : `/home/u/Desktop/Trip/In/f${i}`;
        s.fake.emit("transfer:dragged-file", { transfer_id: 1 + i, name: `f${i}`, bytes: 100, local_path: path });
      }
    });
    s.clock.now += 1000;
    act(() => s.fake.emit("dragout:run", run(1, "Trip", false)));
    expect(s.t.state.records.map((r) => [r.name, r.to, r.verified, r.direction])).toEqual([
      ["f0", "/home/u/Desktop/Trip", true, "download"],
      ["f1", "/home/u/Desktop/Trip", true, "download"],
      ["f2", "/home/u/Desktop/Trip/In", true, "download"],
      ["f3", "/home/u/Desktop/Trip/In", true, "download"],
    ]);
    expect(s.t.store.nextTransferId).toBe(5);
    expect(s.t.state.runningCount).toBe(0);
    expect(s.t.state.lastRun).toEqual({ files: 4, bytes: 400, seconds: 1, verified: true });
    expect(s.t.store.dragContexts.size).toBe(0);
    await flush();
    expect(s.logs().find((l) => l.message === "a dragged Download started")!.fields).toEqual({ file: "Trip" });
  });

  it("a failed dragged download shows the error; a file it wrote that is reported late still gets its record, once", async () => {
    const s = await setup({ selectedEntries: [selected[0]] });
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(selected[0]));
    act(() => s.fake.emit("dragout:run", run(1, "a.jpg", true)));
    act(() => s.fake.emit("dragout:run", run(1, "a.jpg", false, "Transfer cancelled")));
    act(() => s.fake.emit("transfer:dragged-file", { transfer_id: 1, name: "a.jpg", bytes: 4, local_path: "/d/a.jpg" }));
    act(() => s.fake.emit("transfer:dragged-file", { transfer_id: 1, name: "a.jpg", bytes: 4, local_path: "/d/a.jpg" }));
    expect(s.lastError()).toBe("Drag failed: Transfer cancelled");
    expect(s.t.state.records.map((r) => [r.name, r.to, r.from])).toEqual([["a.jpg", "/d", "Device: Camera"]]);
    await flush();
    expect(s.logs().find((l) => l.level === "error")).toEqual({
      level: "error",
      message: "a dragged Download failed: stopped",
      fields: { detail: "Transfer cancelled" },
    });
  });

  it("a folder that arrived without some Objects gives the notice", async () => {
    const s = await setup();
    const note = "arrived without 2 Object(s): the Device would not describe them";
    act(() => s.fake.emit("dragout:run", run(5, "Trip", true)));
    expect(s.notices()).toEqual([null]);
    act(() => s.fake.emit("dragout:run", run(5, "Trip", false, null, note)));
    expect(s.notices().at(-1)).toBe(`Trip ${note}.`);
    await flush();
    expect(s.logs().find((l) => l.message === `a dragged Download ${note}`)!.fields).toEqual({ file: "Trip" });
  });

  it("an end without error or note only lowers the count, never below 0", async () => {
    const s = await setup();
    act(() => s.fake.emit("dragout:run", run(5, "x", false)));
    expect(s.t.state.runningCount).toBe(0);
    expect(s.errors()).toEqual([]);
    expect(s.notices()).toEqual([]);
  });

  it("a dragged download beside an upload run counts in the same run and keeps the page's busy mark", async () => {
    const s = await setup();
    act(() => s.t.store.beginPageRun(false, null));
    act(() => s.fake.emit("dragout:run", run(5, "x", true)));
    expect(s.t.state.runningCount).toBe(2);
    act(() => s.fake.emit("dragout:run", run(5, "x", false)));
    expect(s.t.state).toMatchObject({ runningCount: 1, busy: true });
  });

  it("a stop left over from an ended run is cleared when a dragged download starts alone, not while a run is being stopped", async () => {
    const s = await setup();
    act(() => {
      s.t.store.beginPageRun(false, null);
      s.t.stopTransfer();
      s.t.store.endPageRun();
    });
    act(() => s.fake.emit("dragout:run", run(5, "x", true)));
    expect(s.t.panelProps).toMatchObject({ cancelling: false });
    expect(s.t.isCancelRequested()).toBe(false);
    act(() => {
      s.t.stopTransfer();
      s.fake.emit("dragout:run", run(5, "x", false));
      s.t.store.beginPageRun(false, null);
      s.t.stopTransfer();
      s.fake.emit("dragout:run", run(6, "y", true));
    });
    expect(s.t.panelProps).toMatchObject({ cancelling: true });
    expect(s.t.isCancelRequested()).toBe(true);
  });
});
