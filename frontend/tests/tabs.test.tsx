import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { revealOffset, TabStrip } from "../src/tabs/TabStrip";
import type { Tab } from "../src/tabs/tabs";

async function freshTabs() {
  vi.resetModules();
  return import("../src/tabs/tabs");
}

describe("tab ids", () => {
  it("start at tab-1 and are never reused", async () => {
    const { newFolderTab, newTransfersTab, removeTab } = await freshTabs();
    const first = newFolderTab(65537);
    expect(first.id).toBe("tab-1");
    const closed = removeTab([first], first.id, first.id);
    expect(closed).toEqual({ tabs: [], activeId: "" });
    expect(newTransfersTab("completed").id).toBe("tab-2");
  });

  it("new tabs have their initial fields", async () => {
    const { newFolderTab, newTransfersTab } = await freshTabs();
    expect(newFolderTab(7, [{ handle: 3, name: "DCIM" }])).toEqual({
      id: "tab-1", view: "folder", storageId: 7, path: [{ handle: 3, name: "DCIM" }], entries: [],
      status: "walking", error: null, skipped: 0, walkId: 0,
    });
    expect(newTransfersTab("verified")).toMatchObject({
      id: "tab-2", view: "transfers", filter: "verified", storageId: -1, path: [], entries: [],
      status: "idle", error: null, skipped: 0, walkId: 0,
    });
  });
});

describe("tab helpers", () => {
  let tabs: Tab[];
  let t: Awaited<ReturnType<typeof freshTabs>>;
  beforeEach(async () => {
    t = await freshTabs();
    tabs = [1, 2, 3, 4, 5].map(() => t.newFolderTab(1));
  });
  const ids = (list: Tab[]) => list.map((tab) => tab.id);

  it.each([
    ["the active third of five", "tab-3", "tab-3", "tab-4"],
    ["the active last", "tab-5", "tab-5", "tab-4"],
    ["the active first", "tab-1", "tab-1", "tab-2"],
    ["an inactive tab", "tab-2", "tab-4", "tab-2"],
  ])("closing %s", (_name, active, close, expected) => {
    const result = t.removeTab(tabs, active, close);
    expect(result.activeId).toBe(expected);
    expect(ids(result.tabs)).toEqual(ids(tabs).filter((id) => id !== close));
  });

  it("closing an unknown id changes nothing", () => {
    const result = t.removeTab(tabs, "tab-2", "tab-99");
    expect(result.tabs).toBe(tabs);
    expect(result.activeId).toBe("tab-2");
  });

  it.each([
    ["tab-1", -1, "tab-5"],
    ["tab-5", 1, "tab-1"],
    ["tab-2", 1, "tab-3"],
    ["tab-3", -1, "tab-2"],
    ["tab-42", 1, "tab-1"],
  ] as const)("cycling from %s by %s gives %s", (active, step, expected) => {
    expect(t.cycleTab(tabs, active, step)).toBe(expected);
  });

  it("cycling without tabs keeps the active id", () => {
    expect(t.cycleTab([], "tab-3", 1)).toBe("tab-3");
  });

  it("updateTab replaces only the named tab", () => {
    const next = t.updateTab(tabs, "tab-2", { status: "idle", skipped: 3 });
    expect(next[1]).toMatchObject({ id: "tab-2", status: "idle", skipped: 3 });
    expect(next[0]).toBe(tabs[0]);
    expect(tabs[1].status).toBe("walking");
  });

  it("markTabsStale empties every tab and raises its walk id", () => {
    const transfers = t.newTransfersTab("completed");
    const walked = { ...tabs[0], entries: [{ name: "a", size: 1, is_folder: false, handle: 9, parent: 0 }], walkId: 2, error: "x" };
    const stale = t.markTabsStale([walked, transfers]);
    expect(stale.map((tab) => [tab.status, tab.entries.length, tab.error, tab.walkId])).toEqual([
      ["stale", 0, null, 3],
      ["stale", 0, null, 1],
    ]);
    expect(stale[1].view).toBe("transfers");
  });

  it("titles and folder handles", () => {
    const root = t.newFolderTab(1);
    const deep = t.newFolderTab(1, [{ handle: 4, name: "DCIM" }, { handle: 8, name: "Camera" }]);
    expect(t.tabTitle(root, "Internal shared storage")).toBe("Internal shared storage");
    expect(t.tabTitle(deep, "Internal shared storage")).toBe("Camera");
    expect(t.tabTitle(t.newTransfersTab("completed"), "x")).toBe("Completed transfers");
    expect(t.tabTitle(t.newTransfersTab("verified"), "x")).toBe("Verified transfers");
    expect(t.tabTitle(t.newTransfersTab(), "x")).toBe("Transfers");
    expect(t.tabFolderHandle(root)).toBeNull();
    expect(t.tabFolderHandle(deep)).toBe(8);
  });
});

