import type { Page } from "@playwright/test";
import { emit, expect, test } from "./fixtures";

async function openTransferScene(page: Page, name: "panel" | "table" | "table-20000"): Promise<void> {
  await page.goto(`/harness/transfers/index.html#${name}`);
  await expect(page.locator(`[data-scene="${name}"]`)).toBeVisible();
}

const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

test.describe("transfer panel", () => {
  test("sits at the bottom of the main column: a 6-px handle, a 32-px header and a 96-px list", async ({ page, violations }) => {
    await openTransferScene(page, "panel");
    const viewport = page.viewportSize()!;
    const panel = await box(page, "[data-slot=transfer-panel]");
    expect(Math.round(panel.y + panel.height)).toBe(viewport.height);
    expect(panel.width).toBe(viewport.width);
    const handle = await box(page, "[role=separator]");
    expect(handle.height).toBe(6);
    const list = await box(page, "[data-slot=transfer-list]");
    expect(list.height).toBe(96);
    const main = await box(page, "[data-testid=main-area]");
    expect(Math.round(main.y + main.height)).toBe(Math.round(panel.y));
    await expect(page.locator("[role=separator]")).toHaveCSS("cursor", "row-resize");
    const header = page.getByRole("heading", { name: "Transfers" });
    await expect(header).toHaveCSS("text-transform", "uppercase");
    await expect(header).toHaveCSS("font-size", "10px");
    expect((await header.locator("..").boundingBox())!.height).toBe(32);
    expect(await violations()).toEqual([]);
  });

  test("dragging the handle up makes the list taller, and the height stops at 520 px and 64 px", async ({ page }) => {
    await openTransferScene(page, "panel");
    const handle = await box(page, "[role=separator]");
    const x = handle.x + 200;
    const y = handle.y + 3;
    const list = page.locator("[data-slot=transfer-list]");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 100, { steps: 4 });
    await expect.poll(async () => (await list.boundingBox())!.height).toBe(196);
    await page.mouse.move(x, 0, { steps: 4 });
    await expect.poll(async () => (await list.boundingBox())!.height).toBe(520);
    await page.mouse.move(x, 690, { steps: 4 });
    await expect.poll(async () => (await list.boundingBox())!.height).toBe(64);
    await page.mouse.up();
    await page.mouse.move(x, 100);
    expect((await list.boundingBox())!.height).toBe(64);
    // The panel still ends at the window's bottom edge.
    const panel = await box(page, "[data-slot=transfer-panel]");
    expect(Math.round(panel.y + panel.height)).toBe(700);
  });

  test("the records scroll inside the list, newest first, and a long name is cut with an ellipsis", async ({ page }) => {
    await openTransferScene(page, "panel");
    const rows = page.locator("[data-slot=transfer-list] li");
    await expect(rows).toHaveCount(12);
    await expect(rows.first()).toContainText("photo-11.jpg");
    const list = page.locator("[data-slot=transfer-list]");
    const scroll = await list.evaluate((element) => [element.scrollHeight, element.clientHeight]);
    expect(scroll[0]).toBeGreaterThan(scroll[1]);
    const last = rows.last();
    await last.scrollIntoViewIfNeeded();
    const name = last.locator("span.truncate");
    await expect(name).toHaveCSS("text-overflow", "ellipsis");
    const [scrollWidth, clientWidth] = await name.evaluate((element) => [element.scrollWidth, element.clientWidth]);
    expect(scrollWidth).toBeGreaterThan(clientWidth);
    const size = await last.locator("span.tabular-nums").boundingBox();
    expect(Math.round(size!.x + size!.width)).toBeLessThanOrEqual(1000 - 12);
  });

  test("with thousands of records the list draws only the rows in sight and scrolls down to the oldest", async ({ page }) => {
    await openTransferScene(page, "panel");
    await page.evaluate(() => {
      const store = window.__transferStore!;
      // A record's shared fields are read through it, not copied by a spread.
      const { direction, from, to, bytes, verified, deviceStorageId, devicePath, localPath } = store.getState().records[0];
      const first = { direction, from, to, bytes, verified, deviceStorageId, devicePath, localPath };
      for (let i = 0; i < 3000; i += 1) store.addTransferRecord({ ...first, name: `later-${i}.jpg`, status: "done" });
    });
    const list = page.locator("[data-slot=transfer-list]");
    const rows = list.locator("li");
    await expect(rows.first()).toContainText("later-2999.jpg");
    expect(await rows.count()).toBeLessThan(40);
    // The rows not drawn still take their height: the list scrolls as far as all 3,012 rows reach.
    const [scrollHeight] = await list.evaluate((element) => [element.scrollHeight]);
    expect(scrollHeight).toBe(3012 * 24);
    await list.evaluate((element) => {
      element.scrollTop = element.scrollHeight;
    });
    const oldest = rows.last();
    await expect(oldest).toContainText("a-very-long-file-name");
    const [listBox, rowBox] = [await list.boundingBox(), await oldest.boundingBox()];
    expect(Math.abs(rowBox!.y + rowBox!.height - (listBox!.y + listBox!.height))).toBeLessThanOrEqual(2);
    expect(await rows.count()).toBeLessThan(40);
  });

  test("live progress shows the file, the figures and a bar filled to its share; a run shows Stop transfer", async ({ page, violations }) => {
    await openTransferScene(page, "panel");
    await page.evaluate(() => window.__transferStore!.beginPageRun(false, null));
    await emit(page, "transfer:progress", {
      transfer_id: 1,
      filename: "clip.mov",
      bytes_transferred: 1024 * 1024,
      total_bytes: 4 * 1024 * 1024,
      speed_bps: 1024 * 1024,
      elapsed_ms: 1000,
    });
    await expect(page.getByText("1.0 MB / 4.0 MB · 1.0 MB/s · 3s left")).toBeVisible();
    const bar = page.getByRole("progressbar", { name: "clip.mov transfer progress" });
    const track = (await bar.boundingBox())!;
    await expect
      .poll(async () => Math.round((await bar.locator("[data-slot=progress-indicator]").boundingBox())!.width))
      .toBe(Math.round(track.width / 4));
    await expect(page.getByRole("button", { name: "Stop transfer" })).toBeVisible();
    await expect(page.getByRole("button", { name: "Close the transfer panel" })).toHaveCount(0);
    await page.getByRole("button", { name: "Stop transfer" }).click();
    await expect(page.getByRole("button", { name: "Stopping…" })).toBeDisabled();
    expect(await page.evaluate(() => window.__porvaleFake.argsOf("cancel_transfer"))).toEqual([{}]);
    expect(await violations()).toEqual([]);
  });
});

