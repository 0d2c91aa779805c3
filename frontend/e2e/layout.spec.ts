import type { Locator, Page } from "@playwright/test";
import { expect, phoneConnected, test } from "./fixtures";

// The page's smallest size in the window (its minimum less the menu bar), half of a 1366-px
// screen, the window's size at start and a full-HD screen.
const sizes = [
  { label: "the window's minimum", width: 640, height: 560 },
  { label: "half of a 1366-px screen", width: 683, height: 700 },
  { label: "the window's first size", width: 1000, height: 700 },
  { label: "a full-HD screen", width: 1920, height: 1080 },
] as const;

// A folder whose name is 190 characters long, holding files whose names are 200 long.
const longFolder = `Holiday photos from the long summer trip along the coast ${"and the mountains beyond ".repeat(6)}`.slice(0, 190);
const longFile = (n: number) => `${n} ${"A very long file name straight from a camera roll export ".repeat(4)}`.slice(0, 196) + ".jpg";

async function longNamesPhone(page: Page) {
  await phoneConnected(page, [
    { name: longFolder, size: 0, is_folder: true, handle: 10, parent: 0 },
    { name: "a.jpg", size: 2048, is_folder: false, handle: 11, parent: 0 },
    { name: "Sub", size: 0, is_folder: true, handle: 19, parent: 10 },
    ...[1, 2, 3, 4, 5].map((n) => ({ name: longFile(n), size: 1000 + n, is_folder: false, handle: 19 + n, parent: 10 })),
  ]);
}

/**
 * Every control the window shows: its centre is inside the window and inside every box that
 * clips it, and a click there reaches it. Controls scrolled out of their box are not shown.
 */
async function controlsOutOfReach(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const problems: string[] = [];
    const controls = document.querySelectorAll<HTMLElement>("button, input, [role=checkbox], [role=tab], summary");
    for (const control of controls) {
      const box = control.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || getComputedStyle(control).visibility === "hidden") continue;
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      let shown = true;
      for (let around = control.parentElement; around; around = around.parentElement) {
        const style = getComputedStyle(around);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const clip = around.getBoundingClientRect();
        // Scrolled out of its box: not shown, so not to be reached.
        if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) shown = false;
      }
      if (!shown) continue;
      const name = control.getAttribute("aria-label") ?? control.textContent?.trim().slice(0, 40) ?? control.tagName;
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) {
        problems.push(`${name}: centre ${Math.round(x)},${Math.round(y)} outside the window`);
        continue;
      }
      const hit = document.elementFromPoint(x, y);
      if (!hit || !control.contains(hit)) problems.push(`${name}: covered by ${hit?.outerHTML.slice(0, 80)}`);
    }
    return problems;
  });
}

/** Texts cut with an ellipsis whose whole words no tooltip or accessible name around them gives. */
async function unreadableCuts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    for (const element of document.querySelectorAll<HTMLElement>("body *")) {
      if (getComputedStyle(element).textOverflow !== "ellipsis" || element.scrollWidth <= element.clientWidth + 1) continue;
      const text = element.textContent?.trim() ?? "";
      if (text === "") continue;
      const holder = element.closest<HTMLElement>("[title], [aria-label]");
      const whole = holder ? `${holder.getAttribute("title") ?? ""} ${holder.getAttribute("aria-label") ?? ""}` : "";
      if (!whole.includes(text)) found.push(text.slice(0, 60));
    }
    return found;
  });
}