describe("TabStrip", () => {
  async function strip(count: number, activeIndex = 0) {
    const t = await freshTabs();
    const tabs = Array.from({ length: count }, (_, i) => (i === 1 ? t.newTransfersTab("completed") : t.newFolderTab(i === 2 ? 99 : 1)));
    const props = {
      onSelect: vi.fn(),
      onClose: vi.fn(),
      onNew: vi.fn(),
    };
    render(
      <TabStrip
        tabs={tabs}
        activeId={tabs[activeIndex].id}
        storageNameFor={(id) => (id === 1 ? "Phone" : "Storage")}
        {...props}
      />,
    );
    return { tabs, ...props };
  }

  it("shows titles, shortcut tooltips up to the ninth tab, and the selected tab", async () => {
    await strip(10);
    const tabs = screen.getAllByRole("tab");
    expect(screen.getByRole("tablist", { name: "Open locations" })).toBeInTheDocument();
    expect(tabs[0]).toHaveAttribute("aria-selected", "true");
    expect(tabs[1]).toHaveAttribute("aria-selected", "false");
    expect(tabs[1]).toHaveAttribute("title", "Completed transfers (Ctrl+2)");
    expect(tabs[2]).toHaveTextContent("Storage");
    expect(tabs[8]).toHaveAttribute("title", "Phone (Ctrl+9)");
    expect(tabs[9]).toHaveAttribute("title", "Phone");
  });

  it("a left click selects, a middle click closes, the cross closes, plus opens", async () => {
    const { tabs, onSelect, onClose, onNew } = await strip(3);
    const user = userEvent.setup();
    await user.click(screen.getAllByRole("tab")[1]);
    expect(onSelect).toHaveBeenCalledWith(tabs[1].id);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent(screen.getAllByRole("tab")[2], new MouseEvent("auxclick", { bubbles: true, button: 1 }));
    expect(onClose).toHaveBeenCalledWith(tabs[2].id);
    await user.click(screen.getByRole("button", { name: "Close Phone" }));
    expect(onClose).toHaveBeenLastCalledWith(tabs[0].id);
    await user.click(screen.getByRole("button", { name: "Open a new tab" }));
    expect(onNew).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Open a new tab" })).toHaveAttribute("title", "New tab (Ctrl+T)");
  });

  it("icons follow the tab's state", async () => {
    const t = await freshTabs();
    const walking = t.newFolderTab(1);
    const idleRoot = { ...t.newFolderTab(1), status: "idle" as const };
    const idleFolder = { ...t.newFolderTab(1, [{ handle: 2, name: "Music" }]), status: "idle" as const };
    const failed = { ...t.newFolderTab(1), status: "failed" as const };
    const transfers = t.newTransfersTab("completed");
    const staleTransfers = t.markTabsStale([t.newTransfersTab("verified")])[0];
    const tabs = [walking, idleRoot, idleFolder, failed, transfers, staleTransfers];
    render(<TabStrip tabs={tabs} activeId={idleRoot.id} storageNameFor={() => "Phone"} onSelect={() => {}} onClose={() => {}} onNew={() => {}} />);
    const icons = screen.getAllByRole("tab").map((tab) => tab.querySelector("[data-icon]")?.getAttribute("data-icon"));
    expect(icons).toEqual(["walking", "drive", "folder", "warning", "drive", "warning"]);
  });
});

describe("revealOffset", () => {
  // A strip 300 px wide; the tab's left and right edges in its content.
  it.each<[string, number, number, number, number | null]>([
    ["in sight: stays", 100, 200, 0, null],
    ["left of sight: its left edge at the strip's", 50, 150, 120, 50],
    ["right of sight: its right edge at the strip's", 500, 600, 0, 300],
    ["wider than the strip: its left edge shows", 100, 500, 0, 100],
  ])("%s", (_, left, right, offset, expected) => {
    expect(revealOffset(left, right, offset, 300)).toBe(expected);
  });
});
