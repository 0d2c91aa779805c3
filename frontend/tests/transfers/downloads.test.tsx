import { act } from "@testing-library/react";
import { newFolderTab, newTransfersTab } from "../../src/tabs/tabs";
import { deferred, file, flush, folder, folderTab, setup } from "./host";

type S = Awaited<ReturnType<typeof setup>>;
const downloadArgs = (s: S) => s.fake.argsOf("download").map((call) => call.args);
const dialogs = (s: S) => s.fake.calls.filter((call) => call.kind === "dialog");

describe("single download", () => {
  it("downloads to the chosen path, replacing a file there, and records it", async () => {
    const s = await setup({ verifyChecksums: true });
    s.fake.answerDialog("save", "/home/u/Pictures/a.jpg");
    s.fake.handle("download", () => {
      expect(s.t.state.records[0]).toMatchObject({ status: "running", bytes: 10 });
      return { bytes: 12, local_path: "/home/u/Pictures/a.jpg" };
    });
    await s.run((t) => t.downloadEntry(file(5, "a.jpg")));
    expect(dialogs(s)).toEqual([{ kind: "dialog", type: "save", options: { defaultPath: "a.jpg" } }]);
    expect(downloadArgs(s)).toEqual([
      { storage_id: 7, object_handle: 5, local_path: "/home/u/Pictures/a.jpg", transfer_id: 1, delete_source: false, verify_checksum: true, overwrite: true },
    ]);
    expect(s.t.state.records).toEqual([
      expect.objectContaining({
        direction: "download",
        name: "a.jpg",
        from: "Device: Camera",
        to: "/home/u/Pictures",
        bytes: 12,
        verified: true,
        status: "done",
        deviceStorageId: 7,
        devicePath: folderTab.path,
        localPath: "/home/u/Pictures/a.jpg",
      }),
    ]);
    expect(s.t.state).toMatchObject({ lastLocalPath: "/home/u/Pictures/a.jpg", busy: false, runningCount: 0 });
    expect(s.logs().map((l) => [l.message, l.fields])).toEqual([
      ["downloading (10 bytes)", { file: "a.jpg" }],
      ["downloaded, checksum verified", { file: "a.jpg", dest: "/home/u/Pictures/a.jpg" }],
      ["moved 1 file, 12.0 B in 0s", {}],
    ]);
    expect(s.env.refresh).not.toHaveBeenCalled();
    expect(s.t.store.nextTransferId).toBe(2);
  });

  it.each([
    ["a cancelled save panel", () => undefined, null],
    ["a failed save panel", (s: S) => s.fake.failDialog("save", "no portal"), "Could not open the save dialog: no portal"],
  ])("%s starts nothing", async (_, arrange, error) => {
    const s = await setup();
    arrange(s);
    await s.run((t) => t.downloadEntry(file(5, "a.jpg")));
    expect(s.fake.argsOf("download")).toEqual([]);
    expect(s.t.state.records).toEqual([]);
    expect(s.errors()).toEqual(error ? [error] : []);
  });

  it("a failure marks the record failed and shows it", async () => {
    const s = await setup();
    s.fake.answerDialog("save", "/home/u/a.jpg");
    s.fake.fail("download", "Checksum mismatch. The corrupt download was deleted; the file on the Device is untouched.");
    act(() => s.fake.emit("transfer:progress", { transfer_id: 1, filename: "a.jpg", bytes_transferred: 1, total_bytes: 2, speed_bps: 1, elapsed_ms: 1 }));
    await s.run((t) => t.downloadEntry(file(5, "a.jpg")));
    expect(s.t.state.records[0].status).toBe("failed");
    // Nothing of it is at the chosen path: the record reveals the folder it was going to.
    expect(s.t.state.records[0].localPath).toBe("/home/u");
    // The record keeps the reason, for when the banner no longer says it.
    expect(s.t.state.records[0].reason).toBe("Checksum mismatch. The corrupt download was deleted; the file on the Device is untouched.");
    expect(s.lastError()).toBe("Download failed: Checksum mismatch. The corrupt download was deleted; the file on the Device is untouched.");
    expect(s.logs().find((l) => l.level === "error")).toEqual({
      level: "error",
      message: "download failed: checksum mismatch",
      fields: { detail: "Checksum mismatch. The corrupt download was deleted; the file on the Device is untouched." },
    });
    expect(s.t.state).toMatchObject({ progress: null, lastLocalPath: null });
  });

  it("a stopped download shows no error", async () => {
    const s = await setup();
    s.fake.answerDialog("save", "/home/u/a.jpg");
    const answer = deferred<unknown>();
    s.fake.handle("download", () => answer.promise);
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.downloadEntry(file(5, "a.jpg"));
    });
    await flush();
    expect(s.t.panelProps!.onCancel).toBeDefined();
    act(() => s.t.stopTransfer());
    await act(async () => {
      answer.reject("Transfer cancelled");
      await done;
    });
    expect(s.errors().filter(Boolean)).toEqual([]);
    await flush();
    expect(s.logMessages()).toContain("download stopped by the user");
  });
});

