// A folder transfer that fails part-way: the run counts every file it wrote, in the banner
// and the log line, and the file that failed keeps a failed record with its reason; the
// same however the native side's events travel (the suite runs once per delivery mode of
// the fake native side: with the reply, after it, shuffled and doubled).
import { act } from "@testing-library/react";
import { file, folder, setup, type Setup } from "./host";
import { recordStatusLabel } from "../../src/transfers/status";

const fileEvent = (transfer_id: number, local_path: string, bytes = 10) => ({
  transfer_id,
  name: local_path.slice(local_path.lastIndexOf("/") + 1),
  bytes,
  local_path,
});

const stopEvent = (first: number, files: number, reason: string, failed: ReturnType<typeof fileEvent> | null) => ({
  transfer_id: first,
  files,
  reason,
  failed_file: failed,
});

const readFault = "MTP error: device error: the card could not be read";
// The whole answer of a folder download that failed after writing files; its stop report carries the same.
const readAnswer = `${readFault}. Files already written to /home/u/in are intact.`;
const fullStorage = "MTP upload error: storage full (phase: create-object phase, parent: 23307, storage: 65537)";

/** A folder download of `count` files whose file at `failAt` (from 0) cannot be read. */
function failingDownload(s: Setup, count: number, failAt: number, report: "word" | "no word" = "word") {
  s.fake.handle("download_folder", (args) => {
    const a = args.args;
    const first = Number(a.transfer_id);
    const root = `/home/u/in/${String(a.name)}`;
    for (let k = 0; k < Math.min(count, failAt); k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `${root}/f${k}`));
    if (report === "word") {
      s.fake.emit("transfer:folder-failed", stopEvent(first, failAt, readAnswer, fileEvent(first + failAt, `${root}/f${failAt}`, 77)));
    }
    throw readAnswer;
  });
}

describe("a folder download that fails part-way", () => {
  it("counts the files it wrote beside the run's single files, and keeps a failed record of the one it could not read", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    s.fake.handle("download", (args) => ({ bytes: 10, local_path: String(args.args.local_path) }));
    failingDownload(s, 5, 3);
    await s.run((t) => t.downloadEntries([file(10, "a.jpg"), file(11, "b.jpg"), folder(200, "Trip"), file(12, "c.jpg")]));

    expect(s.lastError()).toBe(`Download stopped after 5 files: ${readAnswer}`);
    expect(s.logs().find((line) => line.level === "error")?.message).toBe("bulk download stopped after 5 file(s)");
    const records = s.t.state.records;
    expect(records.map((r) => [r.name, r.status])).toEqual([
      ["a.jpg", "done"],
      ["b.jpg", "done"],
      ["f0", "done"],
      ["f1", "done"],
      ["f2", "done"],
      ["f3", "failed"],
    ]);
    // The whole reason; the file is not there, so the record reveals the folder it was going to.
    expect(records.at(-1)).toMatchObject({ reason: readAnswer, bytes: 77, localPath: "/home/u/in/Trip", from: "Device: Camera", to: "/home/u/in" });
    // The entry after the folder never started.
    expect(s.fake.argsOf("download").map((c) => c.args.object_handle)).toEqual([10, 11]);
    // Every file written counts in the run's summary; the failed one does not.
    expect(s.t.state.lastRun).toMatchObject({ files: 5 });
  });

  it("2,000 files then a failure reads 2,000, with one failed record, however often the events come", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    failingDownload(s, 3000, 2000);
    await s.run((t) => t.downloadEntries([folder(200, "Big")]));
    expect(s.lastError()).toMatch(/^Download stopped after 2000 files: /);
    const records = s.t.state.records;
    expect(records).toHaveLength(2001);
    expect(records.filter((r) => r.status === "failed").map((r) => r.name)).toEqual(["f2000"]);
    expect(records.at(-1)?.name).toBe("f2000");
  });

  it("without the native side's word on where it stopped, counts the files that came", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    failingDownload(s, 5, 4, "no word");
    await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    expect(s.lastError()).toMatch(/^Download stopped after 4 files: /);
    expect(s.t.state.records.map((r) => r.status)).toEqual(["done", "done", "done", "done"]);
  });

  it("stopped by the user, logs the files it wrote and keeps no failed record", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    s.fake.handle("download_folder", (args) => {
      const first = Number(args.args.transfer_id);
      s.fake.emit("transfer:file", fileEvent(first, "/home/u/in/Trip/f0"));
      s.fake.emit("transfer:file", fileEvent(first + 1, "/home/u/in/Trip/f1"));
      s.t.stopTransfer();
      const answer = "Transfer cancelled. Files already written to /home/u/in are intact.";
      s.fake.emit("transfer:folder-failed", stopEvent(first, 2, answer, null));
      throw answer;
    });
    await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    expect(s.logMessages()).toContain("bulk download stopped by the user after 2 file(s)");
    expect(s.errors().filter((text) => text !== null)).toEqual([]);
    expect(s.t.state.records.map((r) => r.status)).toEqual(["done", "done"]);
  });

  it("a word of a failed attempt that comes twice, or for a run that is not open, adds nothing", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    s.fake.handle("download_folder", (args) => {
      const first = Number(args.args.transfer_id);
      const word = stopEvent(first, 0, readFault, fileEvent(first, "/home/u/in/Trip/f0"));
      s.fake.emit("transfer:folder-failed", word);
      s.fake.emit("transfer:folder-failed", word);
      s.fake.emit("transfer:folder-failed", stopEvent(first + 50, 0, readFault, fileEvent(first + 50, "/x/other")));
      throw readFault;
    });
    await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    expect(s.t.state.records.map((r) => [r.name, r.status])).toEqual([["f0", "failed"]]);
    expect(s.lastError()).toMatch(/^Download stopped after 0 files: /);
  });
});

