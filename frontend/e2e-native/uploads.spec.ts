import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { connect, expect, listedTransferRecords, openFolder, rowOf, test } from "./fixtures";
import { internal } from "./phone";

const documents = `${internal}/Documents`;

const completed = (page: import("@playwright/test").Page) =>
  page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /^Completed \d+$/ });

async function localFiles(dir: string, files: Record<string, string>): Promise<string[]> {
  await mkdir(dir, { recursive: true });
  for (const [name, text] of Object.entries(files)) await writeFile(join(dir, name), text);
  return Object.keys(files).map((name) => join(dir, name));
}

test("files picked in the open panel and files dropped on the window arrive whole in the open folder", async ({ page, native, disk }) => {
  const picked = await localFiles(disk, { "one.txt": "one\n", "two.txt": "two two\n" });
  const dropped = await localFiles(join(disk, "drop"), { "three.txt": "three three three\n" });
  await connect(page);
  await openFolder(page, "Documents");

  await page.getByRole("button", { name: "Upload to Documents…" }).click();
  expect((await native.answerDialog("open", picked)).options).toMatchObject({ multiple: true });
  await expect(rowOf(page, "two.txt")).toBeVisible();
  expect((await native.content(`${documents}/one.txt`)).toString()).toBe("one\n");
  expect((await native.content(`${documents}/two.txt`)).toString()).toBe("two two\n");

  // A drop while the run still ends is refused; wait for it as a user does.
  await expect(page.getByRole("button", { name: "Upload to Documents…" })).toBeEnabled();
  await native.drop(dropped);
  await expect(rowOf(page, "three.txt")).toBeVisible();
  expect((await native.content(`${documents}/three.txt`)).toString()).toBe("three three three\n");
  await expect(completed(page)).toHaveText(/3$/);
  expect(await native.names(documents)).toEqual([".nomedia", "Old", "notes.txt", "one.txt", "report.pdf", "three.txt", "two.txt"]);
});

test("an upload onto a taken name asks: No keeps the Object, Yes replaces it", async ({ page, native, disk }) => {
  const [notes] = await localFiles(disk, { "notes.txt": "buy bread and cheese\n" });
  await connect(page);
  await openFolder(page, "Documents");

  await native.drop([notes]);
  expect((await native.answerDialog("ask", false)).options.message).toMatch(/notes\.txt already exists in Documents/);
  await native.settled();
  await expect(page.getByRole("button", { name: "Upload to Documents…" })).toBeEnabled();
  expect((await native.content(`${documents}/notes.txt`)).toString()).toBe("buy milk\n");

  await native.drop([notes]);
  await native.answerDialog("ask", true);
  await expect.poll(async () => (await native.content(`${documents}/notes.txt`)).toString()).toBe("buy bread and cheese\n");
  expect((await native.children(documents)).filter((object) => object.name === "notes.txt")).toHaveLength(1);
  // The copy travelled under a scratch name of the program's; the panel names the user's file.
  await expect(page.locator("[data-slot=transfer-progress] [data-slot=transfer-file]")).toHaveText("notes.txt");
});

test("a file dropped onto the name of a folder is refused without a Replace question, and the folder stays alone under it", async ({ page, native, disk }) => {
  const [file] = await localFiles(disk, { Old: "a file, not a folder\n" });
  await connect(page);
  await openFolder(page, "Documents");
  await native.sim("clear_requests");

  await native.drop([file]);
  await expect(page.getByRole("alert")).toContainText("Old already exists in this folder");
  await native.settled();
  expect(native.openDialogs).toEqual([]);
  expect(native.events("transfer:progress")).toEqual([]);
  expect((await native.requests()).filter((request) => request.startsWith("send_object"))).toEqual([]);
  expect((await native.children(documents)).filter((object) => object.name === "Old").map((object) => object.folder)).toEqual([true]);
});