test.describe("transfers table", () => {
  test("the header stays in view while the rows scroll, sizes align right and locations stay narrow", async ({ page, violations }) => {
    await openTransferScene(page, "table");
    await expect(page.getByText("200 completed")).toBeVisible();
    const header = page.getByRole("columnheader", { name: "Time" });
    const before = (await header.boundingBox())!;
    const scroller = page.locator("[data-slot=transfers-table] .overflow-auto");
    await scroller.evaluate((element) => {
      element.scrollTop = 2000;
    });
    await expect.poll(async () => (await header.boundingBox())!.y).toBe(before.y);
    const firstRow = page.locator("[data-record]").first();
    const sizeCell = firstRow.getByRole("cell").nth(4);
    await expect(sizeCell).toHaveCSS("text-align", "right");
    const location = page.locator("[data-slot=location-cell] button").first();
    const charWidth = await location.evaluate((element) => {
      const probe = document.createElement("span");
      probe.style.font = getComputedStyle(element).font;
      probe.textContent = "0".repeat(22);
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      return width;
    });
    expect((await location.boundingBox())!.width).toBeLessThanOrEqual(Math.ceil(charWidth) + 1);
    await expect(location).toHaveCSS("text-overflow", "ellipsis");
    expect(await violations()).toEqual([]);
  });

  test("the table draws only the rows in sight; scrolled to the end it shows the oldest record last, under the header", async ({ page }) => {
    await openTransferScene(page, "table");
    const scroller = page.locator("[data-slot=transfers-table] .overflow-auto");
    const rows = page.locator("[data-record]");
    await expect(rows.first()).toContainText("photo-199.jpg");
    expect(await rows.count()).toBeLessThan(60);
    await scroller.evaluate((element) => {
      element.scrollTop = element.scrollHeight;
    });
    // The rows stand in the page in the order of their slots; the last record is the table's last row.
    const last = page.locator('[data-record][aria-rowindex="201"]');
    await expect(last).toContainText("a-very-long-file-name");
    const [box, lastBox, header] = [
      await scroller.boundingBox(),
      await last.boundingBox(),
      await page.getByRole("columnheader", { name: "Time" }).boundingBox(),
    ];
    expect(Math.abs(lastBox!.y + lastBox!.height - (box!.y + box!.height))).toBeLessThanOrEqual(2);
    expect(Math.round(header!.y)).toBe(Math.round(box!.y));
    expect(await rows.count()).toBeLessThan(60);
  });

  test("clicking Size sorts largest first, then smallest first", async ({ page }) => {
    await openTransferScene(page, "table");
    const firstName = page.locator("[data-record]").first().getByRole("cell").nth(1);
    await page.getByRole("button", { name: "Size" }).click();
    await expect(page.getByRole("columnheader", { name: "Size" })).toHaveAttribute("aria-sort", "descending");
    await expect(firstName).toHaveText("photo-199.jpg");
    await page.getByRole("button", { name: "Size" }).click();
    await expect(firstName).toContainText("a-very-long-file-name");
  });
});

