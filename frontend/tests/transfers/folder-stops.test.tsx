// A folder run that stops because a folder could not be made names that folder in the
// banner and keeps a Failed record of it, however the native side's events travel (the
// suite runs once per delivery mode of the fake: with the reply, after it, shuffled and
// doubled); and a failed run's wait for its stop report goes by the timer, not the wall clock.
import { act } from "@testing-library/react";
import { folder, setup, type Setup } from "./host";
import { stopReportWaitMs } from "../../src/transfers/fileRuns";

const fileEvent = (transfer_id: number, local_path: string) => ({
  transfer_id,
  name: local_path.slice(local_path.lastIndexOf("/") + 1),
  bytes: 10,
  local_path,
});

/** A folder command that writes `written` files, then stops at the folder `failedAt` with `answer`. */
function stopsAtFolder(s: Setup, command: "upload_folder" | "download_folder", root: string, written: number, failedAt: string, cause: string, answer: string) {
  s.fake.handle(command, (args) => {
    const first = Number(args.args.transfer_id);
    for (let k = 0; k < written; k += 1) s.fake.emit("transfer:file", fileEvent(first + k, `${root}/f${k}`));
    s.fake.emit("transfer:folder-failed", {
      transfer_id: first,
      files: written,
      reason: answer,
      failed_file: null,
      failed_folder: { name: failedAt.slice(failedAt.lastIndexOf("/") + 1), local_path: failedAt, cause },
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
    banner: "Download stopped after 2 files: The folder Trip/sub could not be made on this computer: Permission denied.",
    detail: "IO error: Permission denied. Files already written to /home/u/in are intact.",
    // The folder is not there: the record reveals the one that should have held it.
    record: { direction: "download", from: "Device: Camera", to: "/home/u/in", localPath: "/home/u/in/Trip" },
  },
];

describe("a folder run that stops at a folder it could not make", () => {
  it.each(rows)("$label names the folder and keeps a Failed record of it after its files", async (row) => {
    const s = await setup();
    await row.start(s);
    expect(s.lastError()).toBe(row.banner);
    // The log keeps the native side's own words.
    expect(s.logs().find((line) => line.level === "error")?.fields.detail).toBe(row.detail);
    const records = s.t.state.records;
    expect(records.map((r) => [r.name, r.status])).toEqual([
      ["f0", "done"],
      ["f1", "done"],
      ["sub", "failed"],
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
