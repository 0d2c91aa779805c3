import { expect, test } from "./fixtures";
import { editablePhone, focusedEntryOutlined, focusState, holder, tabTo, type View } from "./keyboard-phone";

// The Columns view shows the listing order (a new folder comes last), List and Grid sort by name, folders first.
interface Road {
  view: View;
  next: string;
  previous: string;
  // The key from the new folder to the file then renamed, that file, and the entry at the renamed file's place after it is deleted.
  toRenamed: string;
  renamed: string;
  afterDelete: string;
}
const roads: Road[] = [
  { view: "List", next: "ArrowDown", previous: "ArrowUp", toRenamed: "ArrowDown", renamed: "IMG_1.jpg", afterDelete: "IMG_3.jpg" },
  { view: "Grid", next: "ArrowRight", previous: "ArrowLeft", toRenamed: "ArrowRight", renamed: "IMG_1.jpg", afterDelete: "IMG_3.jpg" },
  { view: "Columns", next: "ArrowDown", previous: "ArrowUp", toRenamed: "ArrowUp", renamed: "IMG_3.jpg", afterDelete: "Trips" },
];

for (const { view, next, previous, toRenamed, renamed, afterDelete } of roads) {
  test(`keyboard only in the ${view} view: open a folder, create, rename and delete, the focus on the view throughout`, async ({ page }) => {
    await editablePhone(page);
    // An arrow selects the entry it moves to; an operation's refresh empties the selection and leaves only the focus.
    const at = async (name: string, selected = true) => {
      await expect.poll(() => focusState(page)).toMatchObject({ on: holder(view), selected: String(selected), text: expect.stringMatching(new RegExp(`^${name}`)) });
    };

    // Ctrl+T from the tab strip: the new tab's view has the focus.
    await page.getByRole("tab", { name: "Internal storage" }).focus();
    await page.keyboard.press("Control+t");
    await expect(page.getByRole("tab")).toHaveCount(2);
    await expect.poll(async () => (await focusState(page)).on).toBe("list");

    // The view switch hands the focus to the view it shows.
    await tabTo(page, `[aria-label="${view} view"]`, "Shift+Tab");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await focusState(page)).on).toBe(holder(view));
    await page.keyboard.press(next);
    await at("DCIM");

    // Enter opens the folder; in Columns the new column takes the focus on its first row.
    await page.keyboard.press("Enter");
    await expect(page.locator('[data-handle="20"]')).toBeVisible();
    if (view === "Columns") {
      await expect.poll(() => focusState(page)).toMatchObject({ on: "option", text: expect.stringMatching(/^IMG_1\.jpg/) });
      await page.keyboard.press(next);
      await at("IMG_2.jpg");
    } else {
      await page.keyboard.press(next);
      await at("IMG_1.jpg");
    }

    // New folder: the new folder's row takes the focus once it is listed.
    await page.getByRole("button", { name: "New folder" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Trips");
    await page.keyboard.press("Enter");
    await at("Trips", false);
    // Not selected, yet it shows it has the focus before any key.
    expect(await focusedEntryOutlined(page)).toBe(true);
    await page.keyboard.press(toRenamed);
    await at(renamed);

    // Rename: the renamed row keeps the focus.
    if (view === "Columns") {
      // The rows have no Rename button: the Object menu, opened from the keyboard on the focused row.
      await page.keyboard.press("Shift+F10");
      await page.getByRole("menuitem", { name: "Rename…" }).focus();
    } else {
      await tabTo(page, `[aria-label="Rename ${renamed}"]`);
    }
    await page.keyboard.press("Enter");
    await expect(page.getByRole("textbox", { name: "New name" })).toBeFocused();
    await page.keyboard.press("ControlOrMeta+a");
    await page.keyboard.type("IMG_9.jpg");
    await page.keyboard.press("Enter");
    await at("IMG_9.jpg", false);

    // Delete: the entry that takes the deleted one's place has the focus.
    if (view === "Columns") {
      // The status bar deletes the selection: Space selects the focused file.
      await page.keyboard.press("Space");
      await at("IMG_9.jpg");
      await tabTo(page, "button", "Shift+Tab", "Delete");
    }
    else await tabTo(page, '[aria-label="Delete IMG_9.jpg"]');
    await page.keyboard.press("Enter");
    await expect(page.locator("[data-handle]", { hasText: "IMG_9.jpg" })).toHaveCount(0);
    await at(afterDelete, false);
    await page.keyboard.press(previous);
    await at("IMG_2.jpg");
  });
}

test("a refused rename keeps the focus in its field, and Escape then gives it back to the view", async ({ page }) => {
  await editablePhone(page);
  const field = page.getByRole("textbox", { name: "New name" });
  await page.getByRole("button", { name: "Rename a.jpg" }).focus();
  await page.keyboard.press("Enter");
  await expect(field).toBeFocused();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type("DCIM");
  await page.keyboard.press("Enter");
  await expect(page.getByRole("alert")).toContainText("Rename failed: DCIM already exists in this folder.");
  // The field was disabled while the rename ran, which dropped the focus.
  await expect(field).toBeFocused();
  await expect(field).toHaveValue("DCIM");
  await page.keyboard.press("Escape");
  await expect(field).toHaveCount(0);
  await expect.poll(async () => (await focusState(page)).on).toBe("list");
});

// Rows and tiles out of sight are not drawn: the view names its focused one as active descendant
// only while it is, so the name always leads to an element.
for (const scene of ["list", "grid"] as const) {
  test(`the ${scene} view is a named grid whose selected entries and drawn focused entry assistive technology sees`, async ({ page }) => {
    await page.goto(`/harness/views/index.html#${scene}`);
    const view = page.getByRole("grid", { name: "Many files" });
    const last = scene === "list" ? "file-99999.txt" : "file-4999.txt";
    const selected = page.getByRole(scene === "list" ? "row" : "gridcell", { selected: true });
    const active = async () => page.locator(`[id="${await view.getAttribute("aria-activedescendant")}"]`);
    await view.focus();
    await page.keyboard.press("End");
    await expect(selected).toHaveCount(1);
    await expect(selected).toContainText(last);
    await expect(await active()).toHaveAttribute("aria-selected", "true");
    await expect(await active()).toContainText(last);
    await view.evaluate((element) => {
      element.scrollTop = 0;
    });
    await expect(page.locator('[data-handle="1"]')).toBeVisible();
    await expect(view).not.toHaveAttribute("aria-activedescendant");
    await page.keyboard.press("ArrowLeft");
    await expect(await active()).toContainText(scene === "list" ? "file-99998.txt" : "file-4998.txt");
    await expect(await active()).toHaveAttribute("aria-selected", "true");
  });
}

// Going up a folder draws other rows (List) or drops the column (Columns) that held the focus.
for (const view of ["List", "Columns"] as const) {
  test(`going up a folder from a row's control in the ${view} view leaves the focus in the view`, async ({ page }) => {
    await editablePhone(page);
    if (view === "Columns") await page.getByRole("button", { name: "Columns view" }).click();
    await page.locator('[data-handle="10"]').dblclick();
    await expect(page.locator('[data-handle="20"]')).toBeVisible();
    if (view === "Columns") await page.locator('[data-handle="20"]').focus();
    else await page.getByRole("checkbox", { name: "Select IMG_1.jpg" }).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await expect(page.locator('[data-handle="20"]')).toHaveCount(0);
    // In Columns the last column holds it: its body while it reads its rows, or its row.
    await expect.poll(async () => (await focusState(page)).on).toMatch(view === "List" ? /^list$/ : /^(listbox|option)$/);
  });
}
