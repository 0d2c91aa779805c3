import type { Page } from "@playwright/test";
import { emit, expect, test } from "./fixtures";
import { editablePhone, focusState, holder, tabTo, type View } from "./keyboard-phone";

// The focus comes back to the view after what takes it away for a while: the search, the
// Object menu and its question, a download that disables the button that started it, the
// Device leaving and coming back. Each task ends with an arrow key that still selects.

const selectedHandles = (page: Page) =>
  page.locator('[data-handle][aria-selected="true"]').evaluateAll((found) => found.map((element) => element.getAttribute("data-handle")));

/** The key moves the selection to the entry named (or to any other, without a name), and the view has the focus. */
async function keyMovesSelection(page: Page, view: View, key: string, name?: string): Promise<void> {
  const before = (await selectedHandles(page)).join();
  await page.keyboard.press(key);
  await expect
    .poll(async () => {
      const now = await selectedHandles(page);
      const focus = await focusState(page);
      return { on: focus.on, moved: now.length === 1 && now.join() !== before, on_name: name === undefined || (focus.text ?? "").startsWith(name) };
    })
    .toEqual({ on: holder(view), moved: true, on_name: true });
}

const roads: { view: View; next: string; previous: string }[] = [
  { view: "List", next: "ArrowDown", previous: "ArrowUp" },
  { view: "Grid", next: "ArrowRight", previous: "ArrowLeft" },
  { view: "Columns", next: "ArrowDown", previous: "ArrowUp" },
];

for (const { view, next, previous } of roads) {
  test(`in the ${view} view the keys reach the view after the search, a menu answered No, a download and a replug`, async ({ page }) => {
    // The root lists DCIM, a.jpg, b.jpg, c.jpg and d.jpg in every view; the one question is answered No.
    await editablePhone(page, { moreFiles: ["b.jpg", "c.jpg", "d.jpg"], answers: [false] });
    await page.evaluate(() => {
      const fake = window.__porvaleFake;
      // A download takes a moment, so its button is disabled while it runs.
      fake.handle("download", () => new Promise((resolve) => setTimeout(() => resolve({ bytes: 100, local_path: "/home/u/Downloads/d.jpg" }), 1000)));
      fake.answerDialog("save", "/home/u/Downloads/d.jpg");
      fake.answerDialog("open", "/home/u/Downloads");
    });
    await page.getByRole("button", { name: `${view} view` }).click();
    await expect.poll(async () => (await focusState(page)).on).toMatch(view === "Columns" ? /^(listbox|option)$/ : holder(view));
    await page.keyboard.press("Home");
    await keyMovesSelection(page, view, next, "a.jpg");

    await test.step("Escape out of the search", async () => {
      await page.keyboard.press("Control+f");
      await expect(page.getByRole("textbox", { name: "Search this folder" })).toBeFocused();
      await page.keyboard.type("jpg");
      await page.keyboard.press("Escape");
      await expect(page.getByRole("textbox", { name: "Search this folder" })).toHaveValue("");
      // Back on the entry it had.
      await keyMovesSelection(page, view, next, "b.jpg");
    });

    await test.step("an Object menu item whose question is answered No", async () => {
      await keyMovesSelection(page, view, next, "c.jpg");
      if (view === "Columns") await page.keyboard.press("Shift+F10");
      else await page.locator('[data-handle="31"]').click({ button: "right" });
      await page.getByRole("menuitem", { name: "Delete" }).focus();
      await page.keyboard.press("Enter");
      await expect(page.getByRole("menu")).toHaveCount(0);
      await expect.poll(() => page.evaluate(() => window.__porvaleFake.calls.filter((call) => call.kind === "dialog" && call.type === "ask").length)).toBe(1);
      await keyMovesSelection(page, view, next, "d.jpg");
    });

    await test.step("a download started from a button that is disabled while it runs", async () => {
      // The row's own button; a Columns row has none, so the selection's.
      if (view === "Columns") await tabTo(page, "button", "Shift+Tab", "Download");
      else await tabTo(page, '[aria-label="Download d.jpg"]');
      await page.keyboard.press("Enter");
      await expect(page.getByRole("button", { name: "Stop transfer" })).toBeVisible();
      await expect(page.getByRole("button", { name: "Stop transfer" })).toHaveCount(0);
      await keyMovesSelection(page, view, previous, "c.jpg");
    });

    await test.step("the Device unplugged and plugged in again", async () => {
      await emit(page, "device:disconnected", null);
      await expect(page.getByText("This tab needs reopening")).toBeVisible();
      await emit(page, "device:connected", { vendor_id: 1, product_id: 2, product: "Phone", serial: "X", location_id: 1 });
      await expect(page.locator('[data-handle="11"]')).toBeVisible();
      await keyMovesSelection(page, view, next);
    });
  });
}

// The bar's clear button (Tab from the search box) and the one on the screen that says nothing matched.
const clearings = [
  ...roads.map(({ view, next }) => ({ view, next, button: "the bar's" as const })),
  { view: "Grid" as const, next: "ArrowRight", button: "the empty screen's" as const },
];

for (const { view, next, button } of clearings) {
  test(`in the ${view} view ${button} "Clear the search" after a search that matched nothing gives the view back its place`, async ({ page }) => {
    await editablePhone(page, { moreFiles: ["b.jpg", "c.jpg", "d.jpg"] });
    await page.getByRole("button", { name: `${view} view` }).click();
    await expect.poll(async () => (await focusState(page)).on).toMatch(view === "Columns" ? /^(listbox|option)$/ : holder(view));
    await page.keyboard.press("Home");
    await keyMovesSelection(page, view, next, "a.jpg");
    await keyMovesSelection(page, view, next, "b.jpg");
    await page.keyboard.press("Control+f");
    await page.keyboard.type("nothing like it");
    await expect(page.getByTestId("search-matches")).toHaveText("0");
    if (button === "the bar's") {
      await page.keyboard.press("Tab");
      await expect(page.locator('button[aria-label="Clear the search"]')).toBeFocused();
    } else {
      await tabTo(page, "button", "Tab", "Clear the search");
    }
    await page.keyboard.press("Enter");
    await expect(page.getByRole("textbox", { name: "Search this folder" })).toHaveValue("");
    // Back on b.jpg: one key goes on from there.
    await keyMovesSelection(page, view, next, "c.jpg");
  });
}

test("Eject pressed from the keyboard leaves the focus on the screen that follows", async ({ page }) => {
  await editablePhone(page);
  // The phone takes a moment to close, so the button stands disabled before it goes.
  await page.evaluate(() => window.__porvaleFake.handle("eject_device", () => new Promise((resolve) => setTimeout(() => resolve(null), 300))));
  await page.getByRole("button", { name: "Eject" }).focus();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "Ejecting…" })).toBeDisabled();
  await expect(page.getByText("Device ejected")).toBeVisible();
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("main [data-slot=empty-state]")?.querySelector("p")?.textContent ?? "elsewhere"))
    .toBe("Device ejected");
});