describe("a folder upload that fails part-way", () => {
  it("counts the files it sent, and says in words that the storage is full; the log keeps the native words", async () => {
    const s = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map((path) => path === "/u/Trip"));
    s.fake.handle("upload", () => 10);
    s.fake.handle("upload_folder", (args) => {
      const first = Number(args.args.transfer_id);
      for (let k = 0; k < 3; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `/u/Trip/f${k}`));
      s.fake.emit("transfer:folder-failed", {
        ...stopEvent(first, 3, fullStorage, fileEvent(first + 3, "/u/Trip/f3", 2 * 1024 * 1024)),
        collision: "Refuse",
      });
      throw fullStorage;
    });
    await s.run((t) => t.uploadPaths(["/u/one.txt", "/u/Trip"]));

    const words = "The Device's storage is full: there was no room for f3 (2.0 MB).";
    expect(s.lastError()).toBe(`Uploaded 4 files, then stopped: ${words}`);
    const failedLine = s.logs().find((line) => line.level === "error");
    expect(failedLine?.message).toBe("upload stopped after 4");
    expect(failedLine?.fields.detail).toBe(fullStorage);
    const records = s.t.state.records;
    expect(records.map((r) => [r.name, r.status])).toEqual([
      ["one.txt", "done"],
      ["f0", "done"],
      ["f1", "done"],
      ["f2", "done"],
      ["f3", "failed"],
    ]);
    expect(records.at(-1)).toMatchObject({ reason: words, from: "/u/Trip", to: "Device: Camera", localPath: "/u/Trip/f3" });
  });

  it("a merge cut short says from its report's field that part of the file may be on the Device; a late word of the refused attempt is not taken for it", async () => {
    const s = await setup();
    s.fake.handle("local_dirs", () => [true]);
    s.fake.handle("ask_three", () => 0);
    const refused = "Trip already exists in this folder";
    const cut = "MTP upload error: device disconnected (phase: data phase, parent: 23307, storage: 65537)";
    s.fake.handle("upload_folder", (args) => {
      const first = Number(args.args.transfer_id);
      if (args.args.collision === "Refuse") throw refused;
      // The refused attempt's report, late: it shares the run's first id.
      s.fake.emit("transfer:folder-failed", { ...stopEvent(first, 0, refused, null), collision: "Refuse" });
      for (let k = 0; k < 2; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `/u/Trip/f${k}`));
      s.fake.emit("transfer:folder-failed", {
        ...stopEvent(first, 2, cut, fileEvent(first + 2, "/u/Trip/f2", 500)),
        collision: "Merge",
        part_left: "f2",
      });
      throw cut;
    });
    await s.run((t) => t.uploadPaths(["/u/Trip"]));
    const words =
      "The Device did not take f2: device disconnected. The Upload was cut short and may have left part of f2 on the Device: check it there, or delete it and upload it again.";
    expect(s.lastError()).toBe(`Uploaded 2 files, then stopped: ${words}`);
    expect(s.t.state.records.map((r) => [r.name, r.status, r.reason])).toEqual([
      ["f0", "done", undefined],
      ["f1", "done", undefined],
      ["f2", "failed", words],
    ]);
    expect(s.logs().find((line) => line.level === "error")?.fields.detail).toBe(cut);
  });

  // Unplugged while the third file, already under its name with all its bytes, was checked:
  // its record is Complete, never Verified, and the banner says it is there unchecked, whether
  // its own event came before the report, after it, or not at all.
  it.each([
    { order: "its event before the report", before: true, after: false },
    { order: "its event after the report", before: false, after: true },
    { order: "no event of its own", before: false, after: false },
    { order: "its event on both sides of the report", before: true, after: true },
  ])("a file on the Device whose check was cut off is done but not verified, with $order", async ({ before, after }) => {
    const s = await setup({ verifyChecksums: true });
    s.fake.handle("local_dirs", () => [true]);
    const cut = "MTP error: device disconnected";
    s.fake.handle("upload_folder", (args) => {
      const first = Number(args.args.transfer_id);
      for (let k = 0; k < 2; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `/u/Trip/f${k}`));
      const unchecked = fileEvent(first + 2, "/u/Trip/f2", 64);
      if (before) s.fake.emit("transfer:file", unchecked);
      s.fake.emit("transfer:folder-failed", { ...stopEvent(first, 3, cut, null), collision: "Refuse", unchecked_file: unchecked });
      if (after) s.fake.emit("transfer:file", unchecked);
      throw cut;
    });
    await s.run((t) => t.uploadPaths(["/u/Trip"]));
    await act(() => s.fake.settled());
    expect(s.lastError()).toBe("Uploaded 3 files, then stopped: MTP error: device disconnected. f2 is on the Device, but it could not be checked.");
    const records = s.t.state.records;
    expect(records.map((r) => [r.name, r.status, recordStatusLabel(r).label])).toEqual([
      ["f0", "done", "Verified"],
      ["f1", "done", "Verified"],
      ["f2", "done", "Complete"],
    ]);
    expect(records.at(-1)).toMatchObject({ bytes: 64, localPath: "/u/Trip/f2", from: "/u/Trip", to: "Device: Camera" });
    expect(s.t.verifiedCount).toBe(2);
  });

  it("a file whose check a stop cut off is done but not verified, with no banner", async () => {
    const s = await setup({ verifyChecksums: true });
    s.fake.handle("local_dirs", () => [true]);
    s.fake.handle("upload_folder", (args) => {
      const first = Number(args.args.transfer_id);
      const unchecked = fileEvent(first, "/u/Trip/f0");
      s.fake.emit("transfer:file", unchecked);
      s.t.stopTransfer();
      s.fake.emit("transfer:folder-failed", { ...stopEvent(first, 1, "Transfer cancelled", null), collision: "Refuse", unchecked_file: unchecked });
      throw "Transfer cancelled";
    });
    await s.run((t) => t.uploadPaths(["/u/Trip"]));
    await act(() => s.fake.settled());
    expect(s.errors().filter((text) => text !== null)).toEqual([]);
    expect(s.logMessages()).toContain("upload stopped by the user after 1");
    expect(s.t.state.records.map((r) => [r.name, recordStatusLabel(r).label])).toEqual([["f0", "Complete"]]);
  });

  it("a single file the Device has no room for fails in words, without the upload's internals", async () => {
    const s = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => false));
    s.fake.fail("upload", fullStorage);
    await s.run((t) => t.uploadPaths(["/u/movie.mp4"]));
    const words = "The Device's storage is full: there was no room for movie.mp4.";
    expect(s.lastError()).toBe(`Upload failed: ${words}`);
    expect(s.t.state.records.map((r) => [r.status, r.reason])).toEqual([["failed", words]]);
    expect(s.logs().find((line) => line.level === "error")?.fields.detail).toBe(fullStorage);
  });
});
