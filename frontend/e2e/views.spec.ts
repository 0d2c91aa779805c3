import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";

async function openViewScene(page: Page, name: "list" | "grid" | "columns"): Promise<void> {
  await page.goto(`/harness/views/index.html#${name}`);
  await expect(page.locator(`[data-scene="${name}"]`)).toBeVisible();
}

const rowBox = async (page: Page, handle: number) => (await page.locator(`[data-handle="${handle}"]`).boundingBox())!;

test.describe("list view", () => {
  test("100,000 entries render only the rows in sight, and the scroll height is that of all rows", async ({ page, violations }) => {
    await openViewScene(page, "list");
    const view = page.locator("[data-view=list]");
    const rows = page.locator("[role=row][data-handle]");
    await expect(rows.first()).toBeVisible();
    expect(await rows.count()).toBeLessThan(40);
    const height = await view.evaluate((element) => element.scrollHeight);
    expect(height).toBeGreaterThanOrEqual(100_000 * 32);
    await view.evaluate((element) => {
      element.scrollTop = 50_000 * 32;
    });
    await expect(page.locator('[role=row][data-handle="50001"]')).toBeVisible();
    expect(await rows.count()).toBeLessThan(40);
    expect(await violations()).toEqual([]);
  });

  test("keys move the selection and scroll the row into view below the sticky header", async ({ page }) => {
    await openViewScene(page, "list");
    const view = page.locator("[data-view=list]");
    await page.locator('[role=row][data-handle="1"]').click();
    await expect(page.getByTestId("selected")).toHaveText("1");
    await page.keyboard.press("ArrowDown");
    await expect(page.getByTestId("selected")).toHaveText("1");
    const viewBox = (await view.boundingBox())!;
    const header = (await page.locator("[role=row][aria-rowindex='1']").boundingBox())!;
    const rowHeight = (await rowBox(page, 1)).height;
    const fullyVisible = Math.floor((viewBox.height - header.height) / rowHeight);
    for (let i = 1; i < fullyVisible + 1; i += 1) await page.keyboard.press("ArrowDown");
    const target = fullyVisible + 1;
    await expect(page.getByTestId("selected")).toHaveText(String(target));
    const clientHeight = await view.evaluate((element) => element.clientHeight);
    const bottom = (await rowBox(page, target)).y + rowHeight;
    expect(Math.abs(bottom - (viewBox.y + clientHeight))).toBeLessThanOrEqual(1);
    await page.keyboard.press("Home");
    await page.keyboard.press("End");
    await expect(page.getByTestId("selected")).toHaveText("100000");
    await expect(page.locator('[role=row][data-handle="100000"]')).toBeInViewport();
    await page.keyboard.press("PageUp");
    const paged = Number(await page.getByTestId("selected").textContent());
    expect(paged).toBeLessThan(100_000);
    for (let i = 0; i < fullyVisible; i += 1) await page.keyboard.press("ArrowUp");
    const top = (await rowBox(page, paged - fullyVisible)).y;
    expect(Math.abs(top - (header.y + header.height))).toBeLessThanOrEqual(1);
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Shift+ArrowDown");
    await expect(page.getByTestId("selected")).toHaveText(`${paged - fullyVisible},${paged - fullyVisible + 1},${paged - fullyVisible + 2}`);
  });

  test("a marquee from below the last row selects the rows its box touches, measured below the header", async ({ page }) => {
    await openViewScene(page, "list");
    const first = await rowBox(page, 1);
    const third = await rowBox(page, 3);
    await page.mouse.move(first.x + 200, first.y + 5);
    await page.mouse.down();
    await page.mouse.move(third.x + 250, third.y + 5, { steps: 4 });
    await expect(page.getByTestId("selected")).toHaveText("1,2,3");
    await expect(page.getByTestId("marquee")).toBeVisible();
    await page.mouse.up();
    await expect(page.getByTestId("marquee")).toHaveCount(0);
    await expect(page.getByTestId("selected")).toHaveText("1,2,3");
  });

  test("dragging a resize handle widens the column and stops at 700 px", async ({ page }) => {
    await openViewScene(page, "list");
    const handle = page.getByRole("separator", { name: "Resize column" }).first();
    const box = (await handle.boundingBox())!;
    await page.mouse.move(box.x + 2, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 42, box.y + 5, { steps: 3 });
    await expect(page.getByTestId("widths")).toHaveText("400,90,110");
    await expect.poll(async () => Math.round((await page.getByRole("columnheader", { name: /Name/ }).boundingBox())!.width)).toBe(400);
    await page.mouse.move(box.x + 900, box.y + 5, { steps: 3 });
    await page.mouse.up();
    await expect(page.getByTestId("widths")).toHaveText("700,90,110");
    await expect(page.getByTestId("selected")).toHaveText("");
  });

  test("a table wider than the view scrolls sideways; a narrower one still fills the view", async ({ page }) => {
    await openViewScene(page, "list");
    const view = page.locator("[data-view=list]");
    const widths = () => view.evaluate((element) => [element.querySelector("[data-slot=list-rows]")!.getBoundingClientRect().width, element.clientWidth]);
    const [narrow, room] = await widths();
    expect(Math.abs(narrow - room)).toBeLessThanOrEqual(1);
    const handle = page.getByRole("separator", { name: "Resize column" }).first();
    const box = (await handle.boundingBox())!;
    await page.mouse.move(box.x + 2, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 900, box.y + 5, { steps: 3 });
    await page.mouse.up();
    await expect(page.getByTestId("widths")).toHaveText("700,90,110");
    const [wide, stillRoom] = await widths();
    expect(wide).toBe(36 + 700 + 90 + 110 + 112);
    expect(wide).toBeGreaterThan(stillRoom);
  });

  test("the header menu hides the Kind column", async ({ page }) => {
    await openViewScene(page, "list");
    await page.locator("[role=row][aria-rowindex='1']").click({ button: "right", position: { x: 60, y: 10 } });
    const menu = page.getByRole("menu");
    await expect(menu).toBeVisible();
    await page.getByRole("menuitemcheckbox", { name: "Kind" }).click();
    await expect(page.getByRole("columnheader", { name: /Kind/ })).toHaveCount(0);
    await expect(menu).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
  });
});

