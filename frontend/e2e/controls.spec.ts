import { expect, openScene, test } from "./fixtures";

test.describe("context menu", () => {
  test("opened near the bottom-right corner it sits 8 px inside the window", async ({ page }) => {
    await openScene(page, "menu");
    const viewport = page.viewportSize()!;
    await page.mouse.click(viewport.width - 5, viewport.height - 5, { button: "right" });
    const menu = page.getByRole("menu");
    await expect(menu).toBeVisible();
    await expect
      .poll(async () => {
        const box = (await menu.boundingBox())!;
        return [Math.round(box.x + box.width), Math.round(box.y + box.height)];
      })
      .toEqual([viewport.width - 8, viewport.height - 8]);
  });

  test("opened at the top-left it stays where it was opened", async ({ page }) => {
    await openScene(page, "menu");
    await page.mouse.click(30, 40, { button: "right" });
    const box = (await page.getByRole("menu").boundingBox())!;
    expect([box.x, box.y]).toEqual([30, 40]);
    expect(box.width).toBeGreaterThanOrEqual(192);
  });

  test("Escape closes it even from a text field", async ({ page }) => {
    await openScene(page, "menu");
    await page.getByRole("textbox", { name: "Search" }).click();
    await page.mouse.click(200, 200, { button: "right" });
    await expect(page.getByRole("menu")).toBeVisible();
    await page.getByRole("textbox", { name: "Search" }).focus();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("menu")).toHaveCount(0);
  });

  test("right-clicks: the opening one keeps it, one on the menu keeps it, one elsewhere moves it", async ({ page }) => {
    await openScene(page, "menu");
    await page.mouse.click(100, 100, { button: "right" });
    const menu = page.getByRole("menu");
    await expect(menu).toBeVisible();
    // The menu listens for presses outside it from one timer turn after it opened; a turn
    // queued now runs after that one.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await page.getByRole("menuitem", { name: "Open" }).click({ button: "right" });
    await expect(menu).toBeVisible();
    expect((await menu.boundingBox())!.x).toBe(100);
    await page.mouse.click(400, 300, { button: "right" });
    await expect(menu).toHaveCount(1);
    await expect.poll(async () => (await menu.boundingBox())?.x).toBe(400);
  });

  test("a disabled entry cannot be chosen; an enabled one runs and closes", async ({ page }) => {
    await openScene(page, "menu");
    await page.mouse.click(100, 100, { button: "right" });
    const disabled = page.getByRole("menuitem", { name: "Rename…" });
    await expect(disabled).toBeDisabled();
    await expect(disabled).toHaveCSS("opacity", "0.45");
    await disabled.click({ force: true });
    await expect(page.getByTestId("chosen")).toHaveText("");
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await expect(page.getByTestId("chosen")).toHaveText("Delete");
    await expect(page.getByRole("menu")).toHaveCount(0);
  });
});

