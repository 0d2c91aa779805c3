import type { Page } from "@playwright/test";
import { emit, expect, phoneConnected, test } from "./fixtures";

// An open Object menu belongs to the session it was opened in: when the Device leaves, is
// ejected, drops with a failure or a new connect starts, the menu goes, the page focus stays
// on the page, and a question about an Object answered after that does nothing.

/** The keys take the view to a.jpg (after the folder DCIM) and open its menu. */
async function fromTheKeys(page: Page, key: string) {
  await page.locator('[data-handle="11"]').click();
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowDown");
  await expect(page.locator('[data-handle="11"]')).toHaveAttribute("aria-selected", "true");
  await page.keyboard.press(key);
}

const openings: Record<string, (page: Page) => Promise<void>> = {
  "a right-click": (page) => page.locator('[data-handle="11"]').click({ button: "right" }),
  "Shift+F10": (page) => fromTheKeys(page, "Shift+F10"),
  "the Menu key": (page) => fromTheKeys(page, "ContextMenu"),
};

// A header button pressed as a program would (no pointer press, which alone closes a menu).
const pressInHeader = (page: Page, name: string) =>
  page.getByRole("banner").getByRole("button", { name }).evaluate((button: HTMLButtonElement) => button.click());

const ends: Record<string, { end: (page: Page) => Promise<void>; shows: string }> = {
  "the Device unplugged": { end: (page) => emit(page, "device:disconnected", null), shows: "This tab needs reopening" },
  "a failure that ended it": {
    end: (page) => emit(page, "device:disconnected", { reason: "MTP error: operation timed out" }),
    shows: "This tab needs reopening",
  },
  "Eject": { end: (page) => pressInHeader(page, "Eject"), shows: "Device ejected" },
  "a new connect": { end: (page) => pressInHeader(page, "Connect"), shows: "a.jpg" },
};

const focusOnBody = (page: Page) => page.evaluate(() => document.activeElement === null || document.activeElement === document.body);
const questions = (page: Page) =>
  page.evaluate(() => window.__porvaleFake.calls.filter((call) => call.kind === "dialog" && call.type === "ask").length);

const cases = [
  ...Object.keys(openings).map((opening) => ({ opening, end: "the Device unplugged" })),
  ...Object.keys(ends)
    .filter((end) => end !== "the Device unplugged")
    .map((end) => ({ opening: "a right-click", end })),
];

for (const { opening, end } of cases) {
  test(`the menu opened by ${opening} goes with its session: ${end}`, async ({ page }) => {
    await page.addInitScript(() => window.__porvaleFake.reply("eject_device", null));
    await phoneConnected(page);
    await openings[opening](page);
    const menu = page.getByRole("menu");
    await expect(page.getByRole("menuitem", { name: "Download…" })).toBeFocused();

    await ends[end].end(page);
    await expect(menu).toHaveCount(0);
    await expect(page.getByText(ends[end].shows).first()).toBeVisible();
    // Where the focus goes on the ejected screen, which has no control, is the Eject button's own case.
    if (end !== "Eject") expect(await focusOnBody(page)).toBe(false);
    // Nothing of it comes back: the keys that would have chosen its items ask nothing.
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await expect(menu).toHaveCount(0);
    expect(await questions(page)).toBe(0);
  });
}

test("Yes to a delete question answered after the unplug deletes nothing and says nothing", async ({ page }) => {
  await page.addInitScript(() => {
    window.__porvaleFake.holdDialog("ask");
    window.__porvaleFake.reply("delete_object", null);
  });
  await phoneConnected(page);
  await openings["a right-click"](page);
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await expect.poll(() => questions(page)).toBe(1);
  await emit(page, "device:disconnected", null);
  await expect(page.getByText("This tab needs reopening")).toBeVisible();
  await page.evaluate(() => window.__porvaleFake.releaseDialog("ask", true));
  await page.evaluate(() => window.__porvaleFake.settled());
  expect(await page.evaluate(() => window.__porvaleFake.argsOf("delete_object"))).toEqual([]);
  await expect(page.getByRole("alert")).toHaveCount(0);
});
