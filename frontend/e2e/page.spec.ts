import { emit, expect, openScene, phoneConnected, test } from "./fixtures";

test("the built page renders under the real content policy without a violation", async ({ page, violations }) => {
  await page.addInitScript(() => window.__porvaleFake.reply("log_backlog", ["12:00:00  INFO porvale: Porvale started\n"]));
  const response = await page.goto("/");
  const policy = response?.headers()["content-security-policy"] ?? "";
  expect(policy).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  expect(policy).toMatch(/style-src 'self' 'unsafe-inline' 'nonce-\d+'/);

  await expect(page).toHaveTitle("Porvale");
  await expect(page.getByRole("main", { name: "Porvale" })).toBeAttached();
  await expect(page.locator(".boot")).toHaveCount(0);

  await emit(page, "log:show");
  await expect(page.getByText("Porvale started")).toBeVisible();
  await emit(page, "log:line", "12:00:01  WARN ui: slow\n");
  await expect(page.getByText("ui: slow")).toHaveClass(/text-warn/);
  expect(await violations()).toEqual([]);

  // The policy is really in force: an inline script added to the page does not run.
  // An inline script runs as it is inserted, or not at all; the refusal is reported later.
  const ran = await page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.body.append(script);
    return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
  });
  expect(ran).toBe(false);
  await expect.poll(async () => (await violations()).some((v) => v.startsWith("script-src"))).toBe(true);
});

test("the component harness, with dynamic sizes set from script, runs under the policy", async ({ page, violations }) => {
  await openScene(page, "marquee");
  const scroller = page.getByTestId("scroller");
  const area = (await scroller.boundingBox())!;
  await page.mouse.move(area.x + 20, area.y + 20);
  await page.mouse.down();
  await page.mouse.move(area.x + 80, area.y + 90, { steps: 4 });
  await expect(page.getByTestId("marquee")).toBeVisible();
  await page.mouse.up();
  await openScene(page, "focus");
  await expect(page.getByRole("progressbar")).toBeVisible();
  expect(await violations()).toEqual([]);
});

test("the boot screen shows until the script runs, in both appearances", async ({ page }) => {
  await page.route(/\/assets\/.*\.js$/, (route) => route.abort());
  for (const [scheme, background, color] of [
    ["light", "rgb(246, 248, 250)", "rgb(85, 99, 110)"],
    ["dark", "rgb(14, 20, 24)", "rgb(147, 163, 175)"],
  ] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto("/");
    const boot = page.locator(".boot");
    await expect(boot).toHaveText("Starting Porvale…");
    await expect(boot).toHaveCSS("background-color", background);
    await expect(boot).toHaveCSS("color", color);
  }
});

test("the dark theme applies and follows the appearance while running", async ({ page }) => {
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto("/");
  await expect(page.getByRole("main", { name: "Porvale" })).toBeAttached();
  const body = page.locator("body");
  await expect(body).toHaveCSS("background-color", "rgb(14, 20, 24)");
  await expect(body).toHaveCSS("color", "rgb(230, 236, 240)");
  await page.emulateMedia({ colorScheme: "light" });
  await expect(body).toHaveCSS("background-color", "rgb(246, 248, 250)");
  await expect(body).toHaveCSS("overflow", "hidden");
  await page.emulateMedia({ colorScheme: "dark" });
  await emit(page, "log:show");
  await expect(page.getByRole("region", { name: "Log" })).toHaveCSS("background-color", "rgb(21, 29, 35)");
});