test.describe("pointer gestures", () => {
  test("the marquee follows a scrolled container", async ({ page }) => {
    await openScene(page, "marquee");
    const scroller = page.getByTestId("scroller");
    await scroller.evaluate((element) => (element.scrollTop = 240));
    const area = (await scroller.boundingBox())!;
    // From content y 250 (row 10) ...
    await page.mouse.move(area.x + 20, area.y + 10);
    await page.mouse.down();
    await page.mouse.move(area.x + 60, area.y + 50, { steps: 3 });
    await expect(page.getByTestId("box")).toHaveText("250,20,40,40");
    await expect(page.getByTestId("range")).toHaveText("10-13");
    // ... the container scrolls under the pointer: the box stays on the content.
    await scroller.evaluate((element) => (element.scrollTop = 480));
    await page.mouse.move(area.x + 61, area.y + 50);
    await expect(page.getByTestId("box")).toHaveText("250,20,41,280");
    await expect(page.getByTestId("range")).toHaveText("10-23");
    const drawn = (await page.getByTestId("marquee").boundingBox())!;
    expect(Math.round(drawn.y - area.y)).toBe(250 - 480 + 1);
    await page.mouse.up();
    await expect(page.getByTestId("marquee")).toHaveCount(0);
    await expect(page.getByTestId("range")).toHaveText("10-23");
  });

  test("a marquee with Shift is additive; a press that travels under 6 px reports nothing", async ({ page }) => {
    await openScene(page, "marquee");
    const area = (await page.getByTestId("scroller").boundingBox())!;
    await page.mouse.move(area.x + 20, area.y + 20);
    await page.mouse.down();
    await page.mouse.move(area.x + 23, area.y + 24);
    await page.mouse.up();
    await expect(page.getByTestId("box")).toHaveText("none");
    await expect(page.getByTestId("range")).toHaveText("0-0");
    await page.mouse.move(area.x + 20, area.y + 20);
    await page.keyboard.down("Shift");
    await page.mouse.down();
    await page.mouse.move(area.x + 20, area.y + 80, { steps: 2 });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    await expect(page.getByTestId("range")).toHaveText("0-4 additive");
  });

  test("the drag threshold starts at 6 px, not 5", async ({ page }) => {
    await openScene(page, "drag");
    const row = (await page.getByTestId("row-alpha").boundingBox())!;
    const x = row.x + 150;
    const y = row.y + 20;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 3, y + 4);
    await expect(page.getByTestId("row-alpha")).toHaveCSS("cursor", "grabbing");
    await page.mouse.up();
    await expect(page.getByTestId("dragged")).toHaveText("");
    await expect(page.getByTestId("row-alpha")).not.toHaveCSS("cursor", "grabbing");

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 3, y + 4);
    await page.mouse.move(x + 5, y);
    await expect(page.getByTestId("dragged")).toHaveText("");
    await page.mouse.move(x + 6, y);
    await expect(page.getByTestId("dragged")).toHaveText("alpha");
    await page.mouse.move(x + 40, y + 10);
    await page.mouse.up();
    await expect(page.getByTestId("dragged")).toHaveText("alpha");
  });

  test("a press on a checkbox inside a row starts no drag", async ({ page }) => {
    await openScene(page, "drag");
    const box = (await page.getByRole("checkbox", { name: "Select beta" }).boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + 5, { steps: 3 });
    await page.mouse.up();
    await expect(page.getByTestId("dragged")).toHaveText("");
  });
});

test.describe("keyboard focus", () => {
  test("a keyboard focus shows the 2-px ring; a click shows none", async ({ page }) => {
    await openScene(page, "focus");
    const first = page.getByRole("button", { name: "First" });
    await first.click();
    await expect(first).toHaveCSS("outline-style", "none");
    await page.keyboard.press("Tab");
    const second = page.getByRole("button", { name: "Second" });
    await expect(second).toBeFocused();
    await expect(second).toHaveCSS("outline-style", "solid");
    await expect(second).toHaveCSS("outline-width", "2px");
    await expect(second).toHaveCSS("outline-offset", "2px");
    await expect(second).toHaveCSS("outline-color", "rgb(44, 108, 140)");
    await page.keyboard.press("Tab");
    await expect(page.getByRole("checkbox", { name: "Select all" })).toHaveCSS("outline-style", "solid");
  });

  test("shared controls have their sizes", async ({ page }) => {
    await openScene(page, "focus");
    const button = (await page.getByRole("button", { name: "First" }).boundingBox())!;
    expect(button.height).toBe(28);
    const box = page.getByRole("checkbox", { name: "Select all" });
    expect((await box.boundingBox())!.width).toBe(14);
    await expect(box).toHaveAttribute("aria-checked", "mixed");
    await box.click();
    await expect(box).toHaveAttribute("aria-checked", "true");
    await expect(box).toHaveCSS("background-color", "rgb(44, 108, 140)");
    const fill = page.locator("[data-slot='progress-indicator']");
    const track = (await page.getByRole("progressbar").boundingBox())!;
    expect(track.height).toBe(4);
    expect(Math.round((await fill.boundingBox())!.width)).toBe(Math.round(track.width * 0.4));
  });
});