test.describe("transfers table by keyboard", () => {
  // Where the page focus is: the row's place in the table (the header is row 1), or the button's name and its row's place.
  const focused = (page: Page) =>
    page.evaluate(() => {
      const active = document.activeElement as HTMLElement | null;
      const row = active?.closest("[data-record]");
      if (!active || active === document.body) return "the page";
      if (!row) return active.textContent?.trim() ?? null;
      const place = row.getAttribute("aria-rowindex");
      return active === row ? `row ${place}` : `${active.textContent} in row ${place}`;
    });
  // The focused row stands wholly between the sticky header and the table's bottom edge.
  const focusedRowInSight = (page: Page) =>
    page.evaluate(() => {
      const row = document.activeElement!.closest("[data-record]")!.getBoundingClientRect();
      const scroller = document.querySelector("[data-slot=transfers-table] .overflow-auto")!.getBoundingClientRect();
      const header = document.querySelector("[data-slot=transfers-table] [role=rowgroup]")!.getBoundingClientRect();
      return row.top >= header.bottom - 1 && row.bottom <= scroller.bottom + 1;
    });
  const drawnRows = (page: Page) => page.locator("[data-record]").count();

  test("20,000 records are walked by Tab, the arrows, Home, End and the page keys alone", async ({ page }) => {
    await openTransferScene(page, "table-20000");
    await expect(page.getByText("20000 completed")).toBeVisible();
    const stops: (string | null)[] = [];
    for (let press = 0; press < 8; press += 1) {
      await page.keyboard.press("Tab");
      stops.push(await focused(page));
    }
    // The bar's button, the six sort buttons, then one stop for the rows: the newest record's.
    expect(stops).toEqual(["Clear finished", "Time", "Name", "From", "To", "Size", "Result", "row 2"]);
    await expect(page.locator(":focus")).toContainText("photo-19999.jpg");

    const walk = async (key: string, place: number) => {
      await page.keyboard.press(key);
      await expect.poll(() => focused(page)).toBe(`row ${place}`);
      expect(await focusedRowInSight(page)).toBe(true);
      expect(await drawnRows(page)).toBeLessThan(60);
    };
    await walk("ArrowDown", 3);
    await walk("ArrowDown", 4);
    await walk("ArrowUp", 3);
    await walk("End", 20_001);
    await expect(page.locator(":focus")).toContainText("a-very-long-file-name");
    const page_ = await page.locator("[data-slot=transfers-table] .overflow-auto").evaluate((element) => Math.floor(element.clientHeight / 30) - 1);
    await walk("PageUp", 20_001 - page_);
    await walk("PageDown", 20_001);
    await walk("Home", 2);
    await walk("PageDown", 2 + page_);
    await walk("PageDown", 2 + 2 * page_);

    // Tab goes on to the focused row's two buttons, then past the table; Shift+Tab comes back the same way.
    const row = 2 + 2 * page_;
    const names = await page.locator(":focus [data-slot=location-cell] button").allTextContents();
    const steps: (string | null)[] = [];
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      steps.push(await focused(page));
    }
    expect(steps).toEqual([
      `${names[0]} in row ${row}`,
      `${names[1]} in row ${row}`,
      "the page",
      `${names[1]} in row ${row}`,
      `${names[0]} in row ${row}`,
      `row ${row}`,
      "Result",
    ]);
  });

  test("scrolled away from the focused row, Tab enters at the first row in sight and the keys go on from it", async ({ page }) => {
    await openTransferScene(page, "table-20000");
    const scroller = page.locator("[data-slot=transfers-table] .overflow-auto");
    await page.getByRole("button", { name: "Result" }).focus();
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => focused(page)).toBe("row 3");
    await page.getByRole("button", { name: "Result" }).focus();
    // The wheel takes the table 10,000 rows on, far from the focused row.
    await scroller.hover();
    await page.mouse.wheel(0, 10_000 * 30 + 7);
    await expect.poll(() => scroller.evaluate((element) => element.scrollTop)).toBeGreaterThan(10_000 * 30);
    const firstInSight = await scroller.evaluate((element) => Math.ceil(element.scrollTop / 30) + 2);
    await page.keyboard.press("Tab");
    await expect.poll(() => focused(page)).toBe(`row ${firstInSight}`);
    expect(await focusedRowInSight(page)).toBe(true);
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => focused(page)).toBe(`row ${firstInSight + 1}`);
    expect(await focusedRowInSight(page)).toBe(true);
  });
});