test.describe("text selection", () => {
  test("Select All and a marquee drag highlight no labels, headers or bars; a field's text and the log's lines stay selectable", async ({ page }) => {
    await phoneConnected(page);
    await emit(page, "log:show");
    await emit(page, "log:line", "12:00:01  INFO porvale: copy me\n");
    await expect(page.getByText("porvale: copy me")).toBeVisible();
    await page.getByRole("checkbox", { name: "Select DCIM" }).click();
    await expect(page.getByText("1 folder selected")).toBeVisible();

    // A marquee drag from below the rows up over the status bar.
    const view = (await page.locator("[data-view=list]").boundingBox())!;
    const bar = (await page.getByText("1 folder selected").boundingBox())!;
    await page.mouse.move(view.x + 200, view.y + view.height - 20);
    await page.mouse.down();
    await page.mouse.move(bar.x + 5, bar.y + 5, { steps: 8 });
    await page.mouse.up();
    expect((await page.evaluate(() => getSelection()?.toString() ?? "")).trim()).toBe("");

    await page.locator("[data-view=list]").focus();
    await page.keyboard.press("Control+a");
    const selected = await page.evaluate(() => getSelection()?.toString() ?? "");
    expect(selected).toContain("porvale: copy me");
    for (const chrome of ["Internal storage", "selected", "Folders download whole", "Name", "Pixel 8", "Log", "lines"])
      expect(selected.replace("porvale: copy me", "")).not.toContain(chrome);

    const search = page.getByRole("textbox", { name: "Search this folder" });
    await search.fill("jpg");
    await search.press("Control+a");
    expect(await search.evaluate((input: HTMLInputElement) => [input.selectionStart, input.selectionEnd])).toEqual([0, 3]);
  });

  test("a folder that could not be read states its title once, and its failure words can be selected to copy", async ({ page }) => {
    await phoneConnected(page);
    await page.evaluate(() => window.__porvaleFake.fail("walk_streaming", "MTP error: operation timed out"));
    await page.locator('[data-handle="10"]').getByText("DCIM").dblclick();
    await expect(page.getByText("Couldn't read this folder", { exact: true })).toBeVisible();
    await expect(page.getByText(/Couldn't read this folder/)).toHaveCount(1);
    const failure = "The Device may have locked, so unlock it and try again. (MTP error: operation timed out)";
    await page.getByText(failure).click({ clickCount: 3 });
    expect((await page.evaluate(() => getSelection()?.toString() ?? "")).trim()).toBe(failure);
  });

  // Beside the bar's buttons the note breaks after its first clause where it must, so no word
  // is cut (its whole text also on hover); the key words always show whole. At 1400 px the bar
  // keeps its one row of 36 px; at 1000 px the note takes two lines, at 683 px the buttons take
  // a row below.
  for (const [width, whole, height] of [
    [683, true, null],
    [1000, true, null],
    [1400, true, 36],
  ] as const) {
    test(`the status bar's note about folders keeps its key words in sight at ${width} px, its whole text on hover`, async ({ page }) => {
      await page.setViewportSize({ width, height: 700 });
      await phoneConnected(page);
      await page.getByRole("checkbox", { name: "Select DCIM" }).click();
      const text = "Folders download whole, including everything inside; hidden files skipped";
      const note = page.locator("[data-slot=folders-note]");
      await expect(note).toHaveText(text);
      await expect(note).toHaveAttribute("title", text);
      const shape = await note.evaluate((element) => {
        const parts = [element, ...Array.from(element.querySelectorAll("*"))];
        // Where the key words are drawn, and every box around them that clips.
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        let key: DOMRect | null = null;
        const clips: DOMRect[] = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.textContent!.indexOf("hidden files skipped");
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + "hidden files skipped".length);
          key = range.getBoundingClientRect();
          for (let around = node.parentElement; around && around !== document.body; around = around.parentElement)
            if (getComputedStyle(around).overflowX !== "visible") clips.push(around.getBoundingClientRect());
        }
        const within = (box: DOMRect, outer: DOMRect) =>
          box.left >= outer.left - 0.5 && box.right <= outer.right + 0.5 && box.top >= outer.top - 0.5 && box.bottom <= outer.bottom + 0.5;
        return {
          keyShown: key !== null && key.width > 0 && clips.every((clip) => within(key!, clip)),
          key: key && { x: key.x, y: key.y, right: key.right, bottom: key.bottom },
          cut: parts.some((part) => part.scrollWidth > part.clientWidth + 1 || part.scrollHeight > part.clientHeight + 1),
        };
      });
      expect(shape.keyShown).toBe(true);
      expect(shape.cut).toBe(!whole);
      // The note and its key words stay inside the bar, clear of the bar's buttons.
      const bar = (await page.locator("[data-state=selection]").boundingBox())!;
      if (height !== null) expect(Math.round(bar.height)).toBe(height);
      const clear = (await page.getByRole("button", { name: "Clear", exact: true }).boundingBox())!;
      const noteBox = (await note.boundingBox())!;
      for (const box of [noteBox, { ...shape.key!, width: shape.key!.right - shape.key!.x, height: shape.key!.bottom - shape.key!.y }]) {
        expect(box.y).toBeGreaterThanOrEqual(bar.y);
        expect(box.y + box.height).toBeLessThanOrEqual(bar.y + bar.height);
        expect(box.x + box.width).toBeLessThanOrEqual(bar.x + bar.width);
        if (clear.y < box.y + box.height) expect(box.x + box.width).toBeLessThanOrEqual(clear.x);
      }
    });
  }
});
