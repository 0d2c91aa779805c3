// Every native text the page tells apart (src/bridge/native-texts.ts), checked against
// the text the native side really sends for it: a reworded native message fails here
// instead of silently switching a page behaviour off. The commands go straight to the
// harness on the simulated phone; the page is not needed.
import { open, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { isNativeText, nativeTexts, type NativeTextName } from "../src/bridge/native-texts";
import { expect, test } from "./fixtures";
import type { NativeSide } from "./native";
import { internal, phone } from "./phone";

const storageId = 65537;

async function connected(native: NativeSide): Promise<void> {
  const reply = await native.call("connect_device");
  expect(reply, "connect_device").toHaveProperty("ok");
}

async function failure(native: NativeSide, cmd: string, args: Record<string, unknown> = {}): Promise<string> {
  const reply = await native.call(cmd, args);
  if (!("err" in reply)) throw new Error(`${cmd} did not fail: ${JSON.stringify(reply)}`);
  return reply.err;
}

async function handleOf(native: NativeSide, path: string): Promise<number> {
  const object = await native.find(path);
  if (!object) throw new Error(`no ${path}`);
  return object.handle;
}

/** The text of a thumbnail request that fails with the MTP error `kind` (a fresh session each time). */
async function mtpFailure(native: NativeSide, kind: string, detail?: string): Promise<string> {
  await connected(native);
  const handle = await handleOf(native, `${internal}/DCIM/Camera/IMG_0001.jpg`);
  await native.sim("fault", { fault: { fault: "error", op: "thumbnail", kind, ...(detail ? { detail } : {}), handle, call: 1 } });
  return failure(native, "thumbnail", { storageId, objectHandle: handle });
}

type Producer = (native: NativeSide, disk: string) => Promise<string>;

const producers: Array<[NativeTextName, string, Producer]> = [
  ["noSession", "a command without a session", async (native) => failure(native, "list_storages")],
  ["deviceLeft", "MTP Disconnected", (native) => mtpFailure(native, "Disconnected")],
  ["notSharing", "MTP NoMtpInterface", (native) => mtpFailure(native, "NoMtpInterface")],
  ["notSharing", "MTP NotFound", (native) => mtpFailure(native, "NotFound")],
  ["held", "MTP HeldExclusively", (native) => mtpFailure(native, "HeldExclusively", "held by gvfsd-mtp (pid 4242)")],
  ["held", "the USB code of a taken interface", (native) => mtpFailure(native, "Io", "claim 0xe00002c5")],
  ["noAccess", "MTP PermissionDenied", (native) => mtpFailure(native, "PermissionDenied")],
  ["noAccess", "MTP AccessDenied", (native) => mtpFailure(native, "AccessDenied")],
  ["staleHandle", "MTP StaleHandle", (native) => mtpFailure(native, "StaleHandle")],
  ["connectionDropped", "MTP Io", (native) => mtpFailure(native, "Io", "stall")],
  ["connectionDropped", "MTP TimedOut", (native) => mtpFailure(native, "TimedOut")],
  ["connectionDropped", "the USB code of a Device that stopped", (native) => mtpFailure(native, "Io", "0xe00002ed")],
  ["connectionDropped", "MTP Disconnected", (native) => mtpFailure(native, "Disconnected")],
  [
    "connectionDropped",
    "a local write that fails",
    async (native) => {
      await connected(native);
      const handle = await handleOf(native, `${internal}/Documents/notes.txt`);
      // A folder of the kernel's where no file can be made: the system's own words.
      const args = { storage_id: storageId, object_handle: handle, local_path: "/proc/sys/porvale-check.txt", transfer_id: 7, delete_source: false, verify_checksum: false };
      return failure(native, "download", { args });
    },
  ],
  [
    "nameTaken",
    "a folder created under a taken name",
    async (native) => {
      await connected(native);
      return failure(native, "create_folder", { storageId, name: "DCIM", parentHandle: null });
    },
  ],
  [
    "nameTakenByFolder",
    "a file uploaded onto the name of a folder",
    async (native, disk) => {
      await connected(native);
      const path = join(disk, "DCIM");
      await writeFile(path, "a file, not a folder\n");
      const args = { storage_id: storageId, local_path: path, parent_handle: null, transfer_id: 9, delete_source: false, verify_checksum: false, overwrite: true };
      return failure(native, "upload", { args });
    },
  ],
  [
    "sizeMismatch",
    "a download that ends short",
    async (native, disk) => {
      await connected(native);
      const handle = await handleOf(native, `${internal}/Documents/report.pdf`);
      await native.sim("fault", { fault: { fault: "short", handle, deliver: 100 } });
      const args = { storage_id: storageId, object_handle: handle, local_path: join(disk, "short.pdf"), transfer_id: 2, delete_source: false, verify_checksum: false };
      return failure(native, "download", { args });
    },
  ],
  [
    "checksumMismatch",
    "a verified download whose bytes differ",
    async (native, disk) => {
      await connected(native);
      const handle = await handleOf(native, `${internal}/Documents/report.pdf`);
      // The download reads true bytes; the read that checks them meets flipped ones.
      await native.sim("fault", { fault: { fault: "corrupt", from: 10, length: 4, call: 2 } });
      const args = { storage_id: storageId, object_handle: handle, local_path: join(disk, "bad.pdf"), transfer_id: 3, delete_source: false, verify_checksum: true };
      return failure(native, "download", { args });
    },
  ],
  [
    "cancelled",
    "a download stopped by cancel_transfer",
    async (native, disk) => {
      await connected(native);
      const handle = await handleOf(native, `${internal}/big.bin`);
      await native.sim("fault", { fault: { fault: "hang", op: "read_whole" } });
      // Only this download's read counts as the sign that it runs.
      await native.sim("clear_requests");
      const args = { storage_id: storageId, object_handle: handle, local_path: join(disk, "big.bin"), transfer_id: 4, delete_source: false, verify_checksum: false };
      const download = native.call("download", { args });
      await expect.poll(async () => (await native.requests()).some((request) => request.startsWith("read_whole"))).toBe(true);
      await native.call("cancel_transfer");
      await native.sim("release_stalls");
      const reply = await download;
      if (!("err" in reply)) throw new Error("the download was not stopped");
      return reply.err;
    },
  ],
  [
    "storageFull",
    "an upload larger than the free space",
    async (native, disk) => {
      await connected(native);
      // Sparse: larger than the SD card's free gigabyte without taking the disk.
      const path = join(disk, "large.bin");
      const file = await open(path, "w");
      await file.truncate(2 * 1024 ** 3);
      await file.close();
      const args = { storage_id: 131073, local_path: path, parent_handle: null, transfer_id: 5, delete_source: false, verify_checksum: false };
      return failure(native, "upload", { args });
    },
  ],
  [
    "undescribed",
    "a folder size with an Object the Device would not describe",
    async (native) => {
      await connected(native);
      const folder = await handleOf(native, `${internal}/Documents`);
      await native.sim("fault", { fault: { fault: "undescribed", object: `${internal}/Documents/notes.txt` } });
      return failure(native, "folder_size", { storageId, objectHandle: folder });
    },
  ],
];

// A phone that can neither rename nor move Objects between its own folders.
const limited: Array<[NativeTextName, string, Producer]> = [
  [
    "cannotDo",
    "a move on a Device that cannot move",
    async (native) => {
      await connected(native);
      const report = await handleOf(native, `${internal}/Documents/report.pdf`);
      return failure(native, "move_objects", { storageId, objectHandles: [report], destStorageId: storageId, destParentHandle: null });
    },
  ],
  [
    "cannotDo",
    "a rename on a Device that cannot rename",
    async (native) => {
      await connected(native);
      const report = await handleOf(native, `${internal}/Documents/report.pdf`);
      return failure(native, "rename_object", { storageId, objectHandle: report, newName: "r.pdf" });
    },
  ],
  ...(["unsupported", "cannotDo"] as const).map((name): [NativeTextName, string, Producer] => [
    name,
    "a replace on a Device that cannot rename",
    async (native, disk) => {
      await connected(native);
      const path = join(disk, "notes.txt");
      await writeFile(path, "new\n");
      const parent = await handleOf(native, `${internal}/Documents`);
      const args = { storage_id: storageId, local_path: path, parent_handle: parent, transfer_id: 6, delete_source: false, verify_checksum: false, overwrite: true };
      return failure(native, "upload", { args });
    },
  ]),
];

// A phone whose USB interface goes to one session at a time, as libmtp claims it.
const exclusive: Array<[NativeTextName, string, Producer]> = [
  [
    "stillClosing",
    "a connect while the ejected session's close waits behind a hung thumbnail",
    async (native) => {
      await connected(native);
      const handle = await handleOf(native, `${internal}/DCIM/Camera/IMG_0001.jpg`);
      await native.sim("fault", { fault: { fault: "hang", op: "thumbnail" } });
      const hung = native.call("thumbnail", { storageId, objectHandle: handle });
      await expect.poll(async () => (await native.requests()).includes(`thumbnail ${handle}`)).toBe(true);
      await native.call("eject_device");
      const connecting = native.call("connect_device");
      const told = await native.waitForLine((line) => line.event === "device:taken");
      await native.sim("release_stalls");
      await hung;
      expect(await connecting, "the connect once the close went through").toHaveProperty("ok");
      return String((told.payload as { reason?: unknown } | null)?.reason);
    },
  ],
];

const seen: Array<{ name: NativeTextName; text: string }> = [];

async function check(native: NativeSide, disk: string, rows: typeof producers): Promise<void> {
  for (const [name, what, produce] of rows) {
    const text = await produce(native, disk);
    await native.sim("clear_faults");
    seen.push({ name, text });
    expect(isNativeText(name, text), `${name} catches the text of ${what}: ${JSON.stringify(text)}`).toBe(true);
  }
}

test.describe.configure({ mode: "serial" });

test("each text the page tells apart is the native side's own", async ({ native, disk }) => {
  await check(native, disk, producers);
});

test.describe("a phone that can neither rename nor move", () => {
  test.use({ device: { ...phone(), capabilities: { move: false, rename: false, partial: "64" } } });

  test("its refusals are the texts the page tells apart", async ({ native, disk }) => {
    await check(native, disk, limited);
  });
});

test.describe("a phone whose USB interface goes to one session at a time", () => {
  test.use({ device: { ...phone(), capabilities: { move: true, rename: true, partial: "64", exclusive_claim: true } } });

  test("a connect waiting for the last session's close says so in the text the page tells apart", async ({ native, disk }) => {
    await check(native, disk, exclusive);
  });
});

test("every word of every text was met in a native text", () => {
  for (const [name, known] of Object.entries(nativeTexts) as Array<[NativeTextName, (typeof nativeTexts)[NativeTextName]]>) {
    for (const word of known.words) {
      const met = seen.some((row) => row.name === name && row.text.toLowerCase().includes(word));
      expect(met, `no native text met for ${name}'s words "${word}"`).toBe(true);
    }
  }
});
