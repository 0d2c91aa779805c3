// Recording a file costs the same however many records the page load already
// holds: with 5,000 records in the panel and in an open Transfers tab, the
// store, the panel and the table take a new file without walking the records
// (no copy of the list, no filter or sort of it, no row drawn for each), and
// draw only the rows in sight; a folder run or a drag that has ended keeps nothing
// of its files but their records; and Clear finished lets the records it cleared
// go: nothing the page keeps (the book's list, index and rows, the runs) reaches
// them once the panel and the tab have drawn again. What React keeps of the drawing
// before (the props of the rows it drew then, and in a development build where each
// row was made) holds at most the rows drawn, twice over.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { installFakeBridge } from "../../src/bridge/fake";
import type { TransferEnv } from "../../src/transfers/env";
import { TransferPanel } from "../../src/transfers/TransferPanel";
import { TransfersTable } from "../../src/transfers/TransfersTable";
import type { SortKey, TransferRecord, TransfersFilter } from "../../src/transfers/types";
import { lateEventGraceMs } from "../../src/transfers/fileRuns";
import { useTransferEvents } from "../../src/transfers/use-transfer-events";
import { useTransfers, type Transfers } from "../../src/transfers/use-transfers";
import { file, flush, folder, folderTab } from "./host";

const already = 5_000;

setFlagsFromString("--expose-gc");
const collect = runInNewContext("gc") as () => void;

/** Counts the walks over an array of at least `least` items (iteration, copies, searches, sorts) while it is installed. */
function countWalks(least = 1_000) {
  const proto = Array.prototype as unknown as Record<string | symbol, unknown>;
  const names: (string | symbol)[] = [
    Symbol.iterator, "map", "filter", "slice", "some", "every", "find", "findIndex", "findLast", "forEach",
    "reduce", "sort", "reverse", "indexOf", "includes", "concat", "flatMap", "join", "toSorted", "toReversed",
  ];
  const originals = new Map(names.map((name) => [name, proto[name] as (...args: unknown[]) => unknown]));
  const walks: string[] = [];
  for (const [name, original] of originals) {
    proto[name] = function (this: unknown[], ...args: unknown[]) {
      if (this.length >= least) walks.push(String(name));
      return original.apply(this, args);
    };
  }
  return {
    walks,
    stop: () => {
      for (const [name, original] of originals) proto[name] = original;
    },
  };
}

async function setupWithRecords(filter: TransfersFilter, sortKey: SortKey) {
  const fake = installFakeBridge();
  fake.reply("log_from_frontend", null);
  const env: TransferEnv = {
    activeTab: folderTab,
    currentFolderName: "Camera",
    verifyChecksums: false,
    showHidden: false,
    selectedEntries: [],
    setError: vi.fn(),
    setNotice: vi.fn(),
    deselect: vi.fn(),
    refresh: vi.fn(),
    addTab: vi.fn(),
    currentSession: () => 0,
    sessionLeftBy: () => null,
  };
  let current!: Transfers;
  function Host() {
    const transfers = useTransfers(env);
    useTransferEvents(transfers.events);
    current = transfers;
    return (
      <div>
        <TransfersTable {...transfers.tableProps(filter)} onOpenDevice={() => {}} />
        {transfers.panelProps && <TransferPanel {...transfers.panelProps} />}
      </div>
    );
  }
  render(<Host />);
  await flush();
  act(() => {
    const store = current.store;
    for (let i = 0; i < already; i += 1) {
      store.addTransferRecord({
        direction: i % 2 === 0 ? "download" : "upload",
        name: `IMG_${String((i * 7919) % already).padStart(5, "0")}.jpg`,
        from: "Device: Camera",
        to: "/home/u/Pictures",
        bytes: 1000 + i,
        verified: true,
        status: "done",
        deviceStorageId: 7,
        devicePath: folderTab.path,
        localPath: `/home/u/Pictures/IMG_${i}.jpg`,
      });
    }
  });
  // The sort the table is asked for is set up once, before the file is measured.
  while (current.state.transfersSort.key !== sortKey) act(() => current.store.sortBy(sortKey));
  await flush();
  return { fake, get t() { return current; } };
}