test("a dropped folder whose name is taken is merged or kept beside the one there, as chosen", async ({ page, native, disk }) => {
  const old = join(disk, "Old");
  await localFiles(old, { "a.txt": "local a\n", "c.txt": "local c\n" });
  await connect(page);
  await openFolder(page, "Documents");

  await native.drop([old]);
  const question = await native.answerDialog("ask_three", 0);
  expect(question.options.buttons).toEqual(["Merge", "Keep Both", "Cancel"]);
  await expect.poll(() => native.names(`${documents}/Old`)).toEqual(["a.txt", "b.txt", "c.txt"]);
  // Merging leaves what has the same name alone.
  expect((await native.content(`${documents}/Old/a.txt`)).toString()).toBe("first\n");
  expect((await native.content(`${documents}/Old/c.txt`)).toString()).toBe("local c\n");

  await native.settled();
  await expect(page.getByRole("button", { name: "Upload to Documents…" })).toBeEnabled();
  await native.drop([old]);
  await native.answerDialog("ask_three", 1);
  await expect.poll(async () => (await native.children(documents)).filter((o) => o.folder && o.name.startsWith("Old")).length).toBe(2);
  const copy = (await native.children(documents)).find((o) => o.folder && o.name !== "Old" && o.name.startsWith("Old"))!;
  expect(await native.names(`${documents}/${copy.name}`)).toEqual(["a.txt", "c.txt"]);
  expect((await native.content(`${documents}/${copy.name}/a.txt`)).toString()).toBe("local a\n");
  await expect(rowOf(page, copy.name)).toBeVisible();
});

test("folder uploads record every file they copied, whenever the file events arrive", async ({ page, native, disk }) => {
  const folders: string[] = [];
  const trips = Array.from({ length: 20 }, (_, i) => `Trip ${String(i + 1).padStart(2, "0")}`);
  for (const name of trips) {
    const dir = join(disk, name);
    await localFiles(dir, { "1.txt": `${name} 1`, "2.txt": `${name} 2`, "3.txt": `${name} 3` });
    folders.push(dir);
  }
  await connect(page);
  await openFolder(page, "Documents");
  await native.drop(folders);
  await expect.poll(async () => (await native.children(documents)).filter((o) => o.name.startsWith("Trip")).length).toBe(trips.length);
  for (const name of trips) {
    expect(await native.names(`${documents}/${name}`)).toEqual(["1.txt", "2.txt", "3.txt"]);
  }
  await native.settled();
  await expect(page.getByRole("button", { name: "Upload to Documents…" })).toBeEnabled();
  await expect(completed(page)).toHaveText(new RegExp(`${3 * trips.length}$`));
  await completed(page).click();
  await expect(page.getByText(`${3 * trips.length} completed`)).toBeVisible();
  expect((await listedTransferRecords(page)).size).toBe(3 * trips.length);
});

test("dropped loose files whose third fails: the log reads in order, and the native line names that file", async ({ page, native, disk }) => {
  const names = ["d1_01.txt", "d1_02.txt", "d1_03.txt", "d1_04.txt", "d1_05.txt"];
  const paths = await localFiles(join(disk, "d1"), Object.fromEntries(names.map((name) => [name, `${name}\n`])));
  await connect(page);
  await openFolder(page, "Documents");
  // The Device refuses the third file at once, before the page could have sent a line after it.
  await native.sim("fault", { fault: { fault: "upload_fail", op: "send_object", call: 3, phase: "create", kind: "Io", detail: "pipe stall" } });
  await native.drop(paths);
  await expect(page.getByRole("alert")).toContainText("Uploaded 2 of 5, then stopped");

  const lines = await page.evaluate(async () => {
    const bridge = (window as unknown as { webkit: { messageHandlers: { porvale: { postMessage(m: unknown): Promise<{ value?: string[] }> } } } }).webkit;
    const answer = await bridge.messageHandlers.porvale.postMessage({ kind: "invoke", cmd: "log_backlog", args: {} });
    return answer.value ?? [];
  });
  const at = (what: RegExp) => {
    const index = lines.findIndex((line) => what.test(line));
    expect(index, `a line ${what}`).toBeGreaterThanOrEqual(0);
    return index;
  };
  const uploaded = at(/ INFO uploaded file="[^"]*\/d1_02\.txt"/);
  const uploading = at(/ INFO uploading file="[^"]*\/d1_03\.txt"/);
  const failed = at(/ INFO the upload failed after /);
  const stopped = at(/ ERROR upload stopped after 2/);
  expect([uploaded, uploading, failed, stopped]).toEqual([uploaded, uploading, failed, stopped].sort((a, b) => a - b));
  // The user's file, with the name it was sent under as the detail.
  expect(lines[failed]).toMatch(/ file="d1_03\.txt"/);
  expect(lines[failed]).toMatch(/ detail="d1_03\.txt\.pv-incoming-[0-9a-f]+\.txt"/);
});