describe("move to the computer", () => {
  it.each([
    [true, "Move a.jpg to your computer?\n\nIt is copied and checksum-verified first, then deleted from Camera on the Device."],
    [
      false,
      "Move a.jpg to your computer?\n\nVerify Checksums is off, so the copy is checked by size only, which cannot detect corruption. It is deleted from Camera on the Device once that check passes.",
    ],
  ])("with verification %s it asks first; declining starts nothing", async (verifyChecksums, message) => {
    const s = await setup({ verifyChecksums });
    s.fake.answerDialog("ask", false);
    await s.run((t) => t.moveEntryToMac(file(5, "a.jpg")));
    expect(dialogs(s)).toEqual([{ kind: "dialog", type: "ask", options: { title: "Move from Device", kind: "warning", message } }]);
    expect(s.t.state.records).toEqual([]);
    expect(s.env.refresh).not.toHaveBeenCalled();
  });

  it.each([
    ["succeeds", null, "moved to the computer and removed from the Device", null],
    ["fails", "MTP error: device busy", "move failed", "Move failed: MTP error: device busy"],
  ])("a move that %s deletes the source through the command and refreshes the folder", async (_, failure, log, error) => {
    const s = await setup();
    s.fake.answerDialog("ask", true);
    s.fake.answerDialog("save", "/home/u/a.jpg");
    if (failure) s.fake.fail("download", failure);
    else s.fake.reply("download", { bytes: 10, local_path: "/home/u/a.jpg" });
    await s.run((t) => t.moveEntryToMac(file(5, "a.jpg")));
    expect(downloadArgs(s)[0]).toMatchObject({ delete_source: true, overwrite: true });
    expect(s.logMessages()).toContain("moving to the computer (10 bytes)");
    expect(s.logMessages().some((m) => m.startsWith(log))).toBe(true);
    expect(s.env.refresh).toHaveBeenCalledWith(folderTab);
    if (error) expect(s.lastError()).toBe(error);
  });

  it("a stopped move logs that nothing was deleted", async () => {
    const s = await setup();
    s.fake.answerDialog("ask", true);
    s.fake.answerDialog("save", "/home/u/a.jpg");
    s.fake.handle("download", () => {
      s.t.stopTransfer();
      throw "Transfer cancelled";
    });
    await s.run((t) => t.moveEntryToMac(file(5, "a.jpg")));
    expect(s.logMessages()).toContain("move stopped by the user; nothing was deleted");
    expect(s.errors().filter(Boolean)).toEqual([]);
  });
});

