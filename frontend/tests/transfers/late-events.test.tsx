// Files of folder transfers and drag-outs are recorded however their events travel:
// before or after the command's reply, shuffled or doubled (the suite runs once per
// delivery mode of the fake native side), and nothing a failed transfer reports late
// changes what the page shows.
import { act } from "@testing-library/react";
import { folder, setup } from "./host";


const fileEvent = (transfer_id: number, local_path: string, bytes = 10) => ({
  transfer_id,
  name: local_path.slice(local_path.lastIndexOf("/") + 1),
  bytes,
  local_path,
});

describe("files of folder transfers", () => {
  it("20 folder uploads of 3 files each record all 60 files, each once", async () => {
    const s = await setup();
    const folders = Array.from({ length: 20 }, (_, i) => `/u/F${i}`);
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
    s.fake.handle("upload_folder", (args) => {
      const a = args.args;
      const first = Number(a.transfer_id);
      for (let k = 0; k < 3; k += 1) {
        s.fake.emit("transfer:progress", { transfer_id: first + k, filename: `f${k}`, bytes_transferred: 10, total_bytes: 10, speed_bps: 1, elapsed_ms: 1 });
        s.fake.emit("transfer:file", fileEvent(first + k, `${String(a.local_dir)}/f${k}`));
      }
      return { files: 3, skipped: 0, next_transfer_id: first + 3, root_path: "" };
    });
    await s.run((t) => t.uploadPaths(folders));

    const records = s.t.state.records;
    expect(records).toHaveLength(60);
    expect(s.t.completedCount).toBe(60);
    expect(new Set(records.map((r) => r.localPath)).size).toBe(60);
    expect(records.filter((r) => r.from === "/u/F7").map((r) => r.name)).toEqual(["f0", "f1", "f2"]);
    expect(s.t.store.nextTransferId).toBe(61);
    expect(s.t.state.lastRun).toMatchObject({ files: 60, bytes: 600 });
    expect(s.t.state.runningCount).toBe(0);
  });

  it("20 folder downloads of 4 files each record all 80 files, each once, where they landed", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    s.fake.handle("download_folder", (args) => {
      const a = args.args;
      const first = Number(a.transfer_id);
      for (let k = 0; k < 4; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `/home/u/in/${String(a.name)}/f${k}`));
      return { files: 4, skipped: 0, next_transfer_id: first + 4, root_path: `/home/u/in/${String(a.name)}` };
    });
    const entries = Array.from({ length: 20 }, (_, i) => folder(200 + i, `D${i}`));
    await s.run((t) => t.downloadEntries(entries));

    const records = s.t.state.records;
    expect(records).toHaveLength(80);
    expect(new Set(records.map((r) => r.localPath)).size).toBe(80);
    expect(records.slice(0, 4).map((r) => [r.name, r.to, r.direction])).toEqual([
      ["f0", "/home/u/in", "download"],
      ["f1", "/home/u/in", "download"],
      ["f2", "/home/u/in", "download"],
      ["f3", "/home/u/in", "download"],
    ]);
    expect(s.t.state.lastRun).toMatchObject({ files: 80, bytes: 800 });
  });

  it("a folder upload that fails keeps a record of every file it reported before failing", async () => {
    const s = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
    s.fake.handle("upload_folder", () => {
      s.fake.emit("transfer:file", fileEvent(1, "/u/T/a"));
      s.fake.emit("transfer:file", fileEvent(2, "/u/T/b"));
      s.fake.emit("transfer:folder-failed", { transfer_id: 1, files: 2, reason: "IO error: gone", failed_file: null });
      throw "IO error: gone";
    });
    await s.run((t) => t.uploadPaths(["/u/T"]));
    expect(s.t.state.records.map((r) => [r.name, r.status])).toEqual([
      ["a", "done"],
      ["b", "done"],
    ]);
    // The two files are on the Device: the run says so.
    expect(s.lastError()).toBe("Uploaded 2 files, then stopped: IO error: gone");
  });
});

describe("progress after a failure", () => {
  it("a progress of a failed download that comes late does not draw it again", async () => {
    const s = await setup();
    s.fake.answerDialog("save", "/home/u/a.jpg");
    s.fake.handle("download", (args) => {
      const id = Number(args.args.transfer_id);
      s.fake.emit("transfer:progress", { transfer_id: id, filename: "a.jpg", bytes_transferred: 40, total_bytes: 100, speed_bps: 1, elapsed_ms: 1 });
      throw "MTP error: operation timed out";
    });
    await s.run((t) => t.downloadEntry({ handle: 5, name: "a.jpg", size: 100, is_folder: false, parent: 101 }));
    expect(s.t.state.records.map((r) => r.status)).toEqual(["failed"]);
    expect(s.t.state.progress).toBeNull();
    expect(s.t.panelProps?.progress).toBeNull();
  });
});

describe("drag-out runs", () => {
  it("a dropped folder's files are recorded once each and the run ends, however its events arrive", async () => {
    const s = await setup({ verifyChecksums: true });
    const trip = folder(300, "Trip");
    s.fake.handle("start_drag_out", () => {
      // The native side reports the drop's download long after the drag began; here with the command.
      s.fake.emit("dragout:run", { transfer_id: 1, name: "Trip", running: true, error: null, note: null });
      for (let k = 0; k < 4; k += 1) s.fake.emit("transfer:dragged-file", fileEvent(1 + k, `/home/u/Desktop/Trip/f${k}`, 100));
      s.fake.emit("dragout:run", { transfer_id: 1, name: "Trip", running: false, error: null, note: null });
      return null;
    });
    await s.run(async (t) => {
      t.dragOutEntries(trip);
    });
    const records = s.t.state.records;
    expect(records.map((r) => r.name).sort()).toEqual(["f0", "f1", "f2", "f3"]);
    expect(records.every((r) => r.from === "Device: Camera" && r.verified && r.to === "/home/u/Desktop/Trip")).toBe(true);
    expect(s.t.state.runningCount).toBe(0);
    expect(s.t.running).toBe(false);
  });

  it("an Object that was waiting in the drop queue when the user stopped is stopped as it starts", async () => {
    const s = await setup();
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(folder(300, "A")));
    act(() => s.t.dragOutEntries(folder(301, "B")));
    act(() => s.fake.emit("dragout:run", { transfer_id: 1, name: "A", running: true, error: null, note: null }));
    act(() => s.t.stopTransfer());
    act(() => s.fake.emit("dragout:run", { transfer_id: 1, name: "A", running: false, error: "Transfer cancelled", note: null }));
    await s.run(() => undefined);
    expect(s.fake.argsOf("cancel_transfer")).toHaveLength(1);
    act(() => s.fake.emit("dragout:run", { transfer_id: 2, name: "B", running: true, error: null, note: null }));
    await s.run(() => undefined);
    expect(s.fake.argsOf("cancel_transfer")).toHaveLength(2);
    // A later drag that starts afresh is not stopped.
    act(() => s.fake.emit("dragout:run", { transfer_id: 2, name: "B", running: false, error: "Transfer cancelled", note: null }));
    act(() => s.t.dragOutEntries(folder(302, "C")));
    act(() => s.fake.emit("dragout:run", { transfer_id: 3, name: "C", running: true, error: null, note: null }));
    await s.run(() => undefined);
    expect(s.fake.argsOf("cancel_transfer")).toHaveLength(2);
    expect(s.t.state.cancelling).toBe(false);
  });
});
