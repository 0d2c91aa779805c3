import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures";
import { focusState, folderPhone, holder, tabTo, type View } from "./keyboard-phone";

// Out of the search the view's entry is still the current one and in sight, whether it was
// chosen among the results or the search matched nothing, in a small folder and a big one,
// where the rows around it are not drawn until the view scrolls there.

interface Folder {
  label: string;
  names: string[];
  /** Matches a few entries far down the folder. */
  search: string;
}

const pad = (value: number, digits: number) => String(value).padStart(digits, "0");
const folders: Folder[] = [
  {
    label: "40 Objects",
    names: Array.from({ length: 40 }, (_, index) => (index % 9 === 0 && index > 0 ? `photo-${pad(index, 2)}-m.jpg` : `photo-${pad(index, 2)}.jpg`)),
    search: "m",
  },
  { label: "100,000 Objects", names: Array.from({ length: 100_000 }, (_, index) => `IMG_${pad(index, 5)}.jpg`), search: "IMG_0999" },
];

const scrollerOf: Record<View, string> = {
  List: "[data-view=list]",
  Grid: "[data-view=grid]",
  Columns: "[data-view=columns] [role=listbox]",
};

/** The current entry: its name, whether it is drawn wholly inside its view (below the List's header), and where the page focus is. */
const current = (page: Page, view: View) =>
  page.evaluate((scrollerSelector) => {
    const scroller = document.querySelector<HTMLElement>(scrollerSelector)!;
    const active = document.activeElement as HTMLElement | null;
    const id = active?.getAttribute("aria-activedescendant");
    const entry = id ? document.getElementById(id) : active?.closest<HTMLElement>("[data-handle]");
    const header = scroller.querySelector<HTMLElement>("[role=row]:has([role=columnheader])");
    const view = scroller.getBoundingClientRect();
    const top = header ? header.getBoundingClientRect().bottom : view.top;
    const box = entry?.getBoundingClientRect();
    return {
      name: entry?.textContent ?? null,
      inSight: !!box && box.top >= top - 0.5 && box.bottom <= view.bottom + 0.5,
    };
  }, scrollerOf[view]);

async function expectCurrent(page: Page, view: View, name: string): Promise<void> {
  await expect.poll(async () => ({ on: (await focusState(page)).on, ...(await current(page, view)) })).toEqual({
    on: holder(view),
    name: expect.stringMatching(new RegExp(`^${name.replace(".", "\\.")}`)),
    inSight: true,
  });
}

const searchBox = (page: Page) => page.getByRole("textbox", { name: "Search this folder" });

for (const folder of folders)
  for (const view of ["List", "Grid", "Columns"] as const)
    test(`in the ${view} view of ${folder.label} the current entry stays in sight out of a search, matched or not`, async ({ page }) => {
      const results = folder.names.filter((name) => name.includes(folder.search));
      const last = folder.names[folder.names.length - 1];
      await folderPhone(page, folder.names);
      await page.getByRole("button", { name: `${view} view` }).click();

      await test.step("a result chosen with the keys, then Escape in the search box", async () => {
        await page.keyboard.press("Control+f");
        await page.keyboard.type(folder.search);
        await expect(page.getByTestId("search-matches")).toHaveText(String(results.length));
        await tabTo(page, view === "Columns" ? "[role=option]" : scrollerOf[view]);
        await page.keyboard.press("End");
        await expectCurrent(page, view, results[results.length - 1]);
        await page.keyboard.press("Control+f");
        await page.keyboard.press("Escape");
        await expect(searchBox(page)).toHaveValue("");
        await expectCurrent(page, view, results[results.length - 1]);
      });

      await test.step("an entry near the end, then the bar's Clear the search after a search that matched nothing", async () => {
        await page.keyboard.press("End");
        await expectCurrent(page, view, last);
        // Three rows up: a view drawn anew that scrolled by a wrong geometry would stop at the end.
        for (let row = 0; row < 3; row += 1) await page.keyboard.press("ArrowUp");
        const perRow = view === "Grid" ? Number(await page.locator("[data-view=grid]").getAttribute("data-columns")) : 1;
        const chosen = folder.names[folder.names.length - 1 - 3 * perRow];
        await expectCurrent(page, view, chosen);
        await page.keyboard.press("Control+f");
        await page.keyboard.type("nothing like it");
        await expect(page.getByTestId("search-matches")).toHaveText("0");
        await page.keyboard.press("Tab");
        await expect(page.locator('button[aria-label="Clear the search"]')).toBeFocused();
        await page.keyboard.press("Enter");
        await expect(searchBox(page)).toHaveValue("");
        await expectCurrent(page, view, chosen);
        // The keys go on from it.
        await page.keyboard.press(view === "Grid" ? "ArrowLeft" : "ArrowUp");
        await expectCurrent(page, view, folder.names[folder.names.indexOf(chosen) - 1]);
      });
    });