describe("bulk download", () => {
  it("copies files under safe names without overwrite and folders as trees into the chosen folder", async () => {
    const selected = [file(1, "a:b.jpg"), file(2, "a/b.jpg"), file(3, ".."), folder(4, "Trip", 99)];
    const s = await setup({ verifyChecksums: true, showHidden: true, selectedEntries: selected });
    s.fake.answerDialog("open", ["/home/u/Out", "/ignored"]);
    s.fake.handle("download", (args) => {
      const a = args.args;
      const taken = a.object_handle === 2 ? "/home/u/Out/a_b 2.jpg" : (a.local_path as string);
      return { bytes: 7, local_path: taken };
    });
    s.fake.handle("download_folder", () => {
      act(() => {
        s.fake.emit("transfer:file", { transfer_id: 4, name: "x.jpg", bytes: 3, local_path: "/home/u/Out/Trip/x.jpg" });
        s.fake.emit("transfer:file", { transfer_id: 5, name: "y.jpg", bytes: 3, local_path: "/home/u/Out/Trip/y.jpg" });
      });
      return { files: 2, skipped: 0, next_transfer_id: 6, root_path: "/home/u/Out/Trip" };
    });
    await s.run((t) => t.downloadSelection());

    expect(dialogs(s)).toEqual([{ kind: "dialog", type: "open", options: { directory: true, multiple: false } }]);
    expect(downloadArgs(s)).toEqual([
      { storage_id: 7, object_handle: 1, local_path: "/home/u/Out/a_b.jpg", transfer_id: 1, delete_source: false, verify_checksum: true },
      { storage_id: 7, object_handle: 2, local_path: "/home/u/Out/a_b.jpg", transfer_id: 2, delete_source: false, verify_checksum: true },
      { storage_id: 7, object_handle: 3, local_path: "/home/u/Out/__", transfer_id: 3, delete_source: false, verify_checksum: true },
    ]);
    expect(s.fake.argsOf("download_folder").map((c) => c.args)).toEqual([
      { storage_id: 7, object_handle: 4, name: "Trip", local_dir: "/home/u/Out", transfer_id: 4, verify_checksum: true, include_hidden: true },
    ]);
    expect(s.t.state.records.map((r) => [r.name, r.status, r.from, r.to, r.localPath])).toEqual([
      ["a:b.jpg", "done", "Device: Camera", "/home/u/Out", "/home/u/Out/a_b.jpg"],
      ["a/b.jpg", "done", "Device: Camera", "/home/u/Out", "/home/u/Out/a_b 2.jpg"],
      ["..", "done", "Device: Camera", "/home/u/Out", "/home/u/Out/__"],
      ["x.jpg", "done", "Device: Camera", "/home/u/Out", "/home/u/Out/Trip/x.jpg"],
      ["y.jpg", "done", "Device: Camera", "/home/u/Out", "/home/u/Out/Trip/y.jpg"],
    ]);
    expect(s.t.store.nextTransferId).toBe(6);
    expect(s.t.state.lastLocalPath).toBe("/home/u/Out/Trip");
    expect(s.logMessages()).toContain("downloaded 5 files, checksum verified");
    expect(s.logMessages()).toContain("downloading (99 bytes)");
    expect(s.env.deselect).toHaveBeenCalledWith([1, 2, 3, 4]);
    expect(s.env.refresh).not.toHaveBeenCalled();
    expect(s.t.state).toMatchObject({ busy: false, runningCount: 0 });
  });

  // The run's end lets go of what it downloaded only in the tab it came from, in its session.
  it.each([
    ["another tab is shown", (s: S) => s.setEnv({ activeTab: newFolderTab(7, [{ handle: 300, name: "Music" }]) })],
    ["a Transfers tab is shown", (s: S) => s.setEnv({ activeTab: newTransfersTab() })],
    ["its session has ended", (s: S) => void (s.session.value += 1)],
  ])("when %s at its end, the selection there is kept", async (_, meanwhile) => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/Out");
    const answer = deferred<unknown>();
    s.fake.handle("download_folder", () => answer.promise);
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.downloadEntries([folder(4, "Trip")]);
    });
    await flush();
    meanwhile(s);
    await act(async () => {
      answer.resolve({ files: 0, skipped: 0, next_transfer_id: 1, root_path: "/home/u/Out/Trip" });
      await done;
    });
    expect(s.logMessages()).toContain("downloaded 0 files");
    expect(s.env.deselect).not.toHaveBeenCalled();
  });

  it("reports Objects the Device would not describe", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/Out");
    s.fake.reply("download_folder", { files: 10, skipped: 2, next_transfer_id: 11, root_path: "/home/u/Out/Trip" });
    await s.run((t) => t.downloadEntries([folder(4, "Trip")]));
    expect(s.notices().at(-1)).toBe(
      "Copied 10 files. 2 Objects could not be copied: the Device would not describe them. Everything else arrived.",
    );
    expect(s.logMessages()).toContain("downloaded 10 files; 2 the Device would not describe");
  });

  it("a failure in the third of five entries after four files reads with the count copied", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/Out");
    s.fake.reply("download_folder", { files: 3, skipped: 0, next_transfer_id: 9, root_path: "/r" });
    s.fake.handle("download", (args) => {
      if (args.args.object_handle === 3) throw "MTP error: device disconnected";
      return { bytes: 1, local_path: "/x" };
    });
    await s.run((t) => t.downloadEntries([folder(1, "A"), file(2, "b"), file(3, "c"), file(4, "d"), file(5, "e")]));
    expect(s.lastError()).toBe("Download stopped after 4 files: MTP error: device disconnected");
    expect(s.logs().find((l) => l.level === "error")).toEqual({
      level: "error",
      message: "bulk download stopped after 4 file(s): the Connection dropped",
      fields: { detail: "MTP error: device disconnected" },
    });
    expect(s.t.state.records.map((r) => [r.name, r.status])).toEqual([
      ["b", "done"],
      ["c", "failed"],
    ]);
    // No file is there: the failed record reveals the folder it was going to.
    expect(s.t.state.records[1].localPath).toBe("/home/u/Out");
    expect(s.env.deselect).not.toHaveBeenCalled();
  });

  it("a stop during the first of two files marks it failed, starts nothing more and keeps the selection", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/Out");
    s.fake.handle("download", () => {
      s.t.stopTransfer();
      throw "Transfer cancelled";
    });
    await s.run((t) => t.downloadEntries([file(1, "a"), file(2, "b")]));
    expect(s.fake.argsOf("download")).toHaveLength(1);
    expect(s.t.state.records.map((r) => r.status)).toEqual(["failed"]);
    expect(s.errors().filter(Boolean)).toEqual([]);
    expect(s.logMessages()).toContain("bulk download stopped by the user after 0 file(s)");
    expect(s.env.deselect).not.toHaveBeenCalled();
  });

  it("a stop found before the next entry ends the loop quietly", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/Out");
    s.fake.handle("download", () => {
      s.t.stopTransfer();
      return { bytes: 1, local_path: "/home/u/Out/a" };
    });
    await s.run((t) => t.downloadEntries([file(1, "a"), file(2, "b")]));
    expect(s.fake.argsOf("download")).toHaveLength(1);
    expect(s.logMessages()).toContain("transfer run stopped by the user after 1 file(s)");
    expect(s.env.deselect).not.toHaveBeenCalled();
  });

  it.each([
    ["a cancelled folder panel", () => undefined, []],
    ["a failed folder panel", (s: S) => s.fake.failDialog("open", "nope"), ["Could not open the folder picker: nope"]],
  ])("%s starts nothing", async (_, arrange, errors) => {
    const s = await setup();
    arrange(s);
    await s.run((t) => t.downloadEntries([file(1, "a")]));
    expect(s.fake.argsOf("download")).toEqual([]);
    expect(s.errors()).toEqual(errors);
    expect(s.t.state.busy).toBe(false);
  });
});
