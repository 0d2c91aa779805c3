import { act, waitFor } from "@testing-library/react";
import { collectAfterFiles, TransferStore } from "../../src/transfers/store";
import { runSummaryLogLine, runSummaryText } from "../../src/transfers/summary";
import type { NewTransferRecord, TransferredFile } from "../../src/transfers/types";
import { flush, setup } from "./host";

const base: NewTransferRecord = {
  direction: "download",
  name: "a.jpg",
  from: "Device: Camera",
  to: "/home/u",
  bytes: 5,
  verified: false,
  status: "running",
  deviceStorageId: 7,
  devicePath: [],
  localPath: "/home/u/a.jpg",
};

const fileEvent = (transfer_id: number, local_path = "/home/u/Pics/x.jpg"): TransferredFile => ({
  transfer_id,
  name: "x.jpg",
  bytes: 3,
  local_path,
});

describe("record operations", () => {
  it("numbers records from 1, stamps the time and updates only the named record", () => {
    let now = 1000;
    const store = new TransferStore(() => now);
    const first = store.addTransferRecord(base);
    now = 2000;
    const second = store.addTransferRecord({ ...base, name: "b.jpg" });
    expect([first, second]).toEqual([1, 2]);
    store.updateTransferRecord(second, "done", 42, "/home/u/b 2.jpg");
    store.updateTransferRecord(99, "failed");
    const [a, b] = store.getState().records;
    expect(a).toMatchObject({ id: 1, startedAt: 1000, status: "running", bytes: 5 });
    expect(b).toMatchObject({ id: 2, startedAt: 2000, status: "done", bytes: 42, localPath: "/home/u/b 2.jpg" });
    store.updateTransferRecord(first, "failed");
    expect(store.getState().records[0]).toMatchObject({ status: "failed", bytes: 5, localPath: "/home/u/a.jpg" });
  });

  it("dropQueuedRecords removes only listed records that are still queued", () => {
    const store = new TransferStore();
    const ids = [store.addTransferRecord({ ...base, status: "queued" }), store.addTransferRecord({ ...base, status: "queued" })];
    const other = store.addTransferRecord({ ...base, status: "queued" });
    store.updateTransferRecord(ids[0], "failed");
    store.dropQueuedRecords(ids);
    expect(store.getState().records.map((record) => [record.id, record.status])).toEqual([
      [ids[0], "failed"],
      [other, "queued"],
    ]);
  });

  it("a file event raises the next transfer id past its own and never lowers it", () => {
    const store = new TransferStore();
    store.nextTransferId = 5;
    store.openFolderRun({ storageId: 7, devicePath: [], from: "Device: Camera", to: "/home/u", verified: true, direction: "download" }, 3);
    store.handleTransferFile(fileEvent(41));
    expect(store.nextTransferId).toBe(42);
    store.handleTransferFile(fileEvent(3));
    expect(store.nextTransferId).toBe(42);
    expect(store.getState().records.map((record) => record.status)).toEqual(["done", "done"]);
    expect(store.getState().records[0]).toMatchObject({ from: "Device: Camera", to: "/home/u", verified: true, bytes: 3, localPath: "/home/u/Pics/x.jpg", direction: "download" });
  });

  it("a file event with no folder transfer running changes neither the records nor the next id", () => {
    const store = new TransferStore();
    store.nextTransferId = 5;
    store.handleTransferFile(fileEvent(41));
    expect(store.nextTransferId).toBe(5);
    expect(store.getState().records).toEqual([]);
  });

  it.each([
    ["/Users/u/Pics/x.jpg", "/Users/u/Pics"],
    ["/x.jpg", "/"],
  ])("an uploaded folder's file %s comes from its own local folder %s", (localPath, from) => {
    const store = new TransferStore();
    store.openFolderRun({ storageId: 7, devicePath: [], from: "/Users/u/Pics", to: "Device: Camera", verified: false, direction: "upload" }, 1);
    store.handleTransferFile(fileEvent(1, localPath));
    expect(store.getState().records[0]).toMatchObject({ direction: "upload", from, to: "Device: Camera" });
  });
});

