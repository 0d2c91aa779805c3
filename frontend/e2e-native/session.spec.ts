import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { connect, expect, openFolder, pressConnect, rowOf, test } from "./fixtures";
import { internal } from "./phone";

const documents = `${internal}/Documents`;
const stopButton = (page: import("@playwright/test").Page) => page.getByRole("button", { name: /^(Stop transfer|Stopping…)$/ });

test("Stop between two files of an upload run sends none of the files after it", async ({ page, native, disk }) => {
  const paths: string[] = [];
  for (const name of ["s1.txt", "s2.txt", "s3.txt"]) {
    await writeFile(join(disk, name), `${name}\n`);
    paths.push(join(disk, name));
  }
  await connect(page);
  await openFolder(page, "Documents");
  // The first file's reply reaches the page only after the Stop: nothing runs natively then.
  const held = native.holdReply("upload");
  await native.drop(paths);
  await held.reached;
  await stopButton(page).click();
  await native.waitForReply("cancel_transfer");
  held.release();
  await native.settled();
  await expect(stopButton(page)).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Upload to Documents…" })).toBeEnabled();
  const sent = (await native.requests()).filter((request) => request.startsWith("send_object"));
  expect(sent).toHaveLength(1);
  expect(sent[0]).toContain(" s1.txt");
  expect(await native.find(`${documents}/s1.txt`)).not.toBeNull();
  expect(await native.find(`${documents}/s2.txt`)).toBeNull();
  expect(await native.find(`${documents}/s3.txt`)).toBeNull();
});

test("Stop during a download leaves nothing on the disk and the Object on the device", async ({ page, native, disk }) => {
  await connect(page);
  await native.sim("fault", { fault: { fault: "hang", op: "read_whole" } });
  await page.getByRole("main").getByRole("button", { name: "Download big.bin" }).click();
  await native.answerDialog("save", join(disk, "big.bin"));
  await expect.poll(async () => (await native.requests()).some((request) => request.startsWith("read_whole"))).toBe(true);
  await stopButton(page).click();
  await native.sim("release_stalls");
  await expect(stopButton(page)).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Upload to Internal storage…" })).toBeEnabled();
  await native.settled();
  expect(await readdir(disk)).toEqual([]);
  expect(await native.find(`${internal}/big.bin`)).not.toBeNull();
});

test("an unplug in the middle of a download fails it, leaves no file, and the reconnect brings the folder back", async ({ page, native, disk }) => {
  await connect(page);
  await openFolder(page, "Documents");
  await native.sim("fault", { fault: { fault: "disconnect", op: "read_whole", at_byte: 50_000 } });
  await page.getByRole("main").getByRole("button", { name: "Download report.pdf" }).click();
  await native.answerDialog("save", join(disk, "report.pdf"));
  await expect(page.getByRole("alert")).toContainText("Download failed");
  await native.sim("unplug");
  await expect(page.getByText("This tab needs reopening")).toBeVisible();
  expect(await readdir(disk)).toEqual([]);

  await native.sim("plug");
  // The arrival connects again on its own and walks the tab's folder by its names.
  await expect(page.getByRole("main").getByText("report.pdf", { exact: true })).toBeVisible({ timeout: 40_000 });
  const report = await native.find(`${documents}/report.pdf`);
  await expect(page.getByRole("main").locator(`[data-handle="${report!.handle}"]`)).toBeVisible();
  await page.getByRole("main").getByRole("button", { name: "Download report.pdf" }).click();
  await native.answerDialog("save", join(disk, "report.pdf"));
  await expect.poll(() => readdir(disk)).toEqual(["report.pdf"]);
  await native.settled();
  expect(await readFile(join(disk, "report.pdf"))).toEqual(await native.content(`${documents}/report.pdf`));
});

test("eject closes the session and the tabs; a scan finds the phone again and Connect opens it", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await page.getByRole("button", { name: "Eject" }).click();
  await expect(page.getByRole("tab")).toHaveCount(0);
  await expect(page.getByRole("alert")).toHaveCount(0);
  await native.settled();
  expect((await native.requests()).at(-1)).toBe("close");
  await expect(page.getByText("Device ejected")).toBeVisible();
  await page.getByRole("button", { name: "Scan" }).click();
  await pressConnect(page);
  await expect(page.getByRole("main").getByText("DCIM", { exact: true })).toBeVisible();
});

test("a download run of several files stops at the file after the Stop", async ({ page, native, disk }) => {
  await mkdir(join(disk, "out"));
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  const main = page.getByRole("main");
  for (const name of ["IMG_0001.jpg", "IMG_0002.jpg", "VID_0003.mp4"]) await main.getByRole("checkbox", { name: `Select ${name}` }).click();
  const held = native.holdReply("download");
  await main.getByRole("button", { name: "Download", exact: true }).click();
  await native.answerDialog("open", join(disk, "out"));
  await held.reached;
  await stopButton(page).click();
  held.release();
  await native.settled();
  await expect(stopButton(page)).toHaveCount(0);
  expect(await readdir(join(disk, "out"))).toEqual(["IMG_0001.jpg"]);
});

test("after a reconnect the page keeps no handle of the old session: no move mark, no rename form", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "Documents");
  const main = page.getByRole("main");
  await main.getByRole("checkbox", { name: "Select report.pdf" }).click();
  await main.getByRole("button", { name: "Move on Device…" }).click();
  await expect(main.getByText("1 Object from Documents ready to move")).toBeVisible();
  await main.getByRole("button", { name: "Rename notes.txt" }).click();
  await expect(page.getByRole("textbox", { name: "New name" })).toBeVisible();

  await native.sim("unplug");
  await expect(page.getByText("This tab needs reopening")).toBeVisible();
  await native.sim("plug");
  await expect(rowOf(page, "report.pdf")).toBeVisible({ timeout: 40_000 });
  await expect(main.getByText("ready to move")).toHaveCount(0);
  await expect(page.getByRole("textbox", { name: "New name" })).toHaveCount(0);
  await expect(main.locator("[data-selected]")).toHaveCount(0);
});
