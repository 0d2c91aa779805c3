import type { Page } from "@playwright/test";
import { expect, phoneConnected, test } from "./fixtures";
import { focusState, holder, type View } from "./keyboard-phone";

// The Object menu from the keyboard: Shift+F10 and the Menu key open the menu of the view's
// current entry, at that entry; the open menu holds the page focus and takes the arrows, Home,
// End, Enter and Escape; closing it gives the keys back to the view, on the entry.

const menuFocus = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active?.closest("[role=menu]") ? (active.getAttribute("role") === "menuitem" ? active.textContent : "menu") : null;
  });

const selectedNames = (page: Page) =>
  page.locator('[data-handle][aria-selected="true"]').evaluateAll((found) => found.map((element) => element.textContent ?? ""));

interface MenuCase {
  view: View;
  key: "Shift+F10" | "ContextMenu";
  // The view draws no entry as its keyboard focus before the first key (a column's focused row is its entry).
  startsWithout: boolean;
}

const cases: MenuCase[] = (["List", "Grid", "Columns"] as const).flatMap((view) =>
  (["Shift+F10", "ContextMenu"] as const).map((key) => ({ view, key, startsWithout: view !== "Columns" })),
);

for (const { view, key, startsWithout } of cases) {
  test(`${key} in the ${view} view opens the focused entry's menu there; the menu takes the keys and gives them back`, async ({ page }) => {
    await phoneConnected(page);
    await page.getByRole("button", { name: `${view} view` }).click();
    await expect.poll(async () => (await focusState(page)).on).toMatch(view === "Columns" ? /^(listbox|option)$/ : holder(view));
    const menu = page.getByRole("menu");

    if (startsWithout) {
      // No entry holds the view's keyboard focus: nothing to open a menu for.
      await page.keyboard.press(key);
      await page.keyboard.press(key);
      await expect(menu).toHaveCount(0);
    }

    await page.keyboard.press("Home");
    await expect.poll(() => selectedNames(page)).toEqual([expect.stringMatching(/^DCIM/)]);
    await page.keyboard.press(key);
    await expect(menu).toBeVisible();
    // The folder's menu, placed at the folder's row or tile, and the page focus on its first item.
    await expect(page.getByRole("menuitem")).toHaveText(["Open", "Open in a new tab", "Download this folder…", "Move on Device…", "Rename…", "Delete"]);
    const [entryBox, menuBox] = [(await page.locator('[data-handle="10"]').boundingBox())!, (await menu.boundingBox())!];
    expect(menuBox.x).toBeGreaterThanOrEqual(entryBox.x - 1);
    expect(menuBox.x).toBeLessThan(entryBox.x + entryBox.width);
    expect(menuBox.y).toBeGreaterThanOrEqual(entryBox.y);
    expect(menuBox.y).toBeLessThanOrEqual(entryBox.y + entryBox.height + 1);
    await expect.poll(() => menuFocus(page)).toBe("Open");

    // The arrows go through the items (past the rules, round at the ends), not through the view behind.
    const road: [string, string][] = [
      ["ArrowDown", "Open in a new tab"],
      ["ArrowDown", "Download this folder…"],
      ["End", "Delete"],
      ["ArrowDown", "Open"],
      ["ArrowUp", "Delete"],
      ["Home", "Open"],
      ["ArrowDown", "Open in a new tab"],
    ];
    for (const [press, item] of road) {
      await page.keyboard.press(press);
      await expect.poll(() => menuFocus(page), `${press} to ${item}`).toBe(item);
    }
    await expect.poll(() => selectedNames(page)).toEqual([expect.stringMatching(/^DCIM/)]);

    // Escape closes it: the keys are the view's again, on the entry the menu was for.
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
    await expect.poll(() => focusState(page)).toMatchObject({ on: holder(view), text: expect.stringMatching(/^DCIM/), selected: "true" });
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => selectedNames(page)).toEqual([expect.stringMatching(/^(a|b)\.jpg/)]);
    const file = (await selectedNames(page))[0].startsWith("a.jpg") ? "a.jpg" : "b.jpg";

    // Enter on an item does what the item says, on the entry the menu was opened for.
    await page.keyboard.press(key);
    await expect(page.getByRole("menuitem")).toHaveText(["Download…", "Move to the computer…", "Move on Device…", "Rename…", "Delete"]);
    for (const press of ["ArrowDown", "ArrowDown", "ArrowDown"]) await page.keyboard.press(press);
    await expect.poll(() => menuFocus(page)).toBe("Rename…");
    await page.keyboard.press("Enter");
    await expect(menu).toHaveCount(0);
    await expect(page.getByRole("textbox", { name: "New name" })).toHaveValue(file);
    await expect(page.getByRole("textbox", { name: "New name" })).toBeFocused();
  });
}

