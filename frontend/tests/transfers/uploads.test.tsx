import { act } from "@testing-library/react";
import { folderTakenMessage } from "../../src/transfers/uploads";
import { deferred, file, flush, folder, folderTab, setup, transfersTab } from "./host";

const uploadArgs = (s: Awaited<ReturnType<typeof setup>>) => s.fake.argsOf("upload").map((call) => call.args);
const folderArgs = (s: Awaited<ReturnType<typeof setup>>) => s.fake.argsOf("upload_folder").map((call) => call.args);

function localDirs(s: Awaited<ReturnType<typeof setup>>, folders: string[]) {
  s.fake.handle("local_dirs", (args) => (args.paths as string[]).map((path) => folders.includes(path)));
}

describe("upload runs", () => {
  it("uploads the files first, then the folders, whatever the order given, and records every file", async () => {
    const s = await setup({ verifyChecksums: true });
    localDirs(s, ["/home/u/Trip"]);
    const seen: unknown[] = [];
    s.fake.handle("upload", (args) => {
      seen.push(s.t.store.getState().queuePosition);
      return args.args.local_path === "/home/u/a.jpg" ? 11 : 22;
    });
    s.fake.handle("upload_folder", () => {
      act(() => {
        s.fake.emit("transfer:file", { transfer_id: 3, name: "p.jpg", bytes: 5, local_path: "/home/u/Trip/p.jpg" });
        s.fake.emit("transfer:file", { transfer_id: 4, name: "q.jpg", bytes: 6, local_path: "/home/u/Trip/In/q.jpg" });
      });
      return { files: 2, skipped: 0, next_transfer_id: 5, root_path: "" };
    });
    await s.run((t) => t.uploadPaths(["/home/u/Trip", "/home/u/a.jpg", "/home/u/b.mov"]));

    expect(s.fake.argsOf("local_dirs")).toEqual([{ paths: ["/home/u/Trip", "/home/u/a.jpg", "/home/u/b.mov"] }]);
    expect(uploadArgs(s)).toEqual([
      { storage_id: 7, local_path: "/home/u/a.jpg", parent_handle: 101, transfer_id: 1, delete_source: false, verify_checksum: true, overwrite: false },
      { storage_id: 7, local_path: "/home/u/b.mov", parent_handle: 101, transfer_id: 2, delete_source: false, verify_checksum: true, overwrite: false },
    ]);
    expect(folderArgs(s)).toEqual([
      { storage_id: 7, local_dir: "/home/u/Trip", parent_handle: 101, transfer_id: 3, verify_checksum: true, include_hidden: false, collision: "Refuse" },
    ]);
    expect(seen).toEqual([
      { index: 1, total: 2 },
      { index: 2, total: 2 },
    ]);
    expect(s.t.store.nextTransferId).toBe(5);
    expect(s.t.state.records.map((r) => [r.name, r.status, r.bytes, r.from, r.to, r.direction])).toEqual([
      ["a.jpg", "done", 11, "/home/u", "Device: Camera", "upload"],
      ["b.mov", "done", 22, "/home/u", "Device: Camera", "upload"],
      ["p.jpg", "done", 5, "/home/u/Trip", "Device: Camera", "upload"],
      ["q.jpg", "done", 6, "/home/u/Trip/In", "Device: Camera", "upload"],
    ]);
    expect(s.t.state.records[0]).toMatchObject({ verified: true, deviceStorageId: 7, devicePath: folderTab.path, localPath: "/home/u/a.jpg" });
    expect(s.t.state).toMatchObject({ busy: false, runningCount: 0, queuePosition: null });
    expect(s.t.state.lastRun).toMatchObject({ files: 4, bytes: 44, verified: true });
    // Every file the folder reported is in, so its run takes no more events.
    expect(s.t.store.fileRuns.hasOpenFolder()).toBe(false);
    expect(s.env.refresh).toHaveBeenCalledWith(folderTab);
    expect(s.logMessages()).toEqual(expect.arrayContaining(["uploading", "uploaded, checksum verified", "uploading folder"]));
    expect(s.logs().find((l) => l.message === "uploading")!.fields).toEqual({ file: "/home/u/a.jpg", folder: "Camera" });
  });

  it("a run of one file shows no queue position; at a storage root the parent handle is null", async () => {
    const s = await setup({ activeTab: { ...folderTab, path: [] } });
    localDirs(s, []);
    const seen: unknown[] = [];
    s.fake.handle("upload", () => {
      seen.push(s.t.store.getState().queuePosition);
      return 1;
    });
    await s.run((t) => t.uploadPaths(["/a.txt"]));
    expect(seen).toEqual([null]);
    expect(uploadArgs(s)[0].parent_handle).toBeNull();
    expect(s.t.state.records[0]).toMatchObject({ name: "a.txt", from: "/" });
    expect(s.logMessages()).toContain("uploaded");
  });

  it("Yes to Replace Object sends a second upload with overwrite and a new id; No keeps the Object and goes on", async () => {
    const s = await setup();
    localDirs(s, []);
    s.fake.answerDialog("ask", true);
    s.fake.answerDialog("ask", false);
    const seen: unknown[] = [];
    s.fake.handle("upload", (args) => {
      const a = args.args;
      seen.push(s.t.store.getState().queuePosition);
      if (!a.overwrite && a.local_path !== "/u/c") throw "a already exists in this folder";
      return 4;
    });
    await s.run((t) => t.uploadPaths(["/u/a", "/u/b", "/u/c"]));
    expect(uploadArgs(s).map((a) => [a.local_path, a.transfer_id, a.overwrite])).toEqual([
      ["/u/a", 1, false],
      ["/u/a", 2, true],
      ["/u/b", 3, false],
      ["/u/c", 4, false],
    ]);
    const dialogs = s.fake.calls.filter((c) => c.kind === "dialog");
    expect(dialogs[0]).toEqual({
      kind: "dialog",
      type: "ask",
      options: { title: "Replace Object", kind: "warning", message: "a already exists in Camera on the Device. Replace it?" },
    });
    expect(s.t.state.records.map((r) => r.status)).toEqual(["done", "failed", "done"]);
    // The index counts uploaded files, so it repeats after a kept Object.
    expect(seen).toEqual([
      { index: 1, total: 3 },
      { index: 1, total: 3 },
      { index: 2, total: 3 },
      { index: 2, total: 3 },
    ]);
    expect(s.logs().find((l) => l.message === "kept the Object already there")!.fields).toEqual({ file: "/u/b" });
    expect(s.errors().filter(Boolean)).toEqual([]);
  });

  // No file replaces a folder: where the Device's refusal says a folder holds the name, it stands
  // unasked, in the page's words, whatever the tab's listing (which may be stale) shows there.
  it.each([
    ["a folder, though the tab shows a file", [file(5, "a")], "a already exists in this folder as a folder", 0, "Upload failed: a already exists in this folder"],
    ["a file, though the tab shows a folder", [folder(5, "a")], "a already exists in this folder", 1, null],
  ])("a name taken by %s asks Replace only of a file", async (_, entries, refusal, questions, error) => {
    const s = await setup({ activeTab: { ...folderTab, entries } });
    localDirs(s, []);
    s.fake.answerDialog("ask", false);
    s.fake.handle("upload", () => {
      throw refusal;
    });
    await s.run((t) => t.uploadPaths(["/u/a"]));
    expect(s.fake.calls.filter((c) => c.kind === "dialog")).toHaveLength(questions);
    expect(uploadArgs(s).map((a) => [a.local_path, a.overwrite])).toEqual([["/u/a", false]]);
    expect(s.t.state.records.map((r) => r.status)).toEqual(["failed"]);
    expect(s.errors().filter(Boolean).at(-1) ?? null).toBe(error);
  });

  it.each([
    [0, "Merge"],
    [1, "Rename"],
  ])("answer %i to the taken folder name sends the folder again with %s and the same id", async (answer, collision) => {
    const s = await setup();
    localDirs(s, ["/u/Trip"]);
    s.fake.reply("ask_three", answer);
    s.fake.handle("upload_folder", (args) => {
      if (args.args.collision === "Refuse") throw "Trip already exists in this folder";
      return { files: 1, skipped: 0, next_transfer_id: 2, root_path: "" };
    });
    await s.run((t) => t.uploadPaths(["/u/Trip"]));
    expect(folderArgs(s).map((a) => [a.collision, a.transfer_id])).toEqual([
      ["Refuse", 1],
      [collision, 1],
    ]);
    expect(s.fake.argsOf("ask_three")).toEqual([
      {
        title: "Folder already exists",
        message: `Trip already exists in Camera on the Device.\n\n${folderTakenMessage}`,
        buttons: ["Merge", "Keep Both", "Cancel"],
      },
    ]);
  });

  it.each([["Cancel", (s: Awaited<ReturnType<typeof setup>>) => s.fake.reply("ask_three", 2)], ["a failed question", (s: Awaited<ReturnType<typeof setup>>) => s.fake.fail("ask_three", "channel closed")]])(
    "%s skips the folder without an error and goes on with the next",
    async (_, answer) => {
      const s = await setup();
      localDirs(s, ["/u/A", "/u/B"]);
      answer(s);
      s.fake.handle("upload_folder", (args) => {
        if (args.args.local_dir === "/u/A") throw "A already exists in this folder";
        return { files: 1, skipped: 0, next_transfer_id: 2, root_path: "" };
      });
      await s.run((t) => t.uploadPaths(["/u/A", "/u/B"]));
      expect(folderArgs(s).map((a) => a.local_dir)).toEqual(["/u/A", "/u/B"]);
      expect(s.logs().find((l) => l.message === "skipped a folder whose name was taken")!.fields).toEqual({ file: "/u/A" });
      expect(s.errors().filter(Boolean)).toEqual([]);
      // B reported one file it has not sent yet: its event still finds B's run after the reply.
      act(() => s.fake.emit("transfer:file", { transfer_id: 1, name: "b.jpg", bytes: 2, local_path: "/u/B/b.jpg" }));
      expect(s.t.state.records.map((r) => [r.name, r.from, r.direction])).toEqual([["b.jpg", "/u/B", "upload"]]);
    },
  );

  it.each([
    ["the first of three files, no folders", ["/u/a", "/u/b", "/u/c"], [], "/u/a", "Uploaded 0 of 3, then stopped: IO error: gone", 0],
    ["the only file", ["/u/a"], [], "/u/a", "Upload failed: IO error: gone", 0],
    ["a folder after one file", ["/u/a", "/u/D"], ["/u/D"], "/u/D", "Uploaded 1 file, then stopped: IO error: gone", 1],
    ["the second of two files with a folder waiting", ["/u/a", "/u/b", "/u/D"], ["/u/D"], "/u/b", "Uploaded 1 file, then stopped: IO error: gone", 1],
  ])("a failure of %s ends the run with its message", async (_, paths, folders, failing, message, uploaded) => {
    const s = await setup();
    localDirs(s, folders);
    s.fake.handle("upload", (args) => {
      if (args.args.local_path === failing) throw "IO error: gone";
      return 3;
    });
    s.fake.handle("upload_folder", () => {
      throw "IO error: gone";
    });
    await s.run((t) => t.uploadPaths(paths));
    expect(s.lastError()).toBe(message);
    const line = s.logs().find((l) => l.level === "error")!;
    expect(line).toEqual({ level: "error", message: `upload stopped after ${uploaded}: the Connection dropped`, fields: { detail: "IO error: gone" } });
    // Files not yet started disappear; the failing one is marked.
    expect(s.t.state.records.every((r) => r.status !== "queued")).toBe(true);
    if (!folders.includes(failing)) expect(s.t.state.records.find((r) => r.localPath === failing)!.status).toBe("failed");
    expect(s.t.state).toMatchObject({ busy: false, runningCount: 0, progress: null, queuePosition: null });
    expect(s.env.refresh).toHaveBeenCalledTimes(1);
  });

  it("a stop during the second of three files marks it failed, removes the third and shows no error", async () => {
    const s = await setup();
    localDirs(s, ["/u/D"]);
    const second = deferred<number>();
    s.fake.handle("upload", (args) => (args.args.local_path === "/u/b" ? second.promise : 1));
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.uploadPaths(["/u/a", "/u/b", "/u/c", "/u/D"]);
    });
    await flush();
    expect(s.t.state.records.map((r) => r.status)).toEqual(["done", "running", "queued"]);
    act(() => s.t.stopTransfer());
    expect(s.t.panelProps!.cancelling).toBe(true);
    await act(async () => {
      second.reject("Transfer cancelled");
      await done;
    });
    await flush();
    expect(s.t.state.records.map((r) => [r.localPath, r.status])).toEqual([
      ["/u/a", "done"],
      ["/u/b", "failed"],
    ]);
    expect(s.fake.argsOf("cancel_transfer")).toHaveLength(1);
    expect(s.fake.argsOf("upload_folder")).toEqual([]);
    expect(s.errors().filter(Boolean)).toEqual([]);
    expect(s.logMessages()).toContain("upload stopped by the user after 1");
  });

  it("a stop that lands between two files sends only the first, starts no folder and gives the button back", async () => {
    const s = await setup();
    localDirs(s, ["/u/D"]);
    s.fake.handle("upload", () => {
      // The native upload has finished when the stop arrives: nothing is running to cancel.
      s.t.stopTransfer();
      return 2;
    });
    await s.run((t) => t.uploadPaths(["/u/a", "/u/b", "/u/c", "/u/D"]));
    expect(s.fake.argsOf("upload").map((a) => a.args.local_path)).toEqual(["/u/a"]);
    expect(s.fake.argsOf("upload_folder")).toEqual([]);
    expect(s.t.state.records.map((r) => [r.localPath, r.status])).toEqual([["/u/a", "done"]]);
    expect(s.t.state).toMatchObject({ busy: false, runningCount: 0 });
    expect(s.t.panelProps?.onCancel).toBeUndefined();
    expect(s.errors().filter(Boolean)).toEqual([]);
    expect(s.notices().filter(Boolean)).toEqual([]);
    expect(s.logMessages()).toContain("upload stopped by the user after 1");
    expect(s.env.refresh).toHaveBeenCalledTimes(1);
  });

  // The native log as the native side writes it: a page line as it arrives, and a line of its own
  // about an upload as soon as that command arrives (a worker that fails at once), whenever its
  // answer reaches the page (at once, or late). The log reads in the order things happened: a
  // file's "uploading" (and the previous file's "uploaded") before the native side's line about it.
  it.each(
    (
      [
        ["ends", [], [], ["uploaded /u/c", "moved 3 files, 3.0 B in 0s"]],
        ["fails on the third file", ["/u/c"], [], ["upload stopped after 2: the Connection dropped", "moved 2 files, 2.0 B in 0s"]],
        [
          "stops between the second and third",
          [],
          ["/u/b"],
          ["stopping the running transfer at the user's request", "uploaded /u/b", "upload stopped by the user after 2", "moved 2 files, 2.0 B in 0s"],
        ],
        ["goes on to a folder", [], [], ["uploaded /u/c", "uploading folder /u/D"]],
      ] as [string, string[], string[], string[]][]
    ).flatMap(([ending, ...rest]) => [
      [ending, "at once", ...rest] as const,
      [ending, "late", ...rest] as const,
    ]),
  )("a run that %s logs each file's lines in order around the native side's own (answers %s)", async (ending, answers, failing, stopAfter, tail) => {
    const s = await setup();
    const nativeLog: string[] = [];
    const withFolder = ending === "goes on to a folder";
    localDirs(s, withFolder ? ["/u/D"] : []);
    s.fake.handle("log_from_frontend", (args) => {
      for (const line of args.lines) nativeLog.push(line.fields?.file ? `${line.message} ${line.fields.file}` : String(line.message));
      return null;
    });
    s.fake.handle("upload", async (args) => {
      const path = args.args.local_path as string;
      const fails = failing.includes(path);
      nativeLog.push(`native: ${fails ? "the upload failed" : "sent"} ${path}`);
      if (stopAfter.includes(path)) s.t.stopTransfer();
      if (answers === "late") await new Promise((wake) => setTimeout(wake, 5));
      if (fails) throw "IO error: gone";
      return 1;
    });
    s.fake.reply("upload_folder", { files: 1, skipped: 0, next_transfer_id: 9, root_path: "" });
    await s.run((t) => t.uploadPaths(["/u/a", "/u/b", "/u/c", ...(withFolder ? ["/u/D"] : [])]));
    const sent = stopAfter.length > 0 ? ["/u/a", "/u/b"] : ["/u/a", "/u/b", "/u/c"];
    expect(nativeLog.slice(0, -tail.length)).toEqual(
      sent.flatMap((path, i) => [
        ...(i > 0 ? [`uploaded ${sent[i - 1]}`] : []),
        `uploading ${path}`,
        `native: ${failing.includes(path) ? "the upload failed" : "sent"} ${path}`,
      ]),
    );
    expect(nativeLog.slice(-tail.length)).toEqual(tail);
  });

  // One message a file: the lines of the file before it ride with its upload, none goes on its own meanwhile.
  it("a run of loose files sends each file's two lines with its upload, in order", async () => {
    const s = await setup();
    localDirs(s, []);
    s.fake.reply("upload", 1);
    const porvale = (window as unknown as { webkit: { messageHandlers: { porvale: { postMessage(m: Posted): Promise<unknown> } } } })
      .webkit.messageHandlers.porvale;
    type Posted = { cmd?: string; args?: { args?: { local_path?: string } }; lines?: { message: string; fields: Record<string, string> }[] };
    const posted: Posted[] = [];
    const postMessage = porvale.postMessage;
    porvale.postMessage = (message) => {
      posted.push(message);
      return postMessage(message);
    };
    await s.run((t) => t.uploadPaths(["/u/a", "/u/b", "/u/c"]));
    const first = posted.findIndex((message) => message.cmd === "upload");
    const last = posted.map((message) => message.cmd).lastIndexOf("upload");
    expect(
      posted.slice(first, last + 1).map((message) => [
        message.cmd === "upload" ? `upload ${message.args?.args?.local_path}` : message.cmd,
        ...(message.lines ?? []).map((line) => `${line.message} ${line.fields.file}`),
      ]),
    ).toEqual([
      ["upload /u/a", "uploading /u/a"],
      ["upload /u/b", "uploaded /u/a", "uploading /u/b"],
      ["upload /u/c", "uploaded /u/b", "uploading /u/c"],
    ]);
    expect(s.logMessages()).toContain("uploaded");
  });

  it("when local_dirs fails every path goes to upload as a file", async () => {
    const s = await setup();
    s.fake.fail("local_dirs", "boom");
    s.fake.handle("upload", (args) => {
      if (args.args.local_path === "/u/D") throw "IO error: Is a directory";
      return 1;
    });
    await s.run((t) => t.uploadPaths(["/u/D"]));
    expect(s.fake.argsOf("upload_folder")).toEqual([]);
    expect(s.lastError()).toBe("Upload failed: IO error: Is a directory");
  });

  it.each([
    [1, 5, "Uploaded 5 files. 1 item was not copied: a link, or a name already taken in a folder being merged into."],
    [2, 1, "Uploaded 1 file. 2 items were not copied: a link, or a name already taken in a folder being merged into."],
  ])("skipped %i in folder results gives the notice", async (skipped, files, notice) => {
    const s = await setup();
    localDirs(s, ["/u/D"]);
    s.fake.reply("upload_folder", { files, skipped, next_transfer_id: files + 1, root_path: "" });
    await s.run((t) => t.uploadPaths(["/u/D"]));
    expect(s.notices().at(-1)).toBe(notice);
  });
});