describe("run tracking", () => {
  it("one file of 1 byte in under half a second: summary without an average, log line without one at 0 s", () => {
    let now = 10_000;
    const store = new TransferStore(() => now, undefined, () => now);
    store.beginPageRun(true, null);
    const id = store.addTransferRecord(base);
    store.updateTransferRecord(id, "done", 1);
    now += 200;
    store.endPageRun();
    const summary = store.getState().lastRun!;
    expect(summary).toEqual({ files: 1, bytes: 1, seconds: 0.2, verified: true });
    expect(runSummaryText(summary)).toBe("1 file · 1.0 B in 0s");
    expect(runSummaryLogLine(summary)).toBe("moved 1 file, 1.0 B in 0s, 5.0 B/s average");
    expect(runSummaryLogLine({ ...summary, seconds: 0 })).toBe("moved 1 file, 1.0 B in 0s");
    expect(runSummaryText({ files: 2, bytes: 2048, seconds: 2, verified: false })).toBe("2 files · 2.0 KB in 2s · 1.0 KB/s average");
  });

  it.each([
    ["no file done", [] as number[]],
    ["files of 0 bytes", [0, 0]],
  ])("a run with %s leaves no summary", (_, sizes) => {
    const store = new TransferStore();
    store.set({ lastRun: { files: 9, bytes: 9, seconds: 1, verified: false } });
    store.beginPageRun(false, null);
    expect(store.getState().lastRun).toBeNull();
    for (const bytes of sizes) store.addTransferRecord({ ...base, status: "done", bytes });
    store.endPageRun();
    expect(store.getState().lastRun).toBeNull();
  });

  it("overlapping runs form one tracked run from the first start to the last end", () => {
    let now = 0;
    const store = new TransferStore(() => now, undefined, () => now);
    store.beginPageRun(false, null);
    store.addTransferRecord({ ...base, status: "done", bytes: 100 });
    now = 1000;
    store.set((state) => ({ runningCount: state.runningCount + 1 }));
    store.endPageRun();
    expect(store.getState().lastRun).toBeNull();
    store.addTransferRecord({ ...base, status: "done", bytes: 50 });
    now = 3000;
    store.set((state) => ({ runningCount: state.runningCount - 1 }));
    expect(store.getState().lastRun).toEqual({ files: 2, bytes: 150, seconds: 3, verified: false });
    store.set((state) => ({ runningCount: state.runningCount - 1 }));
    expect(store.getState().runningCount).toBe(0);
  });

  it("a wall clock set back an hour during a run leaves the run's length and the records' own times", () => {
    let wall = 1_700_000_000_000;
    let elapsed = 500;
    const store = new TransferStore(() => wall, undefined, () => elapsed);
    store.beginPageRun(false, null);
    store.addTransferRecord({ ...base, status: "done", bytes: 100 });
    wall -= 3_600_000;
    elapsed += 2_000;
    const later = store.addTransferRecord({ ...base, status: "done", bytes: 100 });
    store.endPageRun();
    expect(store.getState().lastRun).toEqual({ files: 2, bytes: 200, seconds: 2, verified: false });
    // The Time column shows the time of day each record was made, as the wall clock gave it.
    expect(store.getState().records.find((r) => r.id === later)?.startedAt).toBe(1_700_000_000_000 - 3_600_000);
  });

  it("a record done outside a run counts nowhere", () => {
    const store = new TransferStore();
    store.addTransferRecord({ ...base, status: "done" });
    expect(store.runTotals.files).toBe(0);
  });

  it("a run starting reopens a dismissed panel", () => {
    const store = new TransferStore();
    store.dismissPanel();
    store.beginPageRun(false, "/home/u");
    expect(store.getState()).toMatchObject({ panelDismissed: false, busy: true, runningCount: 1, lastLocalPath: "/home/u" });
  });
});

