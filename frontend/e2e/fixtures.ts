import { test as base, expect, type Page } from "@playwright/test";
import { installFakeBridge, type FakeBridge } from "../src/bridge/fake";
import type { EventName } from "../src/bridge/events";

declare global {
  interface Window {
    __porvaleFake: FakeBridge;
    __policyViolations: string[];
  }
}

/** Every page starts with the fake native side installed and content-policy violations recorded. */
export const test = base.extend<{ violations: () => Promise<string[]> }>({
  page: async ({ page }, use) => {
    await page.addInitScript(installFakeBridge);
    await page.addInitScript(() => {
      window.__policyViolations = [];
      document.addEventListener("securitypolicyviolation", (event) => {
        window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    await use(page);
  },
  violations: async ({ page }, use) => {
    const consoleViolations: string[] = [];
    page.on("console", (message) => {
      if (message.text().includes("Content Security Policy")) consoleViolations.push(message.text());
    });
    await use(async () => [...(await page.evaluate(() => window.__policyViolations)), ...consoleViolations]);
  },
});

export async function emit(page: Page, event: EventName, payload: unknown = null): Promise<void> {
  await page.evaluate(([name, value]) => window.__porvaleFake.emit(name as EventName, value), [event, payload] as const);
}

/** Opens one scene of the component harness and waits until it has rendered. */
export async function openScene(page: Page, name: "menu" | "marquee" | "drag" | "focus"): Promise<void> {
  await page.goto(`/harness/#${name}`);
  await expect(page.locator(`[data-scene="${name}"]`)).toBeVisible();
}

export { expect };

interface PhoneObject {
  name: string;
  size: number;
  is_folder: boolean;
  handle: number;
  parent: number;
}

// A folder (with one file in it) and two files.
const sampleObjects: PhoneObject[] = [
  { name: "DCIM", size: 0, is_folder: true, handle: 10, parent: 0 },
  { name: "a.jpg", size: 2048, is_folder: false, handle: 11, parent: 0 },
  { name: "b.jpg", size: 4096, is_folder: false, handle: 12, parent: 0 },
  { name: "IMG_1.jpg", size: 5, is_folder: false, handle: 20, parent: 10 },
];

// One phone with a storage holding the objects (one of them a.jpg, handle 11, in the root); the
// walk streams its chunks before it answers.
export async function phoneConnected(page: Page, objects: PhoneObject[] = sampleObjects) {
  await page.addInitScript((objects) => {
    const fake = window.__porvaleFake;
    const inFolder = (parent: unknown) => objects.filter((object) => object.parent === ((parent as number | null) ?? 0));
    fake.reply("log_backlog", []);
    fake.reply("log_from_frontend", null);
    fake.reply("list_devices", [{ vendor_id: 1, product_id: 2, product: "Phone", serial: "X", location_id: 1 }]);
    fake.reply("connect_device", { manufacturer: "Google", model: "Pixel 8", serial_number: "X", device_version: "1", can_move: true });
    fake.reply("list_storages", [{ id: 1, description: "Internal storage", total_capacity: 1000, free_space: 500, is_writable: true }]);
    fake.handle("walk_streaming", (args) => {
      const entries = inFolder(args.parentHandle);
      fake.emit("walk:chunk", { tab_id: args.tabId, entries, total: entries.length, done: false });
      fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: entries.length, done: true });
      return { total: entries.length, skipped: 0 };
    });
    fake.handle("walk", (args) => ({ entries: inFolder(args.parentHandle), skipped: 0 }));
  }, objects);
  await page.goto("/");
  // The page connects by itself 800 ms after it sees the phone, so on a slow machine the
  // Connect button may be gone before a click reaches it: waiting for the listing covers both.
  await expect(page.locator('[data-handle="11"]')).toBeVisible();
}
