import type { Page } from "@playwright/test";
import { emit, expect, phoneConnected, test } from "./fixtures";

const sidebarWidth = async (page: Page) => Math.round((await page.getByRole("navigation").first().boundingBox())!.width);

test("the sidebar handle resizes between 150 and 420 px and a double-click collapses it to 28 px", async ({ page, violations }) => {
  await phoneConnected(page);
  expect(await sidebarWidth(page)).toBe(214);
  const handle = page.getByRole("separator", { name: "Resize the sidebar" });
  const box = (await handle.boundingBox())!;
  expect(Math.round(box.width)).toBe(3);
  await page.mouse.move(box.x + 1, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x + 501, box.y + 100, { steps: 5 });
  await page.mouse.up();
  expect(await sidebarWidth(page)).toBe(420);
  await page.mouse.move(box.x + 207, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x - 400, box.y + 100, { steps: 5 });
  await page.mouse.up();
  expect(await sidebarWidth(page)).toBe(150);
  await handle.dblclick();
  expect(await sidebarWidth(page)).toBe(28);
  await expect(page.getByRole("button", { name: "Show sidebar" })).toBeVisible();
  await emit(page, "sidebar:toggle");
  expect(await sidebarWidth(page)).toBe(150);
  expect(await violations()).toEqual([]);
});

test("window regions stand top to bottom: header, error banner, body; the log panel opens below", async ({ page }) => {
  await phoneConnected(page);
  await emit(page, "device:taken");
  const header = (await page.getByRole("banner").boundingBox())!;
  const alert = (await page.getByRole("alert").boundingBox())!;
  const main = (await page.getByRole("main").boundingBox())!;
  expect(alert.y).toBeGreaterThanOrEqual(header.y + header.height - 1);
  expect(main.y).toBeGreaterThanOrEqual(alert.y + alert.height - 1);
  await page.getByRole("button", { name: "Dismiss message" }).click();
  await expect(page.getByRole("alert")).toHaveCount(0);
  await emit(page, "log:show");
  await expect(page.getByRole("region", { name: "Log" })).toBeVisible();
});

test("the open log keeps its newest line in view as thousands come, a short log stands at the top, and unticking Follow keeps the lines in view", async ({ page }) => {
  await phoneConnected(page);
  await emit(page, "log:show");
  const body = page.getByRole("region", { name: "Log" }).getByTestId("log-body");
  // Where a whole line stands in the body: the lines are the text of the panel's blocks.
  const place = (text: string) =>
    body.evaluate((element, wanted) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const all = node.textContent ?? "";
        let at = all.indexOf(`${wanted}\n`);
        while (at > 0 && all[at - 1] !== "\n") at = all.indexOf(`${wanted}\n`, at + 1);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + wanted.length);
        const [inner, outer] = [range.getBoundingClientRect(), element.getBoundingClientRect()];
        return { top: inner.top - outer.top, bottom: outer.bottom - inner.bottom };
      }
      return null;
    }, text);
  await page.evaluate(() => window.__porvaleFake.emit("log:line", "t INFO ui: first\n"));
  await expect.poll(async () => (await place("t INFO ui: first"))?.top ?? NaN).toBeLessThan(120);
  const oldest = (await body.locator("[data-slot=log-block]").first().textContent())!.split("\n")[0];
  expect((await place(oldest))!.top).toBeLessThan(20);
  for (let batch = 0; batch < 30; batch += 1) {
    await page.evaluate((from) => {
      for (let i = 0; i < 100; i += 1) window.__porvaleFake.emit("log:line", `t INFO ui: downloaded file-${from + i}.jpg\n`);
    }, batch * 100);
    await page.evaluate(() => new Promise(requestAnimationFrame));
  }
  await expect.poll(async () => (await place("t INFO ui: downloaded file-2999.jpg"))?.bottom ?? NaN).toBeGreaterThanOrEqual(0);
  expect((await place("t INFO ui: downloaded file-2999.jpg"))!.bottom).toBeLessThan(20);
  await body.evaluate((element) => element.scrollBy(0, -300));
  const before = (await place("t INFO ui: downloaded file-2990.jpg"))!;
  await page.getByRole("checkbox", { name: "Follow" }).click();
  const after = (await place("t INFO ui: downloaded file-2990.jpg"))!;
  expect(Math.abs(after.top - before.top)).toBeLessThanOrEqual(2);
});

test("a right-click on a row opens the Object menu at the pointer; the web view's own menu stays away except in text fields", async ({ page }) => {
  await phoneConnected(page);
  const row = (await page.locator('[data-handle="11"]').boundingBox())!;
  await page.locator('[data-handle="11"]').click({ button: "right", position: { x: 60, y: 10 } });
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  const at = (await menu.boundingBox())!;
  // The pointer lands on whole pixels, the row may not.
  expect(Math.abs(at.x - (row.x + 60))).toBeLessThanOrEqual(1);
  expect(Math.abs(at.y - (row.y + 10))).toBeLessThanOrEqual(1);
  await expect(page.getByRole("menuitem")).toHaveText(["Download…", "Move to the computer…", "Move on Device…", "Rename…", "Delete"]);
  await page.getByRole("menuitem", { name: "Rename…" }).click();
  await expect(menu).toHaveCount(0);
  await expect(page.getByRole("textbox", { name: "New name" })).toHaveValue("a.jpg");
  await expect(page.getByRole("textbox", { name: "New name" })).toBeFocused();

  const prevented = (selector: string) =>
    page.evaluate((target) => {
      const element = document.querySelector(target)!;
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      element.dispatchEvent(event);
      return event.defaultPrevented;
    }, selector);
  expect(await prevented('[data-slot="app-body"]')).toBe(true);
  expect(await prevented('input[aria-label="New name"]')).toBe(false);
});

test("a multiple selection gets the menu for all of it; Escape closes it", async ({ page }) => {
  await phoneConnected(page);
  await page.getByRole("checkbox", { name: "Select a.jpg" }).click();
  await page.getByRole("checkbox", { name: "Select b.jpg" }).click();
  await page.locator('[data-handle="12"]').click({ button: "right", position: { x: 60, y: 10 } });
  await expect(page.getByRole("menuitem", { name: "Download 2 Objects…" })).toBeVisible();
  await expect(page.getByRole("menuitem", { name: "Rename…" })).toBeDisabled();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
});

test("files dragged over a Transfers tab are refused by the overlay's text", async ({ page }) => {
  await phoneConnected(page);
  await page.evaluate(() => window.__porvaleFake.dragEvent("enter", ["/tmp/x"]));
  await expect(page.getByText("Drop to upload to Internal storage")).toBeVisible();
  await page.evaluate(() => window.__porvaleFake.dragEvent("leave"));
  await page.getByRole("button", { name: /Completed/ }).click();
  await page.evaluate(() => window.__porvaleFake.dragEvent("enter", ["/tmp/x"]));
  const overlay = page.getByText("Connect a Device and open a folder first");
  await expect(overlay).toBeVisible();
  const box = (await page.locator('[data-slot="drop-overlay"]').boundingBox())!;
  expect([Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)]).toEqual([8, 8, 984, 684]);
});