/** Every Set that takes at least `least` entries while it is installed. */
function watchSets(least = 1_000) {
  const proto = Set.prototype as unknown as { add: (value: unknown) => Set<unknown> };
  const original = proto.add;
  const added = new Map<Set<unknown>, number>();
  proto.add = function (this: Set<unknown>, value: unknown) {
    added.set(this, (added.get(this) ?? 0) + 1);
    return original.call(this, value);
  };
  return {
    big: () => [...added].filter(([, count]) => count >= least).map(([set]) => set),
    stop: () => {
      proto.add = original;
    },
  };
}

const rowsDrawn = () => ({
  panel: document.querySelectorAll("[data-slot=transfer-list] li").length,
  table: document.querySelectorAll("[data-slot=transfers-table] [data-record]").length,
});

describe("recording a file with 5,000 records already listed", () => {
  it.each([
    ["completed", "time"],
    ["completed", "name"],
    ["verified", "size"],
  ] as const)("a folder download's file walks no list of the records (a %s tab sorted by %s)", async (filter, key) => {
    const s = await setupWithRecords(filter, key);
    expect(rowsDrawn().panel).toBeLessThan(30);
    expect(rowsDrawn().table).toBeLessThan(30);
    const first = s.t.store.nextTransferId;
    s.t.store.openFolderRun({ storageId: 7, devicePath: folderTab.path, from: "Device: Camera", to: "/home/u/Out", verified: true, direction: "download" }, first);

    const counter = countWalks();
    try {
      act(() => s.fake.emit("transfer:file", { transfer_id: first, name: "new.jpg", bytes: 7, local_path: "/home/u/Out/new.jpg" }));
      // The new record is drawn at the top of the panel with the next frame.
      await waitFor(() => expect(document.querySelector("[data-slot=transfer-list] li")?.textContent).toContain("new.jpg"));
    } finally {
      counter.stop();
    }
    expect(counter.walks).toEqual([]);
    expect(s.t.state.records).toHaveLength(already + 1);
    expect(s.t.completedCount).toBe(already + 1);
    expect(s.t.verifiedCount).toBe(already + 1);
    expect(rowsDrawn().panel).toBeLessThan(30);
    expect(rowsDrawn().table).toBeLessThan(30);
  });

  it("a file of a selection download goes from running to done without walking the records", async () => {
    const s = await setupWithRecords("completed", "time");
    s.fake.answerDialog("open", "/home/u/Out");
    s.fake.handle("download", (args) => ({ bytes: 12, local_path: args.args.local_path }));
    const counter = countWalks();
    try {
      await act(async () => {
        await s.t.downloadEntries([file(41, "a.jpg"), file(42, "b.jpg")]);
      });
      await waitFor(() => expect(document.querySelector("[data-slot=transfer-list] li")?.textContent).toContain("b.jpgComplete"));
    } finally {
      counter.stop();
    }
    expect(counter.walks).toEqual([]);
    expect(s.t.state.records.slice(-2).map((record) => [record.name, record.status, record.bytes])).toEqual([
      ["a.jpg", "done", 12],
      ["b.jpg", "done", 12],
    ]);
    expect(s.t.completedCount).toBe(already + 2);
    // The table lists the new files first (newest first by time).
    const names = [...document.querySelectorAll("[data-slot=transfers-table] [data-record]")].slice(0, 2).map((row) => row.children[1].textContent);
    expect(names).toEqual(["b.jpg", "a.jpg"]);
  });

  it("a folder download of 2,000 files that has ended keeps no entry for each of its files", async () => {
    const s = await setupWithRecords("completed", "time");
    const files = 2_000;
    const sets = watchSets();
    try {
      const first = s.t.store.nextTransferId;
      const run = s.t.store.openFolderRun({ storageId: 7, devicePath: folderTab.path, from: "Device: Camera", to: "/home/u/Out", verified: true, direction: "download" }, first);
      act(() => {
        for (let i = 0; i < files; i += 1) {
          const event = { transfer_id: first + i, name: `f${i}.jpg`, bytes: 7, local_path: `/home/u/Out/f${i}.jpg` };
          s.fake.emit("transfer:file", event);
          // Doubled, as a late delivery may: still one record.
          if (i % 100 === 0) s.fake.emit("transfer:file", event);
        }
        s.t.store.answerFolderRun(run, { files, skipped: 0, next_transfer_id: first + files, root_path: "/home/u/Out" });
      });
    } finally {
      sets.stop();
    }
    expect(s.t.state.records).toHaveLength(already + files);
    // The run kept its files' ids while it took events; they are let go with it.
    expect(sets.big().length).toBeGreaterThan(0);
    expect(sets.big().map((set) => set.size)).toEqual(sets.big().map(() => 0));
  });

  it("a dragged folder of 2,000 files keeps no entry for each of its files once its late events can no longer come", async () => {
    const s = await setupWithRecords("completed", "time");
    const files = 2_000;
    s.fake.reply("start_drag_out", null);
    act(() => s.t.dragOutEntries(folder(3, "Trip")));
    await flush();
    const runId = s.t.store.nextTransferId - 1;
    const sets = watchSets();
    try {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      act(() => {
        s.fake.emit("dragout:run", { transfer_id: runId, name: "Trip", running: true, error: null, note: null });
        for (let i = 0; i < files; i += 1) {
          const event = { transfer_id: runId + 1 + i, name: `f${i}.jpg`, bytes: 7, local_path: `/home/u/Desktop/Trip/f${i}.jpg` };
          s.fake.emit("transfer:dragged-file", event);
          if (i % 100 === 0) s.fake.emit("transfer:dragged-file", event);
        }
        s.fake.emit("dragout:run", { transfer_id: runId, name: "Trip", running: false, error: null, note: null });
      });
      act(() => vi.advanceTimersByTime(lateEventGraceMs + 1));
    } finally {
      vi.useRealTimers();
      sets.stop();
    }
    expect(s.t.state.records).toHaveLength(already + files);
    expect(sets.big().length).toBeGreaterThan(0);
    expect(sets.big().map((set) => set.size)).toEqual(sets.big().map(() => 0));
  });
});


