// The phone and the probes the keyboard suites share: a storage that changes as the page
// asks, and where the page focus is.
import type { Page } from "@playwright/test";
import { expect, scriptedPhone } from "./fixtures";

export interface PhoneOptions {
  /** Files in the storage's root after a.jpg, numbered from handle 30. */
  moreFiles?: string[];
  /** The answers to the questions the page asks, in turn (after them, a question fails). */
  answers?: boolean[];
}

// A phone whose storage changes as the page asks: new folders, renames and deletes are kept,
// and every delete question is answered Yes unless the answers say otherwise.
export async function editablePhone(page: Page, options: PhoneOptions = {}): Promise<void> {
  const moreFiles = options.moreFiles ?? [];
  const objects = [
    { name: "DCIM", size: 0, is_folder: true, handle: 10, parent: 0 },
    { name: "a.jpg", size: 2048, is_folder: false, handle: 11, parent: 0 },
    ...moreFiles.map((name, index) => ({ name, size: 100, is_folder: false, handle: 30 + index, parent: 0 })),
    { name: "IMG_1.jpg", size: 5, is_folder: false, handle: 20, parent: 10 },
    { name: "IMG_2.jpg", size: 6, is_folder: false, handle: 21, parent: 10 },
    { name: "IMG_3.jpg", size: 7, is_folder: false, handle: 22, parent: 10 },
  ];
  await scriptedPhone(page, { objects, editable: true, answers: options.answers ?? [true, true, true, true, true] });
  await expect(page.locator('[data-handle="11"]')).toBeVisible();
}

/**
 * A phone whose storage root holds files of these names (handles from 1000, in this order),
 * streamed in chunks of 1,000 as a big folder comes.
 */
export async function folderPhone(page: Page, names: string[]): Promise<void> {
  const objects = names.map((name, index) => ({ name, size: 100, is_folder: false, handle: 1000 + index, parent: 0 }));
  await scriptedPhone(page, { objects, chunk: 1000 });
  await expect(page.locator('[data-state="totals"]')).toHaveText(new RegExp(`^${names.length} Objects`));
}

export type View = "List" | "Grid" | "Columns";

// Presses Tab (or Shift+Tab) until the focused element matches `selector` (and has the text, when given).
export async function tabTo(page: Page, selector: string, key: "Tab" | "Shift+Tab" = "Tab", text?: string): Promise<void> {
  for (let presses = 0; presses < 40; presses += 1) {
    await page.keyboard.press(key);
    const reached = await page.evaluate(
      ([wanted, label]) => !!document.activeElement?.matches(wanted!) && (!label || document.activeElement.textContent?.trim() === label),
      [selector, text] as const,
    );
    if (reached) return;
  }
  throw new Error(`${key} never reached ${selector}`);
}

// Where the page focus is and what assistive technology is told about it: the focused element,
// the entry it names (a row holding the focus, or the view's active descendant) and whether that
// entry is selected.
export const focusState = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    const descendant = active?.getAttribute("aria-activedescendant");
    const entry = descendant ? document.getElementById(descendant) : active?.closest<HTMLElement>("[data-handle]");
    return {
      on: active === document.body || !active ? "body" : (active.getAttribute("data-view") ?? active.getAttribute("role") ?? active.tagName),
      text: entry?.textContent ?? null,
      selected: entry?.getAttribute("aria-selected") ?? null,
    };
  });

// The view itself holds the page focus in List and Grid, the focused row in Columns.
export const holder = (view: View) => (view === "Columns" ? "option" : view.toLowerCase());

/** Whether the entry that holds the keyboard focus is drawn outlined (selected or not). */
export const focusedEntryOutlined = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    const descendant = active?.getAttribute("aria-activedescendant");
    const entry = descendant ? document.getElementById(descendant) : active?.closest<HTMLElement>("[data-handle]");
    if (!entry) return false;
    const style = getComputedStyle(entry);
    return style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
  });
