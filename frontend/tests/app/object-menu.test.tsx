// An open Object menu, and a question about an Object, belong to the session they were
// opened in: the menu closes when that session ends or its entry leaves the view, and
// whatever is chosen or answered after that acts on nothing.
import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { App } from "../../src/App";
import type { FileEntry } from "../../src/bridge";
import type { MenuItem } from "../../src/components/ui/ContextMenu";
import { menuHolds, useObjectMenu } from "../../src/app/use-object-menu";
import { newFolderTab, type Tab } from "../../src/tabs/tabs";
import { installDevice, phone, type FakeDevice, type FakeObject } from "./fake-device";
import { connectFromMain } from "./press";

const dcim: FakeObject = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const photo: FakeObject = { name: "a.jpg", handle: 11, parent: 0, size: 2048 };
const other: FakeObject = { name: "b.jpg", handle: 12, parent: 0, size: 10 };
const hidden: FakeObject = { name: ".nomedia", handle: 13, parent: 0, size: 0 };
const timedOut = "MTP error: operation timed out";
const listing = { vendor_id: 1, product_id: 2, product: "Phone", serial: "R5CT", location_id: 7 };

const row = (handle: number) => document.querySelector(`[role=row][data-handle="${handle}"]`) as HTMLElement;
const menu = () => screen.queryByRole("menu");
const header = () => within(screen.getByRole("banner"));

/** The phone connected (in session 1, by its epoch) with its root listed. */
async function connected(objects: FakeObject[] = [dcim, photo, other]): Promise<{ device: FakeDevice; user: UserEvent }> {
  const device = installDevice(objects);
  device.fake.reply("connect_device", { ...phone, epoch: 1 });
  render(<App />);
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await waitFor(() => expect(row(photo.handle)).not.toBeNull());
  return { device, user };
}

/** Counts the menus drawn from now on. */
function menusDrawn(): () => number {
  let count = 0;
  const observer = new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes) if (node instanceof Element && (node.matches("[role=menu]") || node.querySelector("[role=menu]"))) count += 1;
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    return count;
  };
}

function openMenuOf(handle: number) {
  fireEvent.contextMenu(row(handle), { clientX: 40, clientY: 40 });
  expect(screen.getByRole("menu")).toBeInTheDocument();
}

describe("an open Object menu closes with its session", () => {
  // Each ends the session with the menu open, without a press outside it (that alone would close it).
  // Where the focus goes on the ejected screen, which has no control, is the Eject button's own case.
  const ends: [string, (device: FakeDevice) => void, { focusKept: boolean }][] = [
    ["the Device unplugged", ({ fake }) => fake.emit("device:disconnected", null), { focusKept: true }],
    ["a failure that ended it", ({ fake }) => fake.emit("device:disconnected", { reason: timedOut, epoch: 1 }), { focusKept: true }],
    ["Eject", () => fireEvent.click(header().getByRole("button", { name: "Eject" })), { focusKept: false }],
    ["a new connect", () => fireEvent.click(header().getByRole("button", { name: "Connect" })), { focusKept: true }],
  ];

  it.each(ends)("%s: the menu goes, the focus stays on the page, and it is not back with the next session", async (_, end, { focusKept }) => {
    const { device } = await connected();
    device.fake.reply("eject_device", null);
    device.fake.reply("connect_device", { ...phone, epoch: 2 });
    openMenuOf(photo.handle);
    // The page focus is on the menu's first item when the session ends.
    await waitFor(() => expect(screen.getByRole("menuitem", { name: "Download…" })).toHaveFocus());
    act(() => end(device));
    await waitFor(() => expect(menu()).toBeNull());
    if (focusKept) await waitFor(() => expect(document.activeElement).not.toBe(document.body));
    // Not drawn again, not even for a moment, once the page shows the Device (back) in a session of its own.
    const drawn = menusDrawn();
    if (screen.queryByRole("tab") === null || screen.queryByText("This tab needs reopening"))
      act(() => device.fake.emit("device:connected", listing));
    await waitFor(() => expect(row(photo.handle)).not.toBeNull(), { timeout: 4000 });
    expect(drawn()).toBe(0);
    expect(device.fake.calls.filter((call) => call.kind === "dialog")).toEqual([]);
  });

  it("an item chosen after the session ended, before the page has drawn that, acts on nothing", async () => {
    const { device } = await connected();
    openMenuOf(photo.handle);
    const item = screen.getByRole("menuitem", { name: "Delete" });
    // The drop's render is only asked for when the click comes.
    device.fake.emit("device:disconnected", null);
    fireEvent.click(item);
    await waitFor(() => expect(menu()).toBeNull());
    await act(() => device.fake.settled());
    expect(device.fake.calls.filter((call) => call.kind === "dialog")).toEqual([]);
    expect(device.fake.argsOf("delete_object")).toEqual([]);
  });
});

