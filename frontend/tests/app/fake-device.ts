// A small Device behind the bridge fake: storages and a folder tree, answering
// the browsing commands the App sends, with "walk_streaming" sending its
// entries as "walk:chunk" events of 40 before it answers.
import { installFakeBridge, type FakeBridge } from "../../src/bridge/fake";
import type { FileEntry } from "../../src/bridge";

export interface FakeObject {
  name: string;
  handle: number;
  parent: number;
  is_folder?: boolean;
  size?: number;
}

export const phone = {
  manufacturer: "samsung",
  model: "SM-S918B",
  serial_number: "R5CT",
  device_version: "1.0",
  can_move: true,
};

export const internal = { id: 65537, description: "Internal storage", total_capacity: 1000, free_space: 400, is_writable: true };

export function entryOf(object: FakeObject): FileEntry {
  return { name: object.name, size: object.size ?? 0, is_folder: object.is_folder ?? false, handle: object.handle, parent: object.parent };
}

export interface FakeDevice {
  fake: FakeBridge;
  objects: FakeObject[];
  /** Skipped counts per parent handle (0 = the root) for walks. */
  skipped: Map<number, number>;
  children(parent: number | null): FileEntry[];
}

// PORVALE_FAKE_WALKS=late: a walk answers a while after its last chunk, as a busy native
// side may, so a flow that acts before the listing has settled shows up in every run.
const walksAnswerLate = process.env.PORVALE_FAKE_WALKS === "late";
const lateWalkMs = 30;

/** Installs the fake with one connected phone and its objects; every command answers at once (walks late, see above). */
export function installDevice(objects: FakeObject[] = []): FakeDevice {
  const fake = installFakeBridge();
  const device: FakeDevice = {
    fake,
    objects: [...objects],
    skipped: new Map(),
    children: (parent) =>
      device.objects.filter((object) => object.parent === (parent ?? 0)).map(entryOf),
  };
  fake.reply("log_from_frontend", null);
  fake.reply("log_backlog", []);
  fake.reply("list_devices", [{ vendor_id: 1, product_id: 2, product: "Phone", serial: "R5CT", location_id: 7 }]);
  fake.reply("connect_device", phone);
  fake.reply("list_storages", [internal]);
  fake.handle("walk", (args) => {
    const parent = (args.parentHandle as number | null) ?? 0;
    return { entries: device.children(parent), skipped: device.skipped.get(parent) ?? 0 };
  });
  fake.handle("walk_streaming", (args) => {
    const entries = device.children(args.parentHandle as number | null);
    const tabId = args.tabId as string;
    for (let i = 0; i < entries.length; i += 40) {
      fake.emit("walk:chunk", { tab_id: tabId, entries: entries.slice(i, i + 40), total: entries.length, done: false });
    }
    fake.emit("walk:chunk", { tab_id: tabId, entries: [], total: entries.length, done: true });
    const summary = { total: entries.length, skipped: device.skipped.get((args.parentHandle as number | null) ?? 0) ?? 0 };
    if (!walksAnswerLate) return summary;
    return new Promise((resolve) => setTimeout(() => resolve(summary), lateWalkMs));
  });
  return device;
}

/** The "log_from_frontend" lines sent so far, as "level message". */
export function logLines(fake: FakeBridge): string[] {
  return fake.pageLines().map((line) => `${line.level} ${line.message}`);
}