describe("user actions", () => {
  it("clearFinished during a run keeps queued and running records, the progress and the last run", async () => {
    const s = await setup();
    const store = s.t.store;
    act(() => {
      store.set({ lastRun: { files: 1, bytes: 1, seconds: 1, verified: false } });
      store.beginPageRun(false, null);
      store.set({ lastRun: { files: 1, bytes: 1, seconds: 1, verified: false } });
      for (const status of ["queued", "running", "done", "failed"] as const) store.addTransferRecord({ ...base, status });
      s.fake.emit("transfer:progress", { transfer_id: 1, filename: "a", bytes_transferred: 1, total_bytes: 2, speed_bps: 1, elapsed_ms: 1 });
    });
    expect(s.t.completedCount).toBe(2);
    act(() => s.t.clearFinished());
    expect(s.t.state.records.map((record) => record.status)).toEqual(["queued", "running"]);
    expect(s.t.state.progress).not.toBeNull();
    expect(s.t.state.lastRun).not.toBeNull();
    act(() => {
      store.updateTransferRecord(1, "done", 1);
      store.endPageRun();
      s.t.clearFinished();
    });
    expect(s.t.state.progress).toBeNull();
    expect(s.t.state.lastRun).toBeNull();
  });

  it.each([
    { label: "no records", statuses: [], asks: 0 },
    { label: "only queued and running records", statuses: ["queued", "running"], asks: 0 },
    { label: "finished records among running ones", statuses: ["running", "done", "queued", "failed"], asks: 1 },
    { label: "only finished records", statuses: ["done", "failed"], asks: 1 },
  ] as const)("clearFinished with $label asks the window to collect $asks time(s), and never again for nothing", async ({ statuses, asks }) => {
    const s = await setup();
    act(() => {
      for (const status of statuses) s.t.store.addTransferRecord({ ...base, status });
      // A run's records changing asks nothing: only a clear lets go of them.
      s.t.store.updateTransferRecord(1, "done", 5);
      s.t.store.updateTransferRecord(1, statuses[0] ?? "done", 5);
    });
    await flush();
    expect(s.fake.argsOf("release_memory")).toEqual([]);
    act(() => s.t.clearFinished());
    await flush();
    expect(s.fake.argsOf("release_memory")).toEqual(Array.from({ length: asks }, () => ({})));
    act(() => s.t.clearFinished());
    await flush();
    expect(s.fake.argsOf("release_memory")).toHaveLength(asks);
  });

  it.each([
    { files: collectAfterFiles - 1, asks: 0 },
    { files: collectAfterFiles, asks: 1 },
  ])("a run of $files files asks the window to collect $asks time(s), once it is over", async ({ files, asks }) => {
    const s = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
    s.fake.handle("upload_folder", (args) => {
      const first = Number(args.args.transfer_id);
      for (let k = 0; k < files; k += 1) {
        s.fake.emit("transfer:file", { transfer_id: first + k, name: `f${k}`, bytes: 1, local_path: `/u/F/f${k}` });
      }
      // Nothing asked while the run's files are still coming in.
      expect(s.fake.argsOf("release_memory")).toEqual([]);
      return { files, skipped: 0, next_transfer_id: first + files, root_path: "" };
    });
    await s.run((t) => t.uploadPaths(["/u/F"]));
    await flush();
    expect(s.t.state.lastRun).toMatchObject({ files });
    expect(s.fake.argsOf("release_memory")).toHaveLength(asks);
  });

  it("a window that refuses to collect changes nothing the user sees", async () => {
    const s = await setup();
    s.fake.fail("release_memory", "no collector");
    act(() => s.t.store.addTransferRecord({ ...base, status: "done" }));
    act(() => s.t.clearFinished());
    await flush();
    expect(s.fake.argsOf("release_memory")).toEqual([{}]);
    expect(s.t.state.records).toEqual([]);
    expect(s.errors().filter((e) => e !== null)).toEqual([]);
  });

  it("stopTransfer sets the stop request, logs, and sends cancel_transfer whose failure is ignored", async () => {
    const s = await setup();
    s.fake.fail("cancel_transfer", "gone");
    act(() => s.t.stopTransfer());
    await flush();
    expect(s.t.isCancelRequested()).toBe(true);
    expect(s.t.state.cancelling).toBe(true);
    expect(s.fake.argsOf("cancel_transfer")).toEqual([{}]);
    expect(s.logMessages()).toContain("stopping the running transfer at the user's request");
  });

  it("counts done and verified records for the sidebar", async () => {
    const s = await setup();
    act(() => {
      s.t.store.addTransferRecord({ ...base, status: "done", verified: true });
      s.t.store.addTransferRecord({ ...base, status: "done" });
      s.t.store.addTransferRecord({ ...base, status: "failed", verified: true });
      s.t.store.addTransferRecord({ ...base, status: "queued", verified: true });
    });
    expect([s.t.completedCount, s.t.verifiedCount]).toEqual([3, 1]);
  });

  it.each(["completed", "verified"] as const)("openTransfersTab(%s) adds a Transfers tab with that filter", async (filter) => {
    const s = await setup();
    s.t.openTransfersTab(filter);
    expect(s.env.addTab).toHaveBeenCalledWith(expect.objectContaining({ view: "transfers", filter, storageId: -1 }));
  });

  it("revealLocalPath sends reveal_in_finder and shows its failure", async () => {
    const s = await setup();
    s.fake.fail("reveal_in_finder", "/home/u/a.jpg is no longer there");
    await s.run((t) => t.revealLocalPath("/home/u/a.jpg"));
    expect(s.fake.argsOf("reveal_in_finder")).toEqual([{ path: "/home/u/a.jpg" }]);
    expect(s.lastError()).toBe("Could not reveal that location: /home/u/a.jpg is no longer there");
  });

  it("progress events replace the progress whatever their transfer id", async () => {
    const s = await setup();
    const progress = { transfer_id: 9, filename: "b", bytes_transferred: 1, total_bytes: 2, speed_bps: 0, elapsed_ms: 1 };
    act(() => s.fake.emit("transfer:progress", { ...progress, transfer_id: 1 }));
    act(() => s.fake.emit("transfer:progress", progress));
    // Reports of the native side are shown with the next frame.
    await waitFor(() => expect(s.t.state.progress).toEqual(progress));
  });
});