describe("Clear finished", () => {
  it.each([
    ["completed", "time"],
    ["verified", "name"],
  ] as const)("lets every cleared record go, with a %s tab sorted by %s open", async (filter, key) => {
    const s = await setupWithRecords(filter, key);
    const store = s.t.store;
    const files = 300;
    const first = store.nextTransferId;
    const run = store.openFolderRun({ storageId: 7, devicePath: folderTab.path, from: "Device: Camera", to: "/home/u/Out", verified: true, direction: "download" }, first);
    act(() => {
      for (let i = 0; i < files; i += 1) {
        s.fake.emit("transfer:file", { transfer_id: first + i, name: `f${i}.jpg`, bytes: 7, local_path: `/home/u/Out/sub/f${i}.jpg` });
      }
      store.answerFolderRun(run, { files, skipped: 0, next_transfer_id: first + files, root_path: "/home/u/Out" });
    });
    // One file of a later run still moving: its record stays.
    let running = 0;
    act(() => {
      running = store.addTransferRecord({
        direction: "download",
        name: "moving.jpg",
        from: "Device: Camera",
        to: "/home/u/Out",
        bytes: 9,
        verified: true,
        status: "running",
        deviceStorageId: 7,
        devicePath: folderTab.path,
        localPath: "/home/u/Out/moving.jpg",
      });
    });
    await flush();
    expect(screen.getByText(`${already + files} ${filter}`)).toBeTruthy();
    const refs = s.t.state.records.filter((record) => record.status === "done").map((record) => new WeakRef<TransferRecord>(record));
    expect(refs).toHaveLength(already + files);
    const drawn = rowsDrawn().panel + rowsDrawn().table;
    expect(drawn).toBeLessThan(60);

    fireEvent.click(screen.getAllByRole("button", { name: "Clear finished" })[0]);
    await flush();
    expect(screen.getByText(`No ${filter} transfers`)).toBeTruthy();
    expect(s.t.state.records.map((record) => [record.id, record.name, record.localPath])).toEqual([[running, "moving.jpg", "/home/u/Out/moving.jpg"]]);
    // A record read in this turn stays alive to its end.
    await new Promise((resolve) => setTimeout(resolve, 0));
    collect();
    expect(refs.filter((ref) => ref.deref() === undefined).length).toBeGreaterThanOrEqual(refs.length - 2 * drawn);
  });
});
