import type { Locator, Page } from "@playwright/test";
import { expect, phoneConnected, test } from "./fixtures";

// The keyboard focus of a view is its own (not the page's): a click sets the anchor, the
// first arrow key puts the focus on the first entry, the folder DCIM. An Enter the view
// swallowed would open DCIM instead of acting on the focused control.
async function focusFolderRow(page: Page, view: "List" | "Grid"): Promise<void> {
  if (view === "Grid") await page.getByRole("button", { name: "Grid" }).click();
  // Away from the tile's hover buttons in the grid, on the name in the list.
  await page.locator('[data-handle="12"]').click({ position: view === "Grid" ? { x: 70, y: 100 } : { x: 60, y: 10 } });
  await page.keyboard.press(view === "Grid" ? "ArrowRight" : "ArrowDown");
  await expect(page.locator('[data-handle="10"][data-selected]')).toHaveCount(1);
}

const renameField = (page: Page) => page.getByRole("textbox", { name: "New name" });

interface ControlCase {
  name: string;
  view: "List" | "Grid";
  key: "Enter" | "Space";
  control: (page: Page) => Locator;
  acted: (page: Page) => Promise<void>;
}

const controls: ControlCase[] = [
  ...(["List", "Grid"] as const).flatMap((view) =>
    (["Enter", "Space"] as const).map((key) => ({
      name: `${key} on a row's Rename button in the ${view} view`,
      view,
      key,
      control: (page: Page) => page.getByRole("button", { name: "Rename a.jpg" }),
      acted: async (page: Page) => expect(renameField(page)).toHaveValue("a.jpg"),
    })),
  ),
  {
    name: "Enter on the Size sort header",
    view: "List",
    key: "Enter",
    control: (page) => page.getByRole("button", { name: "Size", exact: true }),
    acted: async (page) => expect(page.getByRole("columnheader", { name: /Size/ })).toHaveAttribute("aria-sort", /^(ascending|descending)$/),
  },
];

for (const row of controls) {
  test(`${row.name} acts on that control, not on the focused folder`, async ({ page }) => {
    await phoneConnected(page);
    await focusFolderRow(page, row.view);
    await row.control(page).focus();
    await page.keyboard.press(row.key);
    await row.acted(page);
    // The folder stayed closed: its contents never replaced the listing.
    await expect(page.locator('[data-handle="11"]')).toBeVisible();
  });
}

test("Enter with the focus on the view itself still opens the focused folder", async ({ page }) => {
  await phoneConnected(page);
  await focusFolderRow(page, "List");
  await page.keyboard.press("Enter");
  await expect(page.locator('[data-handle="20"]')).toBeVisible();
});