/** Whether the element lies whole inside the tab strip's visible part and the window. */
async function inSight(strip: Locator, element: Locator): Promise<boolean> {
  const [outer, inner] = [(await strip.boundingBox())!, await element.boundingBox()];
  const viewport = strip.page().viewportSize()!;
  return (
    inner !== null &&
    inner.x >= outer.x - 0.5 &&
    inner.x + inner.width <= Math.min(outer.x + outer.width, viewport.width) + 0.5 &&
    inner.width > 0
  );
}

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
      // The transfer panel's names too, where they are cut.
      expect(await unreadableCuts(page)).toEqual([]);
      // The note's key words stay whole.
      await expect(page.locator("[data-slot=folders-note-key]")).toHaveText(/^ ?hidden files skipped$/);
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

    test("a 190-character folder, 200-character file names and eight tabs: nothing scrolls sideways, everything is in reach and readable", async ({ page }) => {
      await longNamesPhone(page);
      await page.locator('[data-handle="10"] [role=gridcell]:nth-child(2) button').click();
      await expect(page.locator('[data-handle="20"]')).toBeVisible();
      for (let tabs = 1; tabs < 8; tabs += 1) {
        await button(page, "Open a new tab").click();
        await expect(page.getByRole("tab")).toHaveCount(tabs + 1);
      }
      await expect(page.locator('[data-handle="20"]')).toBeVisible();
      const strip = page.getByRole("tablist", { name: "Open locations" });
      const plus = button(page, "Open a new tab");
      const activeTab = page.getByRole("tab", { selected: true });
      const check = async (when: string) => {
        const widths = await page.evaluate(() => {
          const main = document.querySelector("main")!;
          return { page: document.documentElement.scrollWidth, window: innerWidth, main: main.scrollWidth - main.clientWidth };
        });
        expect(widths.page, when).toBeLessThanOrEqual(widths.window);
        expect(widths.main, when).toBeLessThanOrEqual(0);
        expect(await controlsOutOfReach(page), when).toEqual([]);
        expect(await unreadableCuts(page), when).toEqual([]);
        expect(await inSight(strip, activeTab), `${when}: the active tab`).toBe(true);
        expect(await inSight(strip, plus), `${when}: "+"`).toBe(true);
        const whole = await page.evaluate(() => {
          const cut = (element: Element) => element.scrollWidth > element.clientWidth + 1;
          const list = document.querySelector("[data-view=list]");
          const top = (name: string) =>
            [...document.querySelectorAll("header button")].find((element) => element.textContent?.trim() === name)?.getBoundingClientRect().top;
          return {
            // The List neither scrolls sideways nor cuts its headers to a few letters.
            list: list === null || !cut(list),
            headers: [...document.querySelectorAll("[role=columnheader] button")].filter(cut).map((element) => element.textContent),
            // The note under a selection is never cut short.
            note: [...document.querySelectorAll("[data-slot=folders-note], [data-slot=folders-note] *")].filter(cut).length,
            ejectBeside: top("Eject") === top("Scan"),
          };
        });
        expect(whole, when).toEqual({ list: true, headers: [], note: 0, ejectBeside: true });
      };
      await check("the last tab active");
      // The first tab, far to the left of the last, comes into sight when it is chosen.
      await page.keyboard.press("Control+1");
      await expect(page.getByRole("tab").first()).toHaveAttribute("aria-selected", "true");
      await check("the first tab active");
      // The same folder with a selection, so the status bar shows its note and buttons.
      await page.getByRole("checkbox", { name: "Select Sub" }).check();
      await check("a folder selected");
      for (const view of ["Grid", "Columns"]) {
        await button(page, `${view} view`).click();
        await expect(page.locator(`[data-view=${view.toLowerCase()}]`)).toBeVisible();
        await check(`the ${view} view`);
      }
      await button(page, "List view").click();
      // A folder with nothing in it shows its own upload button with the long name.
      await page.locator('[data-handle="19"] [role=gridcell]:nth-child(2) button').click();
      await expect(page.getByText("This folder is empty")).toBeVisible();
      await check("an empty folder below the long one");
      // Where the tabs do not all fit, the strip says so with a button towards those out of sight (last:
      // a press on it may take the active tab out of sight).
      const more = await page.locator("[data-slot=tab-scroller]").evaluate((element) => element.scrollWidth > element.clientWidth);
      await expect(button(page, "Show the tabs to the left")).toHaveCount(more ? 1 : 0);
      if (more) {
        await expect(button(page, "Show the tabs to the right")).toBeEnabled();
        await button(page, "Show the tabs to the right").click();
        await expect(button(page, "Show the tabs to the left")).toBeEnabled();
      }
      await page.screenshot({ path: test.info().outputPath("empty-folder.png") });
      // A failure that names a file with no space in its name wraps inside its banner.
      const unbroken = `${"x".repeat(200)}.jpg`;
      await page.evaluate((name) => {
        window.__porvaleFake.fail("download", `Could not write ${name}`);
        window.__porvaleFake.answerDialog("save", `/home/u/${name}`);
      }, unbroken);
      await button(page, "Up one folder").click();
      await page.locator('[data-handle="20"]').hover();
      await page.getByRole("button", { name: `Download ${longFile(1)}` }).click();
      await expect(page.getByRole("alert")).toContainText(unbroken);
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth)).toBe(true);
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

test.describe("twenty tabs on a full-HD screen", () => {
  test.use({ viewport: { width: 1920, height: 1080 } });

  test("the active tab stays in sight as the window narrows to its minimum", async ({ page }) => {
    await phoneConnected(page);
    for (let tabs = 1; tabs < 20; tabs += 1) await button(page, "Open a new tab").click();
    await expect(page.getByRole("tab")).toHaveCount(20);
    const strip = page.getByRole("tablist", { name: "Open locations" });
    const last = page.getByRole("tab").last();
    await expect(last).toHaveAttribute("aria-selected", "true");
    expect(await inSight(strip, last)).toBe(true);
    // Narrowed in steps, as a window edge dragged is, then at once.
    for (const width of [1500, 1000, 640]) {
      await page.setViewportSize({ width, height: 1080 });
      await expect.poll(() => inSight(strip, last), `at ${width} px`).toBe(true);
    }
    await page.setViewportSize({ width: 1920, height: 1080 });
    await expect.poll(() => inSight(strip, last)).toBe(true);
    await page.setViewportSize({ width: 640, height: 560 });
    await expect.poll(() => inSight(strip, last), "from 1920 to 640 px at once").toBe(true);
  });
});
