import { connect, expect, openFolder, test } from "./fixtures";
import { internal } from "./phone";

const handlesShown = (page: import("@playwright/test").Page) =>
  page
    .getByRole("main")
    .locator("[data-handle]")
    .evaluateAll((nodes) => nodes.map((node) => Number(node.getAttribute("data-handle"))).sort((a, b) => a - b));

// Up one folder with the location bar's button.
async function openFolderUp(page: import("@playwright/test").Page) {
  await page.getByRole("button", { name: "Up one folder" }).click();
  await expect(page.getByRole("tab", { selected: true })).toHaveText(/DCIM/);
}

test("connect lists the first storage as the device holds it; folders open in all three views and in tabs", async ({ page, native }) => {
  await connect(page);
  const top = await native.children(internal);
  await expect(page.getByRole("main").getByText(`${top.length} Objects`, { exact: false })).toBeVisible();
  expect(await handlesShown(page)).toEqual(top.map((object) => object.handle).sort((a, b) => a - b));
  await expect(page.getByRole("navigation", { name: "Sidebar" }).getByText("SD card")).toBeVisible();

  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  const camera = await native.children(`${internal}/DCIM/Camera`);
  for (const view of ["Grid", "List"] as const) {
    await page.getByRole("group", { name: "View" }).getByRole("button", { name: view }).click();
    await expect(page.getByRole("main").locator("[data-handle]")).toHaveCount(camera.length);
    expect(await handlesShown(page)).toEqual(camera.map((object) => object.handle).sort((a, b) => a - b));
  }
  await page.getByRole("group", { name: "View" }).getByRole("button", { name: "Columns" }).click();
  // One column per level of the path: the storage, DCIM and Camera.
  await expect(page.getByRole("listbox")).toHaveCount(3);
  await expect(page.getByRole("listbox").last().getByRole("option")).toHaveText(camera.map((object) => new RegExp(object.name)));

  // A new tab opens where the active one is; the other storage opens in a tab of its own.
  await page.getByRole("group", { name: "View" }).getByRole("button", { name: "List" }).click();
  await page.getByRole("button", { name: "Open a new tab" }).click();
  await expect(page.getByRole("tab", { name: "Camera" })).toHaveCount(2);
  await openFolderUp(page);
  await page.getByRole("navigation", { name: "Sidebar" }).getByText("SD card").click();
  await expect(page.getByRole("tab")).toHaveCount(3);
  await expect(page.getByRole("tab", { name: /SD card/ })).toHaveAttribute("aria-selected", "true");
  await expect(page.getByRole("main").locator("[data-handle]")).toHaveText([/Backup/]);
  await page.getByRole("tab").first().click();
  await expect(page.getByRole("main").locator("[data-handle]")).toHaveCount(camera.length);
  await page.getByRole("tab").nth(1).click();
  await expect(page.getByRole("main").locator("[data-handle]")).toHaveText([/Camera/]);
});

test("a folder of 5,000 Objects lists every one of them and searches within them", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "many");
  await expect(page.getByRole("main").getByText(/^5000 Objects/)).toBeVisible({ timeout: 60_000 });
  // Every streamed chunk reached the page: the count above is theirs, and the device agrees.
  expect((await native.children(`${internal}/many`)).length).toBe(5000);
  const search = page.getByRole("searchbox", { name: "Search this folder" }).or(page.getByRole("textbox", { name: "Search this folder" }));
  await search.fill("IMG_4999");
  await expect(page.getByRole("main").locator("[data-handle]")).toHaveCount(1);
  const last = await native.find(`${internal}/many/IMG_4999.jpg`);
  expect(await handlesShown(page)).toEqual([last!.handle]);
  await search.fill("IMG_49");
  await expect(page.getByRole("main").getByText(/^100 Objects/)).toBeVisible();
});

test("hidden items stay out of the listing until the menu shows them; the search narrows what is shown", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "Documents");
  const rows = page.getByRole("main").locator("[data-handle]");
  await expect(rows).toHaveCount(3);
  await expect(page.getByRole("main").getByText(".nomedia")).toHaveCount(0);

  await native.menu("show_hidden", true);
  await expect(rows).toHaveCount(4);
  const hidden = await native.find(`${internal}/Documents/.nomedia`);
  await expect(page.locator(`[data-handle="${hidden!.handle}"]`)).toBeVisible();

  const search = page.getByRole("searchbox", { name: "Search this folder" }).or(page.getByRole("textbox", { name: "Search this folder" }));
  await search.fill("rep");
  await expect(rows).toHaveCount(1);
  await expect(rows).toContainText("report.pdf");
  await page.getByRole("button", { name: "Clear the search" }).click();
  await expect(rows).toHaveCount(4);

  await native.menu("show_hidden", false);
  await expect(rows).toHaveCount(3);
});

test("keyboard only: one Tab from the view switch reaches the list, the arrows walk to DCIM, Enter opens it", async ({ page, native }) => {
  await connect(page);
  await page.keyboard.press("Control+f");
  await expect(page.getByRole("textbox", { name: "Search this folder" })).toBeFocused();
  const focusedIs = (selector: string) => page.evaluate((wanted) => !!document.activeElement?.matches(wanted), selector);
  for (let presses = 0; presses < 10 && !(await focusedIs('[aria-label="Columns view"]')); presses += 1) await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  expect(await focusedIs("[data-view=list]")).toBe(true);
  const selected = page.getByRole("main").locator("[data-handle][data-selected]");
  await page.keyboard.press("Home");
  for (let presses = 0; presses < 20 && !/DCIM/.test((await selected.textContent()) ?? ""); presses += 1) await page.keyboard.press("ArrowDown");
  await expect(selected).toHaveText(/DCIM/);
  await page.keyboard.press("Enter");
  await expect(page.getByRole("tab", { selected: true })).toHaveText(/DCIM/);
  const dcim = await native.children(`${internal}/DCIM`);
  await expect(page.getByRole("main").locator("[data-handle]")).toHaveCount(dcim.length);
});
