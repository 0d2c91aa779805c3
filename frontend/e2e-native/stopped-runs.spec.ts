// A folder run of thousands of files that fails part-way, both ways: what the banner counts
// is what was written, and the file that failed keeps a Failed record with its reason after
// the banner has gone; a folder upload the Device refuses a subfolder of names that folder.
import { mkdir, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { connect, expect, openFolder, rowOf, test, transferRecords } from "./fixtures";
import { internal, phone } from "./phone";

const files = 3000;
const failing = 2000;
const name = (i: number) => `F${String(i).padStart(4, "0")}.bin`;

function phoneWithBigFolder(): Record<string, unknown> {
  const device = phone();
  const storages = device.storages as Array<{ objects: unknown[] }>;
  storages[0].objects.push({ name: "Big", folder: true, generate: { count: files, prefix: "F", suffix: ".bin", size: 200, digits: 4 } });
  return device;
}

const panelRecords = (page: import("@playwright/test").Page) => page.locator("[data-slot=transfer-list] [data-record]");

test.describe("a folder run of thousands of files that fails part-way", () => {
  test.use({ device: phoneWithBigFolder() });

  test("a folder download counts every file it wrote, and names the file it could not read", async ({ page, native, disk }) => {
    await connect(page);
    await native.sim("fault", {
      fault: { fault: "error", op: "read_whole", object: `${internal}/Big/${name(failing)}`, kind: "DeviceError", detail: "the card could not be read" },
    });
    await rowOf(page, "Big").click();
    await page.getByRole("main").getByRole("button", { name: "Download", exact: true }).click();
    await native.answerDialog("open", disk);

    const alert = page.getByRole("alert");
    await expect(alert).toContainText("Download stopped after", { timeout: 120_000 });
    const written = (await readdir(join(disk, "Big"))).filter((entry) => !entry.startsWith("."));
    expect(written).toHaveLength(failing - 1);
    await expect(alert).toContainText(`Download stopped after ${written.length} files: `);
    await expect(alert).toContainText("the card could not be read");

    // The newest record is the failed file's, with its reason, in the panel and in the Transfers tab.
    const failed = panelRecords(page).first();
    await expect(failed).toContainText(name(failing));
    await expect(failed).toContainText("Failed");
    await expect(failed).toContainText("the card could not be read");
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /^Completed \d+$/ }).click();
    await expect(page.getByText(`${failing} completed`)).toBeVisible();
    const row = transferRecords(page).filter({ hasText: name(failing) });
    await expect(row).toContainText("Failed");
    await expect(row).toContainText("the card could not be read");
  });

  test("a folder upload counts every file it sent, and names the file the Device refused, in words", async ({ page, native, disk }) => {
    const local = join(disk, "Trip");
    await mkdir(local);
    for (let i = 1; i <= files; i += 1) await writeFile(join(local, name(i)), `file ${i}\n`);
    await connect(page);
    await openFolder(page, "Documents");
    // The Device refuses the 2000th file's creation: its storage is full.
    await native.sim("fault", { fault: { fault: "upload_fail", op: "send_object", from_call: failing, phase: "create", kind: "StorageFull" } });
    await native.drop([local]);

    const alert = page.getByRole("alert");
    await expect(alert).toContainText("then stopped", { timeout: 120_000 });
    const sent = await native.children(`${internal}/Documents/Trip`);
    expect(sent).toHaveLength(failing - 1);
    await expect(alert).toContainText(`Uploaded ${sent.length} files, then stopped: `);
    // What the user reads: the storage is full; no phase, handle or storage id.
    await expect(alert).toContainText("storage is full");
    await expect(alert).not.toContainText("phase");
    await expect(alert).not.toContainText("65537");

    // The files go in the local folder's own order: the failed record says which one it was.
    const failed = panelRecords(page).first();
    await expect(failed).toContainText("Failed");
    const failedName = /F\d{4}\.bin/.exec(await failed.innerText())?.[0] ?? "";
    expect(failedName).not.toBe("");
    expect(sent.map((object) => object.name)).not.toContain(failedName);
    await expect(failed).toContainText("storage is full");
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /^Completed \d+$/ }).click();
    await expect(page.getByText(`${failing} completed`)).toBeVisible();
    const row = transferRecords(page).filter({ hasText: failedName });
    await expect(row).toContainText("Failed");
    await expect(row).toContainText("storage is full");
    await expect(row).not.toContainText("phase");
  });
});

test("a folder upload the Device refuses a subfolder of names the folder in words, and keeps a Failed record of it", async ({ page, native, disk }) => {
  const local = join(disk, "Tree");
  await mkdir(join(local, "sub"), { recursive: true });
  await writeFile(join(local, "a.txt"), "a\n");
  await writeFile(join(local, "sub", "b.txt"), "b\n");
  await connect(page);
  await openFolder(page, "Documents");
  // The first folder made is Tree itself, the second its subfolder.
  await native.sim("fault", { fault: { fault: "error", op: "create_folder", kind: "AccessDenied", call: 2 } });
  await native.drop([local]);

  const alert = page.getByRole("alert");
  const words = "The Device did not make the folder Tree/sub: access denied.";
  await expect(alert).toContainText(words);
  const sent = (await native.children(`${internal}/Documents/Tree`)).filter((object) => object.name === "a.txt");
  await expect(alert).toContainText(sent.length === 0 ? `Upload failed: ${words}` : `Uploaded 1 file, then stopped: ${words}`);
  await expect(alert).not.toContainText("MTP error");

  const failed = panelRecords(page).first();
  await expect(failed).toContainText("sub");
  await expect(failed).toContainText("Failed");
  await expect(failed).toContainText(words);
  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /^Completed \d+$/ }).click();
  const row = transferRecords(page).filter({ hasText: "Tree/sub" });
  await expect(row).toContainText("Failed");
  await expect(row).toContainText("sub");
});
