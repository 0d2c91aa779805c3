// A packed record reads back every field it was given: its local path exactly as it came
// (however it relates to its name), and what it shares with the record before it only
// where that is the same.
import { RecordPacker, recordFields } from "../../src/transfers/packed-record";
import type { TransferRecord } from "../../src/transfers/types";

const fields = (name: string, localPath: string, patch: Partial<TransferRecord> = {}): TransferRecord => ({
  id: 1,
  startedAt: 5,
  direction: "download",
  name,
  from: "Device: Camera",
  to: "/home/u/Out",
  bytes: 12,
  verified: true,
  status: "done",
  deviceStorageId: 7,
  devicePath: [{ handle: 3, name: "Camera" }],
  localPath,
  deviceSession: 2,
  reason: undefined,
  ...patch,
});

const readBack = recordFields;

describe("a packed record", () => {
  it.each([
    ["a file in its folder", "a.jpg", "/home/u/Out/sub/a.jpg"],
    ["a file at the root", "a.jpg", "/a.jpg"],
    ["a file written under a free name", "a.jpg", "/home/u/Out/a (1).jpg"],
    ["a path ending in the name without a slash before it", "a.jpg", "/home/u/Outa.jpg"],
    ["the folder a failed file revealed", "a.jpg", "/home/u/Out"],
    ["a folder path with a trailing slash", "", "/home/u/Out/"],
    ["a name with a slash in it", "b/a.jpg", "/home/u/Out/b/a.jpg"],
  ])("%s reads back as given", (_, name, localPath) => {
    const given = fields(name, localPath, { status: "failed", reason: "the Device went away" });
    expect(readBack(new RecordPacker().pack(given))).toEqual(given);
  });

  it("shares the place and the folder of the record before it only where they are the same", () => {
    const packer = new RecordPacker();
    const path = [{ handle: 3, name: "Camera" }];
    const records = [
      packer.pack(fields("a.jpg", "/out/a.jpg", { devicePath: path })),
      packer.pack(fields("b.jpg", "/out/b.jpg", { devicePath: path, id: 2 })),
      packer.pack(fields("c.jpg", "/out/c.jpg", { devicePath: [...path], id: 3 })),
      packer.pack(fields("d.jpg", "/other/d.jpg", { devicePath: [...path], id: 4, verified: false, deviceSession: 3 })),
    ];
    expect(records.map(readBack)).toEqual([
      fields("a.jpg", "/out/a.jpg", { devicePath: path }),
      fields("b.jpg", "/out/b.jpg", { devicePath: path, id: 2 }),
      fields("c.jpg", "/out/c.jpg", { id: 3 }),
      fields("d.jpg", "/other/d.jpg", { id: 4, verified: false, deviceSession: 3 }),
    ]);
    // The third has a Device path of its own (another array), which the record keeps.
    expect(records.map((record) => record.devicePath === path)).toEqual([true, true, false, false]);
  });
});
