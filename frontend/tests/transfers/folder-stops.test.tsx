// A folder run that stops because a folder could not be made, or a download's chosen folder
// could not be used, names that folder in the banner and keeps a Failed record of it,
// however the native side's events travel (the suite runs once per delivery mode of the
// fake: with the reply, after it, shuffled and doubled); and a failed run's wait for its
// stop report goes by the timer, not the wall clock.
import { act } from "@testing-library/react";
import { folder, setup, type Setup } from "./host";
import { stopReportWaitMs } from "../../src/transfers/fileRuns";
import type { FailedFolderKind } from "../../src/bridge";

const fileEvent = (transfer_id: number, local_path: string) => ({
  transfer_id,
  name: local_path.slice(local_path.lastIndexOf("/") + 1),
  bytes: 10,
  local_path,
});

/** A folder command that writes `written` files, then stops at the folder `failedAt` (of that kind) with `answer`. */
function stopsAtFolder(
  s: Setup,
  command: "upload_folder" | "download_folder",
  root: string,
  written: number,
  failedAt: string,
  cause: string,
  answer: string,
  kind: FailedFolderKind = "not_made",
) {
  s.fake.handle(command, (args) => {
    const first = Number(args.args.transfer_id);
    for (let k = 0; k < written; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `${root}/f${k}`));
    s.fake.emit("transfer:folder-failed", {
      transfer_id: first,
      files: written,
      reason: answer,
      failed_file: null,
      failed_folder: { name: failedAt.slice(failedAt.lastIndexOf("/") + 1), local_path: failedAt, cause, kind },
      // A folder upload's report names its attempt's rule, as the native side does.
      collision: "collision" in args.args ? (args.args.collision ?? "Refuse") : null,
    });
    throw answer;
  });
}

const rows = [
  {
    label: "an upload the Device refuses a subfolder of",
    start: async (s: Setup) => {
      s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
      stopsAtFolder(s, "upload_folder", "/u/Tree", 2, "/u/Tree/sub", "access denied", "MTP error: access denied");
      await s.run((t) => t.uploadPaths(["/u/Tree"]));
    },
    written: 2,
    failed: "sub",
    banner: "Uploaded 2 files, then stopped: The Device did not make the folder Tree/sub: access denied.",
    detail: "MTP error: access denied",
    record: { direction: "upload", from: "/u/Tree", to: "Device: Camera", localPath: "/u/Tree/sub" },
  },
  {
    label: "a download whose subfolder the computer would not make",
    start: async (s: Setup) => {
      s.fake.answerDialog("open", "/home/u/in");
      const answer = "IO error: Permission denied. Files already written to /home/u/in are intact.";
      stopsAtFolder(s, "download_folder", "/home/u/in/Trip", 2, "/home/u/in/Trip/sub", "Permission denied", answer);
      await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    },
    written: 2,
    failed: "sub",
    banner: "Download stopped after 2 files: The folder Trip/sub could not be made on this computer: Permission denied.",
    detail: "IO error: Permission denied. Files already written to /home/u/in are intact.",
    // The folder is not there: the record reveals the one that should have held it.
    record: { direction: "download", from: "Device: Camera", to: "/home/u/in", localPath: "/home/u/in/Trip" },
  },
  {
    label: "a download whose chosen folder is a file by the time it runs",
    start: async (s: Setup) => {
      s.fake.answerDialog("open", "/home/u/in");
      stopsAtFolder(s, "download_folder", "/home/u/in/Trip", 0, "/home/u/in", "Not a directory", "IO error: Not a directory", "chosen_not_a_folder");
      await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    },
    written: 0,
    failed: "in",
    banner: "Download stopped after 0 files: The chosen folder /home/u/in is no longer a folder on this computer: a file stands in its way.",
    detail: "IO error: Not a directory",
    // The file stands where the folder was: the record reveals the folder that holds it.
    record: { direction: "download", from: "Device: Camera", to: "/home/u/in", localPath: "/home/u" },
  },
  {
    label: "a download whose chosen folder may not be made",
    start: async (s: Setup) => {
      s.fake.answerDialog("open", "/home/u/in/new");
      stopsAtFolder(s, "download_folder", "/home/u/in/new/Trip", 0, "/home/u/in/new", "Permission denied", "IO error: Permission denied", "chosen_unusable");
      await s.run((t) => t.downloadEntries([folder(200, "Trip")]));
    },
    written: 0,
    failed: "new",
    banner: "Download stopped after 0 files: The chosen folder /home/u/in/new could not be used on this computer: Permission denied.",
    detail: "IO error: Permission denied",
    record: { direction: "download", from: "Device: Camera", to: "/home/u/in/new", localPath: "/home/u/in" },
  },
];

describe("a folder run that stops at a folder it could not make or use", () => {
  it.each(rows)("$label names the folder and keeps a Failed record of it after its files", async (row) => {
    const s = await setup();
    await row.start(s);
    expect(s.lastError()).toBe(row.banner);
    // The log keeps the native side's own words.
    expect(s.logs().find((line) => line.level === "error")?.fields.detail).toBe(row.detail);
    const records = s.t.state.records;
    expect(records.map((r) => [r.name, r.status])).toEqual([
      ...Array.from({ length: row.written }, (_, k) => [`f${k}`, "done"]),
      [row.failed, "failed"],
    ]);
    expect(records.at(-1)).toMatchObject({ ...row.record, bytes: 0, reason: row.banner.slice(row.banner.indexOf(": ") + 2) });
  });
});

describe("the wait for a failed run's stop report", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("a wall clock set back an hour meanwhile does not hold the run's end", async () => {
    const s = await setup();
    s.fake.answerDialog("open", "/home/u/in");
    // The report never comes: the run ends when the wait is over.
    s.fake.fail("download_folder", "MTP error: device error: unreadable");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const flow = s.t.downloadEntries([folder(200, "Trip")]);
    for (let i = 0; i < 5; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
    expect(s.t.store.getState().runningCount).toBe(1);
    vi.setSystemTime(Date.now() - 3_600_000);
    await act(() => vi.advanceTimersByTimeAsync(stopReportWaitMs + 50));
    expect(s.t.store.getState().runningCount).toBe(0);
    expect(s.lastError()).toBe("Download stopped after 0 files: MTP error: device error: unreadable");
    expect(s.logs().find((line) => line.level === "error")?.message).toBe("bulk download stopped after 0 file(s)");
    vi.useRealTimers();
    await act(() => flow);
  });
});