test("Enter on a menu's item opens a folder in a new tab, and a right-click's menu takes the arrows too", async ({ page }) => {
  await phoneConnected(page);
  await page.getByRole("button", { name: "Columns view" }).click();
  await page.locator('[data-handle="11"]').click({ button: "right" });
  await expect(page.getByRole("menu")).toBeVisible();
  // The column behind keeps its row: the arrow is the menu's.
  await page.keyboard.press("ArrowDown");
  await expect.poll(() => menuFocus(page)).toBe("Move to the computer…");
  await expect.poll(() => selectedNames(page)).toEqual([expect.stringMatching(/^a\.jpg/)]);
  await page.keyboard.press("Escape");
  await expect.poll(() => focusState(page)).toMatchObject({ on: "option", text: expect.stringMatching(/^a\.jpg/) });

  await page.keyboard.press("ArrowUp");
  await expect.poll(() => selectedNames(page)).toEqual([expect.stringMatching(/^DCIM/)]);
  await page.keyboard.press("Shift+F10");
  await page.keyboard.press("ArrowDown");
  await expect.poll(() => menuFocus(page)).toBe("Open in a new tab");
  await page.keyboard.press("Enter");
  await expect(page.getByRole("tab")).toHaveCount(2);
  await expect(page.getByRole("tab", { selected: true })).toHaveText("DCIM");
});

test("the menu of an entry scrolled out of sight opens once the view has brought it back", async ({ page }) => {
  const files = Array.from({ length: 300 }, (_, index) => ({ name: `file-${String(index).padStart(3, "0")}.txt`, size: 10, is_folder: false, handle: 100 + index, parent: 0 }));
  await phoneConnected(page, [{ name: "a.jpg", size: 2048, is_folder: false, handle: 11, parent: 0 }, ...files]);
  await page.locator('[data-handle="11"]').click();
  await page.keyboard.press("End");
  await expect(page.locator('[data-handle="399"]')).toBeVisible();
  // Scrolled back to the top: the focused last row is no longer drawn.
  await page.locator("[data-view=list]").evaluate((element) => element.scrollTo({ top: 0 }));
  await expect(page.locator('[data-handle="399"]')).toHaveCount(0);
  await page.keyboard.press("Shift+F10");
  await expect(page.getByRole("menu")).toBeVisible();
  const [entryBox, menuBox] = [(await page.locator('[data-handle="399"]').boundingBox())!, (await page.getByRole("menu").boundingBox())!];
  const view = (await page.locator("[data-view=list]").boundingBox())!;
  expect(entryBox.y + entryBox.height).toBeLessThanOrEqual(view.y + view.height + 1);
  // Near the window's bottom the menu stands over the row instead of below it.
  expect(menuBox.x).toBeGreaterThanOrEqual(entryBox.x - 1);
  expect(menuBox.y + menuBox.height).toBeLessThanOrEqual(page.viewportSize()!.height);
  expect(menuBox.y + menuBox.height).toBeGreaterThan(entryBox.y);
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await expect(page.getByRole("menu")).toHaveCount(0);
  // Delete asks about the entry the menu was for.
  await expect
    .poll(() => page.evaluate(() => window.__porvaleFake.calls.flatMap((call) => (call.kind === "dialog" && call.type === "ask" ? [JSON.stringify(call.options)] : []))))
    .toEqual([expect.stringContaining("file-299.txt")]);
});

test("Shift+F10 right after an arrow in a column opens the menu of the entry the arrow went to, and the menu keeps the focus", async ({ page }) => {
  await phoneConnected(page);
  await page.getByRole("button", { name: "Columns view" }).click();
  await page.keyboard.press("Home");
  await expect.poll(() => focusState(page)).toMatchObject({ on: "option", text: expect.stringMatching(/^DCIM/) });
  // Both in one frame (the page's work after the first key done): the row the arrow went to takes the page focus only in the next one.
  await page.evaluate(async () => {
    const row = document.activeElement!;
    row.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));
    await Promise.resolve();
    row.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true, bubbles: true, cancelable: true }));
  });
  await expect(page.getByRole("menuitem")).toHaveText(["Download…", "Move to the computer…", "Move on Device…", "Rename…", "Delete"]);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  expect(await menuFocus(page)).toBe("Download…");
});
