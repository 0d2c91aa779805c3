import type { Locator, Page } from "@playwright/test";
import { expect, phoneConnected, test } from "./fixtures";

// The page's smallest size in the window (its minimum less the menu bar), and half of a
// 1366-px screen.
const sizes = [
  { label: "the window's minimum", width: 640, height: 560 },
  { label: "half of a 1366-px screen", width: 683, height: 700 },
] as const;

/** Where a control is out of reach: outside the window, or covered where a click would land. */
async function outOfReach(control: Locator): Promise<string | null> {
  return control.evaluate((element) => {
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.left < 0 || box.top < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5)
      return `at ${Math.round(box.left)},${Math.round(box.top)} to ${Math.round(box.right)},${Math.round(box.bottom)}`;
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && element.contains(hit) ? null : `covered by ${hit?.outerHTML.slice(0, 80)}`;
  });
}

async function expectInReach(page: Page, controls: Locator[]) {
  for (const control of controls) {
    await expect(control).toBeVisible();
    expect(await outOfReach(control), String(control)).toBeNull();
  }
  // Nothing pushes the page, or the main column, out sideways.
  const widths = await page.evaluate(() => {
    const main = document.querySelector("main")!;
    return { page: document.documentElement.scrollWidth, window: innerWidth, main: main.scrollWidth - main.clientWidth };
  });
  expect(widths.page).toBeLessThanOrEqual(widths.window);
  expect(widths.main).toBeLessThanOrEqual(0);
}

// A download of a folder and a file, so the transfer panel shows its finished run, then
// the same two selected again.
async function afterADownload(page: Page) {
  await phoneConnected(page);
  await page.evaluate(() => {
    const fake = window.__porvaleFake;
    fake.handle("download", (args) => {
      fake.emit("transfer:progress", {
        transfer_id: args.args.transfer_id,
        filename: "a-long-photo-name-straight-from-the-camera-roll.jpg",
        bytes_transferred: 2048,
        total_bytes: 2048,
        speed_bps: 1024,
        elapsed_ms: 2000,
      });
      return { bytes: 2048, local_path: "/home/u/Downloads/a.jpg" };
    });
    fake.handle("download_folder", () => ({ files: 1, skipped: 0, next_transfer_id: 99, root_path: "/home/u/Downloads/DCIM" }));
    fake.answerDialog("open", "/home/u/Downloads");
  });
  await page.getByRole("checkbox", { name: "Select DCIM" }).click();
  await page.getByRole("checkbox", { name: "Select a.jpg" }).click();
  await page.getByRole("button", { name: "Download", exact: true }).click();
  await expect(page.getByRole("button", { name: "Open at location" })).toBeVisible();
  await page.getByRole("checkbox", { name: "Select DCIM" }).check();
  await page.getByRole("checkbox", { name: "Select a.jpg" }).check();
}

const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });

for (const size of sizes) {
  test.describe(`at ${size.label} (${size.width} × ${size.height})`, () => {
    test.use({ viewport: { width: size.width, height: size.height } });

    test("every control of a folder with a selection and the transfer panel is in reach, and nothing scrolls sideways", async ({ page }) => {
      await afterADownload(page);
      const header = ["Scan", "Connect", "New folder", /^Upload to Internal storage…$/, "Eject"];
      const bars = ["Open a new tab", "List view", "Grid view", "Columns view", "Clear", "Move on Device…", "Delete", "Download"];
      const panel = ["Open at location", "Clear finished", "Close the transfer panel"];
      await expectInReach(page, [
        ...[...header, ...bars, ...panel].map((name) => button(page, name)),
        page.getByRole("textbox", { name: "Search this folder" }),
        page.getByRole("checkbox", { name: "Select b.jpg" }),
      ]);
      // The note's key words stay whole.
      await expect(page.locator("[data-slot=folders-note-key]")).toHaveText("; hidden files skipped");
      const key = await page.locator("[data-slot=folders-note-key]").evaluate((e) => e.scrollWidth <= e.clientWidth);
      expect(key).toBe(true);

      // Marked for a move and walked elsewhere, the bar offers its own two buttons.
      await page.getByRole("checkbox", { name: "Select DCIM" }).uncheck();
      await button(page, "Move on Device…").click();
      await page.locator('[data-handle="10"]').getByText("DCIM").dblclick();
      await expect(page.locator('[data-handle="20"]')).toBeVisible();
      await expect(page.getByText("1 Object from Internal storage ready to move")).toBeVisible();
      await expect(button(page, "Move here")).toBeEnabled();
      await expectInReach(page, [button(page, "Cancel"), button(page, "Move here"), button(page, "Up one folder"), button(page, /^Upload to /)]);
    });

    test("with the sidebar dragged as wide as it goes, the main column keeps its controls in reach", async ({ page }) => {
      await phoneConnected(page);
      const handle = (await page.getByRole("separator", { name: "Resize the sidebar" }).boundingBox())!;
      await page.mouse.move(handle.x + 1, handle.y + 100);
      await page.mouse.down();
      await page.mouse.move(handle.x + 600, handle.y + 100, { steps: 5 });
      await page.mouse.up();
      await page.getByRole("checkbox", { name: "Select DCIM" }).check();
      const main = (await page.getByRole("main", { name: "Porvale" }).boundingBox())!;
      expect(Math.round(main.width)).toBeGreaterThanOrEqual(420);
      await expectInReach(page, [
        ...["Columns view", "Clear", "Move on Device…", "Delete", "Download", "New folder", /^Upload to /].map((name) => button(page, name)),
        page.getByRole("textbox", { name: "Search this folder" }),
      ]);
    });
  });
}
