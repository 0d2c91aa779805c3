import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "../../src/App";
import { installDevice, type FakeObject } from "./fake-device";
import { connectFromMain } from "./press";

const dcim: FakeObject = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const tree: FakeObject[] = [dcim, { name: "a.jpg", handle: 11, parent: 10 }, { name: "b.jpg", handle: 12, parent: 10 }];

async function twoTabs() {
  const device = installDevice(tree);
  render(<App />);
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await user.dblClick(await screen.findByText("DCIM"));
  await screen.findByText("a.jpg");
  await user.click(screen.getByRole("button", { name: "Open a new tab" }));
  await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(2));
  // The new tab lists DCIM afresh; its rows are there once that walk has answered.
  await waitFor(() => expect(screen.getByRole("button", { name: "Up one folder" })).toBeEnabled());
  return { device, user };
}

const selectedTab = () => screen.getByRole("tab", { selected: true });
const press = (key: string, options: Partial<KeyboardEventInit> = {}, target: EventTarget = document.body) => {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...options });
  act(() => void target.dispatchEvent(event));
  return event.defaultPrevented;
};

it("Ctrl+1 activates the first tab; Ctrl+5 does nothing and is not prevented; Ctrl+Shift+Tab from the first goes to the last", async () => {
  await twoTabs();
  const [first, second] = screen.getAllByRole("tab");
  expect(second).toHaveAttribute("aria-selected", "true");
  expect(press("1", { ctrlKey: true })).toBe(true);
  await waitFor(() => expect(first).toHaveAttribute("aria-selected", "true"));
  expect(press("5", { ctrlKey: true })).toBe(false);
  expect(first).toHaveAttribute("aria-selected", "true");
  expect(press("Tab", { ctrlKey: true, shiftKey: true })).toBe(true);
  await waitFor(() => expect(second).toHaveAttribute("aria-selected", "true"));
  press("Tab", { ctrlKey: true });
  await waitFor(() => expect(first).toHaveAttribute("aria-selected", "true"));
});

it("Ctrl+F from the rename field focuses the search; Ctrl+W in a field closes nothing, outside one it closes the tab", async () => {
  const { user } = await twoTabs();
  await user.click(await screen.findByRole("button", { name: "Rename a.jpg" }));
  const rename = screen.getByRole("textbox", { name: "New name" });
  expect(rename).toHaveFocus();
  expect(press("f", { ctrlKey: true }, rename)).toBe(true);
  const search = screen.getByRole("textbox", { name: "Search this folder" });
  expect(search).toHaveFocus();
  expect(press("w", { ctrlKey: true }, search)).toBe(false);
  expect(screen.getAllByRole("tab")).toHaveLength(2);
  expect(press("w", { ctrlKey: true })).toBe(true);
  await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
});

it("Ctrl+Up goes up one folder, Ctrl+T opens a second tab at the same place", async () => {
  const { device } = await twoTabs();
  press("ArrowUp", { ctrlKey: true });
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: null }));
  expect(selectedTab()).toHaveTextContent("Internal storage");
  press("t", { ctrlKey: true });
  await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(3));
  expect(selectedTab()).toHaveTextContent("Internal storage");
});

it("Alt+Up goes up one folder as Ctrl+Up does, but not from the search field", async () => {
  const { device } = await twoTabs();
  const search = screen.getByRole("textbox", { name: "Search this folder" });
  expect(press("ArrowUp", { altKey: true }, search)).toBe(false);
  expect(selectedTab()).toHaveTextContent("DCIM");
  expect(press("ArrowUp", { altKey: true })).toBe(true);
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: null }));
  expect(selectedTab()).toHaveTextContent("Internal storage");
});

it.each([
  ["Super+1", { metaKey: true }],
  ["Ctrl+Super+1", { ctrlKey: true, metaKey: true }],
  ["Alt+1", { altKey: true }],
])("%s is not a window shortcut on this desktop", async (_label, modifiers) => {
  await twoTabs();
  const [, second] = screen.getAllByRole("tab");
  expect(press("1", modifiers)).toBe(false);
  expect(second).toHaveAttribute("aria-selected", "true");
});

describe("context menu", () => {
  const row = (handle: number) => document.querySelector(`[role=row][data-handle="${handle}"]`) as HTMLElement;

  it("a right-click outside the selection selects the entry alone; inside a multiple selection it acts on all", async () => {
    await twoTabs();
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("checkbox", { name: "Select a.jpg" }));
    fireEvent.contextMenu(row(12), { clientX: 40, clientY: 40 });
    expect(await screen.findByRole("menuitem", { name: "Download…" })).toBeInTheDocument();
    expect(screen.getByText("1 file selected")).toBeInTheDocument();
    expect(screen.getByRole("menuitem", { name: "Rename…" })).toBeEnabled();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());

    await user.click(screen.getByRole("checkbox", { name: "Select a.jpg" }));
    fireEvent.contextMenu(row(12), { clientX: 40, clientY: 40 });
    expect(await screen.findByRole("menuitem", { name: "Download 2 Objects…" })).toBeInTheDocument();
    expect(screen.getByRole("menuitem", { name: "Rename…" })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: "Rename…" })).toHaveAttribute("title", "One Object at a time.");
    expect(screen.getByRole("menuitem", { name: "Delete 2 Objects" })).toBeEnabled();
    expect(screen.getByRole("menuitem", { name: "Move 2 Objects on Device…" })).toHaveAttribute(
      "title",
      "Marks them. Walk to another folder or Storage, then choose Move here.",
    );
  });

  it("a folder offers Open and Open in a new tab; a Device that cannot move disables the move with its reason", async () => {
    const device = installDevice(tree);
    device.fake.reply("connect_device", { manufacturer: "x", model: "y", serial_number: "", device_version: "", can_move: false });
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await screen.findByText("DCIM");
    fireEvent.contextMenu(row(10), { clientX: 40, clientY: 40 });
    const items = (await screen.findAllByRole("menuitem")).map((item) => item.textContent);
    expect(items).toEqual(["Open", "Open in a new tab", "Download this folder…", "Move on Device…", "Rename…", "Delete"]);
    expect(screen.getByRole("menuitem", { name: "Move on Device…" })).toBeDisabled();
    expect(screen.getByRole("menuitem", { name: "Move on Device…" })).toHaveAttribute(
      "title",
      "This Device does not offer moving Objects between its own folders.",
    );
    expect(screen.getByRole("menuitem", { name: "Download this folder…" })).toHaveAttribute(
      "title",
      "Folders come whole, with everything inside them.",
    );
    await user.click(screen.getByRole("menuitem", { name: "Open in a new tab" }));
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(2));
    expect(selectedTab()).toHaveTextContent("DCIM");
  });
});
