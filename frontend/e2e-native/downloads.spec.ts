import { readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { connect, expect, listedTransferRecords, openFolder, rowOf, test } from "./fixtures";
import { internal } from "./phone";

const camera = `${internal}/DCIM/Camera`;

const counter = (page: import("@playwright/test").Page, label: "Completed" | "Verified") =>
  page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: new RegExp(`^${label} \\d+$`) });

test("a download to a fresh name and one over an existing file both hold the device's bytes and nothing else", async ({ page, native, disk }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  const main = page.getByRole("main");

  await main.getByRole("button", { name: "Download IMG_0001.jpg" }).click();
  expect((await native.answerDialog("save", join(disk, "first.jpg"))).options.default_path).toBe("IMG_0001.jpg");
  await expect(counter(page, "Completed")).toHaveText(/1$/);
  expect(await readFile(join(disk, "first.jpg"))).toEqual(await native.content(`${camera}/IMG_0001.jpg`));

  // The save panel has asked before it overwrites; the old file is replaced whole.
  await writeFile(join(disk, "second.jpg"), "an older file that is much shorter");
  await main.getByRole("button", { name: "Download IMG_0002.jpg" }).click();
  await native.answerDialog("save", join(disk, "second.jpg"));
  await expect(counter(page, "Completed")).toHaveText(/2$/);
  expect(await readFile(join(disk, "second.jpg"))).toEqual(await native.content(`${camera}/IMG_0002.jpg`));
  expect((await readdir(disk)).sort()).toEqual(["first.jpg", "second.jpg"]);
  await expect(counter(page, "Verified")).toHaveText(/0$/);
});

test("a verified download is counted as verified; a move to the computer removes the Object once the copy is sound", async ({ page, native, disk }) => {
  await connect(page);
  await native.menu("verify_checksum", true);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  const main = page.getByRole("main");

  await main.getByRole("button", { name: "Download IMG_0002.jpg" }).click();
  await native.answerDialog("save", join(disk, "IMG_0002.jpg"));
  await expect(counter(page, "Verified")).toHaveText(/1$/);
  expect(await readFile(join(disk, "IMG_0002.jpg"))).toEqual(await native.content(`${camera}/IMG_0002.jpg`));

  const video = await native.content(`${camera}/VID_0003.mp4`);
  await main.getByRole("button", { name: /^Move VID_0003\.mp4 to the / }).click();
  await native.answerDialog("ask", true);
  await native.answerDialog("save", join(disk, "VID_0003.mp4"));
  await expect(rowOf(page, "VID_0003.mp4")).toHaveCount(0);
  expect(await native.find(`${camera}/VID_0003.mp4`)).toBeNull();
  expect(await readFile(join(disk, "VID_0003.mp4"))).toEqual(video);
  await expect(counter(page, "Verified")).toHaveText(/2$/);
});

// Only the first read is spoilt: the check reads the Object again and finds the difference.
// The copy that failed stays on the disk for the user to judge; the Object is not deleted.
test("a move whose copy fails its check keeps the Object on the device", async ({ page, native, disk }) => {
  await connect(page);
  await native.menu("verify_checksum", true);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  await native.sim("fault", { fault: { fault: "corrupt", object: `${camera}/VID_0003.mp4`, from: 1000, length: 10, call: 1 } });
  await page.getByRole("main").getByRole("button", { name: /^Move VID_0003\.mp4 to the / }).click();
  await native.answerDialog("ask", true);
  await native.answerDialog("save", join(disk, "VID_0003.mp4"));
  await expect(page.getByRole("alert")).toContainText("Move failed");
  expect(await native.find(`${camera}/VID_0003.mp4`)).not.toBeNull();
  await expect(rowOf(page, "VID_0003.mp4")).toHaveCount(1);
});

test("folder downloads record every file they copied, in the counts and in the Transfers tab", async ({ page, native, disk }) => {
  await connect(page);
  await openFolder(page, "Albums");
  const main = page.getByRole("main");
  await main.getByRole("checkbox", { name: "Select all" }).click();
  await main.getByRole("button", { name: "Download", exact: true }).click();
  expect((await native.answerDialog("open", disk)).options).toMatchObject({ directory: true });

  const files: Array<{ name: string; size: number; local: string }> = [];
  for (const album of await native.children(`${internal}/Albums`)) {
    for (const song of await native.children(`${internal}/Albums/${album.name}`)) {
      files.push({ name: `${album.name}/${song.name}`, size: song.size, local: join(disk, album.name, song.name) });
    }
  }
  expect(files).toHaveLength(60);
  await expect(page.getByRole("button", { name: /^Upload to / })).toBeEnabled();
  await native.settled();
  for (const file of files) expect((await readFile(file.local)).length).toBe(file.size);
  await expect(counter(page, "Completed")).toHaveText(new RegExp(`${files.length}$`));

  await counter(page, "Completed").click();
  await expect(page.getByText(`${files.length} completed`)).toBeVisible();
  expect((await listedTransferRecords(page)).size).toBe(files.length);
});

/** The To cell of the Transfers tab's record of `name`: it shows the local side in the file manager. */
const toCell = (page: import("@playwright/test").Page, name: string) =>
  page
    .locator('[data-slot="transfers-table"] [data-record]')
    .filter({ hasText: name })
    .locator('[data-slot="location-cell"]')
    .nth(1)
    .getByRole("button");

test("a one-file download that failed reveals the folder it was going to, where nothing was written", async ({ page, native, disk }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  await native.sim("fault", {
    fault: { fault: "error", op: "read_whole", object: `${camera}/IMG_0001.jpg`, kind: "DeviceError", detail: "unreadable" },
  });
  await page.getByRole("main").getByRole("button", { name: "Download IMG_0001.jpg" }).click();
  await native.answerDialog("save", join(disk, "fail.bin"));
  await expect(page.getByRole("alert")).toContainText("Download failed: MTP error: device error: unreadable");
  expect(await readdir(disk)).toEqual([]);

  await counter(page, "Completed").click();
  await toCell(page, "IMG_0001.jpg").click();
  expect((await native.waitForLine((line) => "reveal" in line)).reveal).toBe(disk);
  await expect(page.getByRole("alert")).not.toContainText("Could not reveal");
});

test("a folder download whose chosen folder is a file names it and leaves a Failed record that reveals where it stands", async ({ page, native, disk }) => {
  await connect(page);
  const main = page.getByRole("main");
  await main.getByRole("checkbox", { name: "Select Albums" }).click();
  await main.getByRole("button", { name: "Download", exact: true }).click();
  // The folder the picker gave is a file by the time the command runs.
  const chosen = join(disk, "Chosen");
  await writeFile(chosen, "a file now");
  await native.answerDialog("open", chosen);
  await expect(page.getByRole("alert")).toContainText(
    `Download stopped after 0 files: The chosen folder ${chosen} is no longer a folder on this computer: a file stands in its way.`,
  );
  expect(await readdir(disk)).toEqual(["Chosen"]);

  await counter(page, "Completed").click();
  const record = page.locator('[data-slot="transfers-table"] [data-record]');
  await expect(record).toHaveCount(1);
  await expect(record).toContainText("Chosen");
  await expect(record).toContainText("Failed");
  await toCell(page, "Chosen").click();
  expect((await native.waitForLine((line) => "reveal" in line)).reveal).toBe(disk);
});
