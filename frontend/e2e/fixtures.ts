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

export interface PhoneObject {
  name: string;
  size: number;
  is_folder: boolean;
  handle: number;
  parent: number;
}

export interface ScriptedPhone {
  /** The storage's Objects; a parent of 0 is the storage's root. */
  objects: PhoneObject[];
  /** Entries a walk streams a chunk; a folder's whole listing in one chunk when left out. */
  chunk?: number;
  /** New folders, renames and deletes change the storage. */
  editable?: boolean;
  /** The answers to the questions the page asks, in turn (after them, a question fails). */
  answers?: boolean[];
}

/**
 * The fake native side as one phone with one storage holding the Objects, which the page connects to by
 * itself once it opens: a walk streams its chunks before it answers. Opens the page.
 */
export async function scriptedPhone(page: Page, phone: ScriptedPhone): Promise<void> {
  await page.addInitScript(({ objects, chunk, editable, answers }) => {
    const fake = window.__porvaleFake;
    const inFolder = (parent: unknown) => objects.filter((object) => object.parent === ((parent as number | null) ?? 0));
    fake.reply("log_backlog", []);
    fake.reply("log_from_frontend", null);
    fake.reply("list_devices", [{ vendor_id: 1, product_id: 2, product: "Phone", serial: "X", location_id: 1 }]);
    fake.reply("connect_device", { manufacturer: "Google", model: "Pixel 8", serial_number: "X", device_version: "1", can_move: true });
    fake.reply("list_storages", [{ id: 1, description: "Internal storage", total_capacity: 1000, free_space: 500, is_writable: true }]);
    fake.handle("walk_streaming", (args) => {
      const entries = inFolder(args.parentHandle);
      const size = chunk ?? Math.max(1, entries.length);
      for (let at = 0; at < entries.length || (at === 0 && chunk === null); at += size)
        fake.emit("walk:chunk", { tab_id: args.tabId, entries: entries.slice(at, at + size), total: entries.length, done: false });
      fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: entries.length, done: true });
      return { total: entries.length, skipped: 0 };
    });
    fake.handle("walk", (args) => ({ entries: inFolder(args.parentHandle), skipped: 0 }));
    if (editable) {
      let next = 100;
      fake.handle("create_folder", (args) => {
        objects.push({ name: String(args.name), size: 0, is_folder: true, handle: next++, parent: (args.parentHandle as number | null) ?? 0 });
        return null;
      });
      fake.handle("rename_object", (args) => {
        const object = objects.find((candidate) => candidate.handle === args.objectHandle)!;
        // A refusal takes the phone a moment, as a real one's does.
        if (objects.some((other) => other.parent === object.parent && other.name === args.newName))
          return new Promise((_, reject) => setTimeout(() => reject(`${args.newName} already exists in this folder.`), 300));
        object.name = String(args.newName);
        return object.name;
      });
      fake.handle("delete_object", (args) => {
        objects.splice(objects.findIndex((candidate) => candidate.handle === args.objectHandle), 1);
        return null;
      });
    }
    for (const answer of answers) fake.answerDialog("ask", answer);
  }, { objects: phone.objects, chunk: phone.chunk ?? null, editable: phone.editable ?? false, answers: phone.answers ?? [] });
  await page.goto("/");
}

// A folder (with one file in it) and two files.
const sampleObjects: PhoneObject[] = [
  { name: "DCIM", size: 0, is_folder: true, handle: 10, parent: 0 },
  { name: "a.jpg", size: 2048, is_folder: false, handle: 11, parent: 0 },
  { name: "b.jpg", size: 4096, is_folder: false, handle: 12, parent: 0 },
  { name: "IMG_1.jpg", size: 5, is_folder: false, handle: 20, parent: 10 },
];

// One phone with a storage holding the objects (one of them a.jpg, handle 11, in the root).
export async function phoneConnected(page: Page, objects: PhoneObject[] = sampleObjects) {
  await scriptedPhone(page, { objects });
  // The page connects by itself 800 ms after it sees the phone, so on a slow machine the
  // Connect button may be gone before a click reaches it: waiting for the listing covers both.
  await expect(page.locator('[data-handle="11"]')).toBeVisible();
}