describe("drops and the file picker", () => {
  it("dropped paths upload into the active folder; the overlay follows the drag", async () => {
    const s = await setup();
    localDirs(s, []);
    s.fake.reply("upload", 1);
    act(() => s.fake.dragEvent("enter", ["/u/a"]));
    expect(s.dropActive).toBe(true);
    // A motion carries no paths (the window sends them with the enter and the drop only).
    act(() => s.fake.dragEvent("over", []));
    expect(s.dropActive).toBe(true);
    act(() => s.fake.dragEvent("leave"));
    expect(s.dropActive).toBe(false);
    act(() => s.fake.drop(["/u/a", "/u/b"]));
    expect(s.dropActive).toBe(false);
    await flush();
    await flush();
    expect(uploadArgs(s).map((a) => a.local_path)).toEqual(["/u/a", "/u/b"]);
    // The folder's name goes in a field, which a redacted export replaces.
    expect(s.logs().find((l) => l.message === "2 file(s) dropped onto")!.fields).toEqual({ folder: "Camera" });
    expect(s.logs().filter((l) => l.message.includes("Camera"))).toEqual([]);
  });

  it("an empty drop changes nothing but hides the overlay", async () => {
    const s = await setup();
    act(() => s.fake.dragEvent("enter", []));
    act(() => s.fake.dragEvent("drop", []));
    await flush();
    expect(s.dropActive).toBe(false);
    expect(s.fake.argsOf("local_dirs")).toEqual([]);
    expect(s.errors()).toEqual([]);
  });

  it.each([
    ["a Transfers tab", { activeTab: transfersTab }],
    ["no tab", { activeTab: null }],
  ])("a drop with %s active is refused", async (_, patch) => {
    const s = await setup(patch);
    act(() => s.fake.drop(["/u/a"]));
    await flush();
    expect(s.lastError()).toBe("Connect a Device and open a folder before dropping files.");
    expect(s.fake.argsOf("local_dirs")).toEqual([]);
  });

  it("a drop while busy is refused", async () => {
    const s = await setup();
    act(() => s.t.setBusy(true));
    act(() => s.fake.drop(["/u/a"]));
    await flush();
    expect(s.lastError()).toBe("A transfer is already running. Wait for it to finish, then drop again.");
    expect(s.fake.argsOf("local_dirs")).toEqual([]);
  });

  it.each([
    ["one path", "/u/a", ["/u/a"]],
    ["a list", ["/u/a", "/u/b"], ["/u/a", "/u/b"]],
  ])("the picker's answer of %s is uploaded", async (_, answer, expected) => {
    const s = await setup();
    localDirs(s, []);
    s.fake.reply("upload", 1);
    s.fake.answerDialog("open", answer);
    await s.run((t) => t.chooseFilesToUpload());
    expect(s.fake.calls[0]).toEqual({ kind: "dialog", type: "open", options: { multiple: true } });
    expect(uploadArgs(s).map((a) => a.local_path)).toEqual(expected);
  });

  it("a cancelled picker starts nothing; a failed one says so", async () => {
    const s = await setup();
    await s.run((t) => t.chooseFilesToUpload());
    expect(s.fake.argsOf("local_dirs")).toEqual([]);
    expect(s.t.state.busy).toBe(false);
    s.fake.failDialog("open", "no portal");
    await s.run((t) => t.chooseFilesToUpload());
    expect(s.lastError()).toBe("Could not open the file picker: no portal");
  });
});
