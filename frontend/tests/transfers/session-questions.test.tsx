import { act } from "@testing-library/react";
import { deferred, file, flush, setup } from "./host";
import type { Transfers } from "../../src/transfers";

type S = Awaited<ReturnType<typeof setup>>;

// A question or a picker about an Object is answered by a user who may have been reading it
// while the Device left: what is answered after its session ended copies and deletes nothing.
describe("a question about an Object answered after its session", () => {
  it.each<[string, "ask" | "save" | "open", unknown, (t: Transfers) => Promise<void>]>([
    ["the move question, Yes", "ask", true, (t) => t.moveEntryToMac(file(5, "a.jpg"))],
    ["the save panel of a download, a path", "save", "/home/u/a.jpg", (t) => t.downloadEntry(file(5, "a.jpg"))],
    ["the folder picker of a download, a folder", "open", "/home/u", (t) => t.downloadEntries([file(5, "a.jpg")])],
  ])("%s, acts on nothing", async (_, dialog, answer, flow) => {
    const s: S = await setup();
    if (dialog !== "save") s.fake.answerDialog("save", "/home/u/a.jpg");
    s.fake.handle("download", () => ({ bytes: 10, local_path: "/home/u/a.jpg" }));
    s.fake.holdDialog(dialog);
    let done!: Promise<void>;
    await act(async () => {
      done = flow(s.t);
    });
    await flush();
    s.session.value += 1;
    await act(async () => {
      s.fake.releaseDialog(dialog, answer);
      await done;
    });
    expect(s.fake.argsOf("download")).toEqual([]);
    expect(s.fake.calls.filter((call) => call.kind === "dialog").map((call) => call.kind === "dialog" && call.type)).toEqual([dialog]);
    expect(s.t.state.records).toEqual([]);
    expect(s.errors().filter(Boolean)).toEqual([]);
  });

  it("answered in the session it was asked in, the move goes on", async () => {
    const s: S = await setup();
    s.fake.answerDialog("save", "/home/u/a.jpg");
    s.fake.handle("download", () => ({ bytes: 10, local_path: "/home/u/a.jpg" }));
    s.fake.holdDialog("ask");
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.moveEntryToMac(file(5, "a.jpg"));
    });
    await flush();
    await act(async () => {
      s.fake.releaseDialog("ask", true);
      await done;
    });
    expect(s.fake.argsOf("download")).toEqual([expect.objectContaining({ args: expect.objectContaining({ object_handle: 5, delete_source: true }) })]);
  });

  it("the Replace question of an upload, Yes, sends nothing over the Object there", async () => {
    const s: S = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => false));
    s.fake.handle("upload", (args) => {
      if (!args.args.overwrite) throw "a.txt already exists in this folder";
      return 1;
    });
    s.fake.holdDialog("ask");
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.uploadPaths(["/u/a.txt"]);
    });
    await flush();
    s.session.value += 1;
    await act(async () => {
      s.fake.releaseDialog("ask", true);
      await done;
    });
    expect(s.fake.argsOf("upload").map((call) => call.args.overwrite)).toEqual([false]);
  });

  it.each([
    [0, "Merge"],
    [1, "Keep Both"],
  ])("the taken folder question of an upload, %i (%s), sends the folder no second time", async (answer) => {
    const s: S = await setup();
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
    s.fake.handle("upload_folder", (args) => {
      if (args.args.collision === "Refuse") throw "Trip already exists in this folder";
      return { files: 1, skipped: 0, next_transfer_id: 2, root_path: "" };
    });
    const asked = deferred<number>();
    s.fake.handle("ask_three", () => asked.promise);
    let done!: Promise<void>;
    await act(async () => {
      done = s.t.uploadPaths(["/u/Trip"]);
    });
    await flush();
    expect(s.fake.argsOf("ask_three")).toHaveLength(1);
    s.session.value += 1;
    await act(async () => {
      asked.resolve(answer);
      await done;
    });
    expect(s.fake.argsOf("upload_folder").map((call) => call.args.collision)).toEqual(["Refuse"]);
  });
});
