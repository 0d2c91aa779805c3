// Every test gets its own harness on its own copy of the simulated phone, a page wired
// to it, and an empty local folder standing for the computer's disk. After the test:
// no page error, no dialog left unanswered, nothing the chain failed to hand over.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test as base, expect, type Page } from "@playwright/test";
import { NativeSide } from "./native";
import { phone } from "./phone";

export const test = base.extend<{ device: Record<string, unknown>; disk: string; native: NativeSide }>({
  device: [phone(), { option: true }],
  disk: async ({}, use) => {
    const root = await mkdtemp(join(tmpdir(), "porvale-e2e-"));
    await mkdir(join(root, "disk"));
    await use(join(root, "disk"));
    await rm(root, { recursive: true, force: true });
  },
  native: [async ({ page, device, disk }, use) => {
    const root = join(disk, "..");
    const fixture = join(root, "phone.json");
    await writeFile(fixture, JSON.stringify(device));
    await mkdir(join(root, "native"));
    const native = await NativeSide.start(fixture, join(root, "native"));
    const pageErrors: string[] = [];
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    await native.attach(page);
    try {
      await use(native);
      await native.settled();
      expect(pageErrors, "errors thrown in the page").toEqual([]);
      expect(native.deliveryErrors, "lines the page could not take").toEqual([]);
      expect(native.openDialogs, "native dialogs nobody answered").toEqual([]);
    } finally {
      await native.stop();
    }
  }, { auto: true }],
});

/** Loads the page, connects and waits for the first storage's tab. */
export async function connect(page: Page): Promise<void> {
  await page.goto("/");
  await pressConnect(page);
}

/**
 * Presses Connect and waits for the first storage's tab. The page also connects by itself
 * 800 ms after it sees the phone, so on a loaded machine the button may be disabled or gone
 * before a click reaches it: the press is then left to the page, and the tab is what counts.
 */
export async function pressConnect(page: Page): Promise<void> {
  const button = page.getByRole("main").getByRole("button", { name: "Connect" });
  const tab = page.getByRole("tab", { name: /Internal storage/ });
  await expect(button.or(tab).first()).toBeVisible();
  await button.click({ timeout: 3_000 }).catch(() => undefined);
  await expect(tab).toHaveAttribute("aria-selected", "true");
}

/** Opens a folder of the list view by its name (a double-click, as a user does). */
export async function openFolder(page: Page, name: string): Promise<void> {
  await page.getByRole("main").getByText(name, { exact: true }).first().dblclick();
  await expect(page.getByRole("navigation", { name: "Location" }).getByText(name, { exact: true })).toBeVisible();
}

/** The row (or tile) of the open folder that shows the Object `name`. */
export function rowOf(page: Page, name: string) {
  return page.getByRole("main").locator("[data-handle]").filter({ has: page.getByText(name, { exact: true }) });
}

/** The records of the Transfers tab that is open. */
export function transferRecords(page: Page) {
  return page.locator('[data-slot="transfers-table"] [data-record]');
}

/** The ids of every record the Transfers tab lists: it draws the rows in sight, so its scroller is walked from top to bottom. */
export async function listedTransferRecords(page: Page): Promise<Set<string>> {
  await transferRecords(page).first().waitFor();
  return new Set(
    await page.locator('[data-slot="transfers-table"] .overflow-auto').evaluate(async (scroller) => {
      const seen: string[] = [];
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      for (let top = 0; ; top += scroller.clientHeight / 2) {
        scroller.scrollTop = top;
        await frame();
        for (const row of scroller.querySelectorAll("[data-record]")) seen.push(row.getAttribute("data-record")!);
        if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight) return seen;
      }
    }),
  );
}

export { expect };