test("Escape that closes the Object menu keeps the selection it was opened for", async ({ page }) => {
  await phoneConnected(page);
  await page.getByRole("checkbox", { name: "Select a.jpg" }).click();
  await page.getByRole("checkbox", { name: "Select b.jpg" }).click();
  await page.locator('[data-handle="12"]').click({ button: "right", position: { x: 60, y: 10 } });
  await expect(page.getByRole("menuitem", { name: "Download 2 Objects…" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  await expect(page.locator("[data-handle][data-selected]")).toHaveCount(2);
  // With no menu open, Escape is the view's again and clears the selection.
  await page.keyboard.press("Escape");
  await expect(page.locator("[data-handle][data-selected]")).toHaveCount(0);
});

test.describe("at 1200 px", () => {
  test.use({ viewport: { width: 1200, height: 700 } });

  test("the search placeholder fits its box whole", async ({ page }) => {
    await phoneConnected(page);
    const search = page.getByRole("textbox", { name: "Search this folder" });
    const room = await search.evaluate((input: HTMLInputElement) => {
      const style = getComputedStyle(input);
      const context = document.createElement("canvas").getContext("2d")!;
      context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const inside = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return inside - context.measureText(input.placeholder).width;
    });
    expect(room).toBeGreaterThan(0);
  });

  test("the list rows reach the view's right edge", async ({ page }) => {
    await phoneConnected(page);
    const view = page.locator("[data-view=list]");
    const right = await view.evaluate((element) => element.getBoundingClientRect().left + element.clientWidth);
    const row = (await page.locator('[data-handle="11"]').boundingBox())!;
    expect(Math.abs(row.x + row.width - right)).toBeLessThanOrEqual(1);
  });
});

// Presses Tab until the focused element matches `selector`, and says how many presses it took.
async function tabTo(page: Page, selector: string): Promise<number> {
  for (let presses = 1; presses <= 40; presses += 1) {
    await page.keyboard.press("Tab");
    if (await page.evaluate((wanted) => !!document.activeElement?.matches(wanted), selector)) return presses;
  }
  throw new Error(`Tab never reached ${selector}`);
}

// Where the keyboard's ring shows: the elements drawn as focused from the keyboard, and the outline of the focused one.
const ring = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement;
    const style = getComputedStyle(active);
    return {
      shown: [...document.querySelectorAll(":focus-visible")].length,
      onActive: active.matches(":focus-visible") && style.outlineStyle === "solid" && style.outlineWidth === "2px",
      handle: active.closest("[data-handle]")?.getAttribute("data-handle") ?? null,
      view: active.getAttribute("data-view"),
      label: active.getAttribute("aria-label"),
    };
  });

interface KeyboardRoad {
  view: "List" | "Grid" | "Columns";
  // What Tab lands on when it enters the view, and the keys that bring the focus to the folder DCIM.
  stop: string;
  toFolder: string[];
  // The ring's owner once the focus is on DCIM: the view itself, or DCIM's row.
  ringOn: { view: string | null; handle: string | null };
  // Arrows pressed with the focus on DCIM's checkbox, ending on DCIM again (List and Grid).
  fromCheckbox?: string[];
}

const roads: KeyboardRoad[] = [
  { view: "List", stop: "[data-view=list]", toFolder: ["ArrowDown", "ArrowDown", "ArrowUp"], ringOn: { view: "list", handle: null }, fromCheckbox: ["ArrowDown", "ArrowUp"] },
  { view: "Grid", stop: "[data-view=grid]", toFolder: ["ArrowRight", "ArrowRight", "ArrowLeft"], ringOn: { view: "grid", handle: null }, fromCheckbox: ["ArrowRight", "ArrowLeft"] },
  { view: "Columns", stop: "[role=option]", toFolder: ["ArrowDown", "ArrowDown", "ArrowUp"], ringOn: { view: null, handle: "10" } },
];

for (const road of roads) {
  test(`keyboard only in the ${road.view} view: one Tab reaches the view, the arrows move the focus and its ring, Enter opens the folder`, async ({ page }) => {
    await phoneConnected(page);
    await page.keyboard.press("Control+f");
    await expect(page.getByRole("textbox", { name: "Search this folder" })).toBeFocused();
    await tabTo(page, `[aria-label="${road.view} view"]`);
    await page.keyboard.press("Enter");
    await expect(page.getByRole("button", { name: `${road.view} view` })).toHaveAttribute("aria-pressed", "true");
    await tabTo(page, '[aria-label="Columns view"]');
    // The view comes right after the view switch: one stop, not a row's checkbox.
    expect(await tabTo(page, road.stop)).toBe(1);
    for (const key of road.toFolder) await page.keyboard.press(key);
    await expect(page.locator('[data-handle="10"][data-selected], [data-handle="10"][aria-selected=true]')).toHaveCount(1);
    await expect.poll(() => ring(page)).toMatchObject({ shown: 1, onActive: true, ...road.ringOn });
    if (!road.fromCheckbox) {
      // A column is one stop too: Tab leaves it rather than walking its rows, Shift+Tab comes back to the focused row.
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.closest("[role=listbox]") ?? null)).toBeNull();
      await page.keyboard.press("Shift+Tab");
      await expect.poll(() => ring(page)).toMatchObject({ shown: 1, onActive: true, ...road.ringOn });
    } else {
      // Tab goes on into the focused entry's controls; an arrow pressed there takes the focus, and the ring, back to the view.
      await tabTo(page, '[aria-label="Select DCIM"]');
      expect(await ring(page)).toMatchObject({ shown: 1, onActive: true, label: "Select DCIM" });
      for (const key of road.fromCheckbox) await page.keyboard.press(key);
      await expect.poll(() => ring(page)).toMatchObject({ shown: 1, onActive: true, ...road.ringOn });
      await expect(page.locator('[data-handle="10"][data-selected]')).toHaveCount(1);
    }
    await page.keyboard.press("Enter");
    await expect(page.locator('[data-handle="20"]')).toBeVisible();
  });
}