test.describe("grid view", () => {
  test("fits four 148-px columns, renders only the rows in sight and asks thumbnails for them", async ({ page, violations }) => {
    await openViewScene(page, "grid");
    const view = page.locator("[data-view=grid]");
    await expect(view).toHaveAttribute("data-columns", /^[1-9]/);
    const columns = Number(await view.getAttribute("data-columns"));
    const clientWidth = await view.evaluate((element) => element.clientWidth);
    expect(columns).toBe(Math.max(1, Math.floor((clientWidth + 12) / 160)));
    const tiles = page.locator("[data-handle]");
    const first = await rowBox(page, 1);
    const second = await rowBox(page, 2);
    expect([first.width, first.height, second.x - first.x]).toEqual([148, 166, 160]);
    expect(await tiles.count()).toBeLessThanOrEqual(columns * 8);
    await expect(page.getByTestId("asked")).toHaveText(new RegExp(`^${await tiles.count()}:1-`));
    await view.evaluate((element) => {
      element.scrollTop = 500 * 178;
    });
    await expect(page.locator(`[data-handle="${500 * columns + 1}"]`)).toBeVisible();
    await expect(page.getByTestId("asked")).not.toHaveText(/:1-/);
    expect(await violations()).toEqual([]);
  });

  test("a new marquee over the tiles the last one ended on selects them again", async ({ page }) => {
    await openViewScene(page, "grid");
    const view = (await page.locator("[data-view=grid]").boundingBox())!;
    const second = await rowBox(page, 2);
    const sweep = async () => {
      await page.mouse.move(view.x + 4, view.y + 4);
      await page.mouse.down();
      // One move: the first box the marquee reports is already its last.
      await page.mouse.move(second.x + 70, second.y + 80);
      await page.mouse.up();
    };
    await sweep();
    await expect(page.getByTestId("selected")).toHaveText("1,2");
    await page.keyboard.press("Escape");
    await expect(page.getByTestId("selected")).toHaveText("");
    await sweep();
    await expect(page.getByTestId("selected")).toHaveText("1,2");
  });

  test("ArrowDown moves one row and scrolls the row into view", async ({ page }) => {
    await openViewScene(page, "grid");
    const view = page.locator("[data-view=grid]");
    const columns = Number(await view.getAttribute("data-columns"));
    await page.locator('[data-handle="1"]').click({ position: { x: 70, y: 60 } });
    // A click sets the anchor, not the keyboard focus: the first key starts from the first tile.
    await page.keyboard.press("ArrowRight");
    await expect(page.getByTestId("selected")).toHaveText("1");
    await page.keyboard.press("ArrowRight");
    await expect(page.getByTestId("selected")).toHaveText("2");
    for (let i = 0; i < 6; i += 1) await page.keyboard.press("ArrowDown");
    const target = 2 + 6 * columns;
    await expect(page.getByTestId("selected")).toHaveText(String(target));
    await expect(page.locator(`[data-handle="${target}"]`)).toBeInViewport({ ratio: 1 });
  });
});

test.describe("columns view", () => {
  test("opening folders adds columns and the strip scrolls to its right end each time", async ({ page }) => {
    await openViewScene(page, "columns");
    const strip = page.locator("[data-view=columns]");
    for (const name of ["folder-0-0", "folder-1-1", "folder-1002-2"]) {
      await page.getByRole("option", { name, exact: true }).click();
    }
    await expect(page.getByTestId("path")).toHaveText("folder-0-0/folder-1-1/folder-1002-2");
    await expect(page.getByRole("listbox")).toHaveCount(4);
    const atEnd = () => strip.evaluate((element) => Math.round(element.scrollLeft + element.clientWidth - element.scrollWidth));
    await expect.poll(atEnd).toBe(0);
    await page.getByRole("listbox", { name: "Internal" }).getByRole("option", { name: "folder-0-5", exact: true }).click();
    await expect(page.getByRole("listbox")).toHaveCount(2);
    await expect.poll(atEnd).toBe(0);
  });

  test("a row focused from the keyboard shows the 2 px focus outline", async ({ page }) => {
    await openViewScene(page, "columns");
    const column = page.getByRole("listbox", { name: "Internal" });
    await column.getByRole("option").first().focus();
    await page.keyboard.press("End");
    const focused = column.getByRole("option", { name: "folder-0-299", exact: true });
    await expect(focused).toBeFocused();
    const outline = await focused.evaluate((element) => {
      const style = getComputedStyle(element);
      return [style.outlineStyle, style.outlineWidth];
    });
    expect(outline).toEqual(["solid", "2px"]);
  });

  test("arrow keys move the page focus with the selection, virtualising 300 rows", async ({ page }) => {
    await openViewScene(page, "columns");
    const column = page.getByRole("listbox", { name: "Internal" });
    expect(await column.getByRole("option").count()).toBeLessThan(60);
    await column.getByRole("option").first().focus();
    await page.keyboard.press("End");
    await expect(page.getByTestId("selected")).toHaveText("300");
    await expect(column.getByRole("option", { name: "folder-0-299" })).toBeFocused();
    await page.keyboard.press("ArrowUp");
    await expect(column.getByRole("option", { name: "folder-0-298" })).toBeFocused();
    await expect(page.getByTestId("selected")).toHaveText("299");
  });
});