// A question still open when the phone leaves belongs to the session it was asked in: however
// it is answered, and whenever, nothing more of its run goes to the Device.
for (const [question, when] of [
  ["Replace", "after an unplug and a replug"],
  ["Merge", "while unplugged"],
] as const) {
  test(`the ${question} question answered ${when} sends nothing more of its run`, async ({ page, native, disk }) => {
    const dropped =
      question === "Replace"
        ? await localFiles(disk, { "notes.txt": "new notes\n", "n1.txt": "one\n", "n2.txt": "two\n" })
        : [join(disk, "Old"), join(disk, "Later")];
    if (question === "Merge") {
      await localFiles(join(disk, "Old"), { "c.txt": "local c\n" });
      await localFiles(join(disk, "Later"), { "d.txt": "local d\n" });
    }
    await connect(page);
    await openFolder(page, "Documents");
    const before = await native.names(documents);

    await native.drop(dropped);
    const asked = await native.dialog();
    expect(asked.kind).toBe(question === "Replace" ? "ask" : "ask_three");
    await native.sim("unplug");
    await expect(page.getByText("This tab needs reopening")).toBeVisible();
    if (when !== "while unplugged") {
      await native.sim("plug");
      await expect(rowOf(page, "report.pdf")).toBeVisible({ timeout: 40_000 });
    }
    await native.sim("clear_requests");
    await native.answerOpenDialog(question === "Replace" ? true : 0);

    const unsent = question === "Replace" ? ["n1.txt", "n2.txt", "notes.txt"] : ["Later", "Old"];
    const first = question === "Replace" ? "notes.txt" : "Old";
    await expect(page.getByRole("alert")).toContainText(`The Device was disconnected before ${first} and ${unsent.length - 1} more were sent.`);
    await expect(page.locator("[data-slot=transfer-reason]")).toHaveCount(unsent.length);
    const reasons = await page.locator("[data-slot=transfer-reason]").allTextContents();
    expect(reasons.sort()).toEqual(unsent.map((name) => `The Device was disconnected before ${name} was sent.`));
    await native.settled();
    expect((await native.requests()).filter((request) => /send_object|create_folder|delete/.test(request))).toEqual([]);
    if (when !== "while unplugged") {
      expect(await native.names(documents)).toEqual(before);
      expect((await native.content(`${documents}/notes.txt`)).toString()).toBe("buy milk\n");
    }
  });
}

// Unplugged while a file of a dropped folder, already under its name with all its bytes, is
// read back for its checksum: that file is counted as finished and recorded as Complete, not
// Verified, and the banner says it is on the Device but could not be checked.
test("a folder upload cut off in a file's check records that file as complete, not verified, and says so", async ({ page, native, disk }) => {
  const dir = join(disk, "Many");
  await localFiles(dir, Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`f${i}.bin`, `file ${i}\n`.repeat(40)])));
  await connect(page);
  await native.menu("verify_checksum", true);
  await openFolder(page, "Documents");
  await native.sim("fault", { fault: { fault: "error", op: "read_whole", kind: "Disconnected", unplug: true, call: 3 } });

  await native.drop([dir]);
  const alert = page.getByRole("alert");
  await expect(alert).toContainText("Uploaded 3 files, then stopped:");
  const named = /(f\d\.bin) is on the Device, but it could not be checked\./.exec((await alert.textContent()) ?? "");
  expect(named, "the banner names the file that could not be checked").not.toBeNull();
  const counter = (label: string) => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: new RegExp(`^${label} \\d+$`) });
  await expect(counter("Completed")).toHaveText(/3$/);
  await expect(counter("Verified")).toHaveText(/2$/);
  await native.settled();
  const [stop] = native.events("transfer:folder-failed") as { failed_file: unknown; unchecked_file: { name: string } }[];
  expect(stop.failed_file).toBeNull();
  expect(stop.unchecked_file.name).toBe(named![1]);
  await native.sim("plug");
  await expect.poll(() => native.names(`${documents}/Many`), { timeout: 40_000 }).toContain(named![1]);
  expect((await native.content(`${documents}/Many/${named![1]}`)).toString()).toBe(`file ${named![1][1]}\n`.repeat(40));
});