describe("an open Object menu closes when its entry leaves the view", () => {
  it("a hidden entry's menu goes when hidden names are hidden again", async () => {
    const { device } = await connected([dcim, photo, hidden]);
    act(() => device.fake.emit("options:show-hidden", true));
    await waitFor(() => expect(row(hidden.handle)).not.toBeNull());
    openMenuOf(hidden.handle);
    act(() => device.fake.emit("options:show-hidden", false));
    await waitFor(() => expect(menu()).toBeNull());
    // Shown again, the entry has no menu over it.
    act(() => device.fake.emit("options:show-hidden", true));
    await waitFor(() => expect(row(hidden.handle)).not.toBeNull());
    expect(menu()).toBeNull();
  });

  it("a menu goes when another tab becomes the active one", async () => {
    const { user } = await connected();
    await user.click(screen.getByRole("button", { name: "Open a new tab" }));
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(2));
    await waitFor(() => expect(row(photo.handle)).not.toBeNull());
    openMenuOf(photo.handle);
    await user.click(screen.getAllByRole("tab")[0]);
    await waitFor(() => expect(menu()).toBeNull());
  });
});

describe("a question about an Object answered after its session ended", () => {
  // The Objects selected before the menu opens on a.jpg, and the item that asks.
  it.each([
    ["one Object", [], "Delete"],
    ["the selection", ["a.jpg", "b.jpg"], "Delete 2 Objects"],
  ])("deleting %s: Yes after the unplug deletes nothing and says nothing", async (_, selected, item) => {
    const { device, user } = await connected();
    for (const name of selected) await user.click(screen.getByRole("checkbox", { name: `Select ${name}` }));
    device.fake.holdDialog("ask");
    device.fake.reply("delete_object", null);
    openMenuOf(photo.handle);
    await user.click(screen.getByRole("menuitem", { name: item }));
    await waitFor(() => expect(device.fake.calls.filter((call) => call.kind === "dialog")).toHaveLength(1));
    act(() => device.fake.emit("device:disconnected", null));
    await screen.findByText("This tab needs reopening");
    await act(async () => device.fake.releaseDialog("ask", true));
    await act(() => device.fake.settled());
    expect(device.fake.argsOf("delete_object")).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Yes in the same session still deletes", async () => {
    const { device, user } = await connected();
    device.fake.holdDialog("ask");
    device.fake.reply("delete_object", null);
    openMenuOf(photo.handle);
    await user.click(screen.getByRole("menuitem", { name: "Delete" }));
    await act(async () => device.fake.releaseDialog("ask", true));
    await waitFor(() => expect(device.fake.argsOf("delete_object")).toEqual([{ storageId: 65537, objectHandle: photo.handle }]));
  });
});

describe("the menu's rule", () => {
  const entry = (handle: number): FileEntry => ({ name: `f${handle}`, size: 1, is_folder: false, handle, parent: 0 });
  const tab: Tab = { ...newFolderTab(65537, [{ handle: 10, name: "DCIM" }]), id: "t1", walkId: 4 };
  const opened = { entry: entry(11), at: { x: 0, y: 0 }, path: tab.path, session: 2, tabId: "t1", walkId: 4 };

  it.each<[string, Partial<typeof opened>, number, Tab | undefined, FileEntry[], boolean]>([
    ["holds while nothing changed", {}, 2, tab, [entry(11)], true],
    ["ends with its session", {}, 3, tab, [entry(11)], false],
    ["ends without a tab", {}, 2, undefined, [entry(11)], false],
    ["ends in another tab", { tabId: "t2" }, 2, tab, [entry(11)], false],
    ["ends with a new listing of its tab", { walkId: 3 }, 2, tab, [entry(11)], false],
    ["ends when its entry is not shown", {}, 2, tab, [entry(12)], false],
    ["holds for an earlier column's entry", { path: [] }, 2, tab, [entry(12)], true],
  ])("%s", (_, change, session, now, shown, holds) => {
    expect(menuHolds({ ...opened, ...change }, session, now, shown)).toBe(holds);
  });

  it("an item acts only while the page is still in the menu's session", () => {
    let live = 0;
    const page = { session: 0, current: () => live };
    const listing = { selection: new Set<number>(), setSelection: () => {} };
    const shown = [entry(11)];
    const hook = renderHook(() => useObjectMenu({ page, activeTab: tab, shown, listing }));
    act(() => hook.result.current.open(entry(11), { x: 0, y: 0 }, tab.path));
    const chosen: string[] = [];
    const items = () => hook.result.current.bind([{ label: "Delete", onSelect: () => chosen.push("Delete") }]) as MenuItem[];
    items()[0].onSelect();
    live = 1;
    items()[0].onSelect();
    expect(chosen).toEqual(["Delete"]);
  });
});
