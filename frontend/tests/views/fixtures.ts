import { act, fireEvent, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { FileEntry } from "../../src/bridge";

export const file = (handle: number, name: string, size = 100): FileEntry => ({ name, size, is_folder: false, handle, parent: 0 });
export const folder = (handle: number, name: string): FileEntry => ({ name, size: 0, is_folder: true, handle, parent: 0 });
/** Mocks of the callbacks the List and Grid views give their entries. */
export const entryCallbacks = () => ({
  onToggle: vi.fn(),
  onSelect: vi.fn(),
  onOpenFolder: vi.fn(),
  onDownload: vi.fn(),
  onMove: vi.fn(),
  onRename: vi.fn(),
  onDelete: vi.fn(),
});
export const many = (count: number): FileEntry[] => Array.from({ length: count }, (_, i) => file(i + 1, `file-${i + 1}.txt`));

/**
 * Checks that the actions of `item` (a list row or a grid tile showing the file `name`)
 * draw their icons while the pointer is over it or the focus inside it, and only then.
 */
export function expectActionIconsWhileShown(item: HTMLElement, name: string): void {
  const labels = [`Download ${name}`, `Move ${name} to the computer`, `Rename ${name}`, `Delete ${name}`];
  const buttons = labels.map((label) => within(item).getByRole("button", { name: label }));
  const icons = () => buttons.map((button) => button.querySelectorAll("svg").length);
  const none = labels.map(() => 0);
  const all = labels.map(() => 1);
  expect(icons()).toEqual(none);
  fireEvent.pointerEnter(item);
  expect(icons()).toEqual(all);
  fireEvent.pointerLeave(item);
  expect(icons()).toEqual(none);
  // The focus moving between two of its controls stays inside; leaving it takes the icons away.
  act(() => buttons[2].focus());
  expect(icons()).toEqual(all);
  act(() => buttons[3].focus());
  expect(icons()).toEqual(all);
  act(() => buttons[3].blur());
  expect(icons()).toEqual(none);
  // Pointer and focus each keep them while the other goes.
  fireEvent.pointerEnter(item);
  act(() => buttons[0].focus());
  fireEvent.pointerLeave(item);
  expect(icons()).toEqual(all);
  fireEvent.pointerEnter(item);
  act(() => buttons[0].blur());
  expect(icons()).toEqual(all);
}

/**
 * Checks the tab order of a List or Grid view showing `many` files: the view is the one Tab
 * stop until an entry holds its keyboard focus, then that entry's controls alone follow it;
 * an arrow pressed on one of them moves the page focus back to the view with the view's focus.
 */
export async function expectViewIsOneTabStop(container: HTMLElement, item: (handle: number) => HTMLElement): Promise<void> {
  const user = userEvent.setup();
  const entryStops = () => [...container.querySelectorAll<HTMLElement>("[data-handle] button")].filter((element) => element.tabIndex === 0);
  await user.tab();
  expect(document.activeElement).toBe(container);
  expect(entryStops()).toEqual([]);
  await user.keyboard("{Home}{ArrowRight}");
  expect(entryStops().length).toBeGreaterThan(0);
  expect(entryStops().every((element) => item(2).contains(element))).toBe(true);
  const rename = within(item(2)).getByRole("button", { name: "Rename file-2.txt" });
  act(() => rename.focus());
  await user.keyboard("{ArrowRight}");
  expect(document.activeElement).toBe(container);
  expect(entryStops().every((element) => item(3).contains(element))).toBe(true);
}
