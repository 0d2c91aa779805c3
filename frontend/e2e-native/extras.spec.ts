import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { formatBytes } from "../src/lib/format";
import { connect, expect, openFolder, rowOf, test } from "./fixtures";
import { internal } from "./phone";
import type { NativeSide } from "./native";

async function bytesBelow(native: NativeSide, path: string): Promise<number> {
  let total = 0;
  for (const object of await native.children(path)) {
    total += object.folder ? await bytesBelow(native, `${path}/${object.name}`) : object.size;
  }
  return total;
}

test("the grid shows the device's thumbnails for the Objects that have one", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  await page.getByRole("group", { name: "View" }).getByRole("button", { name: "Grid" }).click();
  const withThumb = ["IMG_0001.jpg", "IMG_0002.jpg"];
  for (const name of withThumb) {
    const object = await native.find(`${internal}/DCIM/Camera/${name}`);
    await expect(page.locator(`[data-handle="${object!.handle}"] img`)).toHaveAttribute("src", /^data:image\/[a-z]+;base64,iVBORw0KGgo/);
  }
  const video = await native.find(`${internal}/DCIM/Camera/VID_0003.mp4`);
  await expect(page.locator(`[data-handle="${video!.handle}"] [data-icon="file"]`)).toBeVisible();
  await expect(page.locator(`[data-handle="${video!.handle}"] img`)).toHaveCount(0);
  const asked = (await native.requests()).filter((request) => request.startsWith("thumbnail "));
  expect(new Set(asked).size).toBe(asked.length);
});

test("measure adds up everything below a folder", async ({ page, native }) => {
  await connect(page);
  const main = page.getByRole("main");
  for (const name of ["DCIM", "Music"]) {
    const folder = await native.find(`${internal}/${name}`);
    const row = main.locator(`[data-handle="${folder!.handle}"]`);
    await row.getByRole("button", { name: "measure" }).click();
    await expect(row).toContainText(formatBytes(await bytesBelow(native, `${internal}/${name}`)));
  }
});

test("Ctrl keys move between tabs, close and open them, go up a folder and reach the search", async ({ page }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await page.keyboard.press("Control+t");
  await expect(page.getByRole("tab")).toHaveCount(2);
  await openFolder(page, "Camera");
  await page.keyboard.press("Control+ArrowUp");
  await expect(page.getByRole("main").getByText("Camera", { exact: true })).toBeVisible();
  await page.keyboard.press("Control+1");
  await expect(page.getByRole("tab").first()).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press("Control+Tab");
  await expect(page.getByRole("tab").nth(1)).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press("Control+w");
  await expect(page.getByRole("tab")).toHaveCount(1);
  await page.keyboard.press("Control+f");
  await expect(page.getByRole("textbox", { name: "Search this folder" }).or(page.getByRole("searchbox", { name: "Search this folder" }))).toBeFocused();
});

test("the log panel shows the native and the page's lines; a redacted export holds none of the names", async ({ page, native, disk }) => {
  // A name with line breaks and " key=" text inside must neither make lines of its own nor
  // leave a part of itself readable.
  const forged = "Party size=2 SECRETA1\nFAKE1 ERROR forged\r\n2026-01-01T00:00:00Z ERROR FAKE2.txt";
  await writeFile(join(disk, "holiday-plan.txt"), "sun\n");
  await writeFile(join(disk, forged), "rain\n");
  await connect(page);
  await openFolder(page, "Documents");
  await native.drop([join(disk, "holiday-plan.txt"), join(disk, forged)]);
  await expect(rowOf(page, "holiday-plan.txt")).toBeVisible();
  await native.menu("show_log");
  const log = page.getByRole("region", { name: "Log" });
  await expect(log).toBeVisible();
  await expect(log.getByTestId("log-body")).toContainText("Porvale started");
  await expect(log.getByTestId("log-body")).toContainText("holiday-plan.txt");

  await log.getByRole("button", { name: "Export" }).click();
  await native.answerDialog("save", join(disk, "redacted.log"));
  await expect.poll(() => readFile(join(disk, "redacted.log"), "utf8").catch(() => "")).toContain("Porvale started");
  const redacted = await readFile(join(disk, "redacted.log"), "utf8");
  for (const name of ["holiday-plan", "Documents", disk, "SECRETA1", "size=2", "FAKE", "forged"]) {
    expect(redacted, name).not.toContain(name);
  }
  for (const line of redacted.split("\n")) expect(line).toMatch(/^[-0-9T:.]+Z +[A-Z]+ /);

  await log.getByText("Redact names").click();
  await log.getByRole("button", { name: "Export" }).click();
  await native.answerDialog("save", join(disk, "plain.log"));
  await expect.poll(() => readFile(join(disk, "plain.log"), "utf8").catch(() => "")).toContain("holiday-plan.txt");
});
