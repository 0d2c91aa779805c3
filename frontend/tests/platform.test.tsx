import { render, screen } from "@testing-library/react";
import { hasPrimaryModifier, isMenuKey, isParentFolderKey, menuStep, shortcutLabel } from "../src/lib/platform";
import { newFolderTab } from "../src/tabs/tabs";
import { TabStrip } from "../src/tabs/TabStrip";
import { LocationCell } from "../src/transfers/LocationCell";
import { EntryActions } from "../src/views/EntryActions";
import { SidebarToggle } from "../src/views/SidebarToggle";

const none = { ctrlKey: false, metaKey: false, altKey: false };

describe("key names in tooltips", () => {
  it.each([
    ["Linux, a letter", "T", false, "Ctrl+T"],
    ["Linux, with Alt", "S", true, "Ctrl+Alt+S"],
    ["Linux, a digit", "1", false, "Ctrl+1"],
  ])("%s", (_label, key, alt, written) => {
    expect(shortcutLabel(key, { alt })).toBe(written);
  });
});

describe("the page speaks Linux", () => {
  // Every text, tooltip and accessible name on the page.
  const shownTexts = () =>
    [document.body.textContent ?? "", ...[...document.querySelectorAll("[title], [aria-label]")].flatMap((e) => [e.getAttribute("title") ?? "", e.getAttribute("aria-label") ?? ""])].join("\n");

  it("writes its shortcuts with Linux's key names", () => {
    const tab = newFolderTab(1);
    render(<TabStrip tabs={[tab]} activeId={tab.id} storageNameFor={() => "Phone"} onSelect={() => {}} onClose={() => {}} onNew={() => {}} />);
    render(<SidebarToggle collapsed={false} onToggle={() => {}} />);
    expect(screen.getByRole("button", { name: "Open a new tab" })).toHaveAttribute("title", "New tab (Ctrl+T)");
    expect(screen.getByRole("tab")).toHaveAttribute("title", "Phone (Ctrl+1)");
    expect(screen.getByRole("button", { name: "Hide sidebar" })).toHaveAttribute("title", "Hide sidebar (Ctrl+Alt+S)");
    expect(shownTexts()).not.toMatch(/\bMac\b|Finder|Cmd|⌘|Command/);
  });

  it("names the computer and its file manager with Linux's words", () => {
    const entry = { name: "clip.mp4", size: 3, is_folder: false, handle: 5, parent: 0 };
    const actions = { download: () => {}, move: () => {}, rename: () => {}, remove: () => {} };
    render(<EntryActions entry={entry} busy={false} icons={false} tabbable actions={actions} />);
    render(<LocationCell label="/home/ana/Downloads" className="w-48" tabbable onOpen={() => {}} />);
    expect(screen.getByRole("button", { name: "Move clip.mp4 to the computer" })).toHaveAttribute(
      "title",
      "Move to the computer (copies, verifies, then deletes from the Device)",
    );
    expect(screen.getByRole("button", { name: "/home/ana/Downloads" })).toHaveAttribute(
      "title",
      "/home/ana/Downloads\nShow in the file manager",
    );
    expect(shownTexts()).not.toMatch(/\bMac\b|Finder|Cmd|⌘|Command/);
  });
});

describe("the window shortcut modifier", () => {
  it.each([
    ["Linux Ctrl", { ctrlKey: true }, true],
    ["Linux Super is the desktop's", { metaKey: true }, false],
    ["Linux Ctrl+Super", { ctrlKey: true, metaKey: true }, false],
    ["Linux Alt alone", { altKey: true }, false],
    ["Linux Ctrl+Alt", { ctrlKey: true, altKey: true }, true],
    ["no modifier", {}, false],
  ])("%s", (_label, held, expected) => {
    expect(hasPrimaryModifier({ ...none, ...held })).toBe(expected);
  });
});

describe("the parent-folder key", () => {
  it.each([
    ["Linux Ctrl+Up", "ArrowUp", { ctrlKey: true }, true],
    ["Linux Alt+Up", "ArrowUp", { altKey: true }, true],
    ["Linux Ctrl+Alt+Up counts as Ctrl+Up", "ArrowUp", { ctrlKey: true, altKey: true }, true],
    ["Linux Super+Up belongs to the desktop", "ArrowUp", { metaKey: true }, false],
    ["Linux Alt+Super+Up", "ArrowUp", { altKey: true, metaKey: true }, false],
    ["Linux plain Up moves in the view", "ArrowUp", {}, false],
    ["Linux Alt+Down", "ArrowDown", { altKey: true }, false],
  ])("%s", (_label, key, held, expected) => {
    expect(isParentFolderKey({ ...none, ...held, key })).toBe(expected);
  });
});

describe("the menu key", () => {
  it.each([
    ["the Menu key", "ContextMenu", {}, true],
    ["Shift+Menu", "ContextMenu", { shiftKey: true }, true],
    ["Shift+F10", "F10", { shiftKey: true }, true],
    ["F10 alone is the window's menu bar", "F10", {}, false],
    ["Ctrl+Shift+F10", "F10", { shiftKey: true, ctrlKey: true }, false],
    ["Alt+Menu", "ContextMenu", { altKey: true }, false],
    ["Super+Shift+F10", "F10", { shiftKey: true, metaKey: true }, false],
    ["Shift+F9", "F9", { shiftKey: true }, false],
  ])("%s", (_label, key, held, expected) => {
    expect(isMenuKey({ ...none, shiftKey: false, ...held, key })).toBe(expected);
  });
});

describe("the keys of an open menu", () => {
  it.each([
    ["ArrowDown", {}, "next"],
    ["ArrowUp", {}, "previous"],
    ["Home", {}, "first"],
    ["End", {}, "last"],
    ["ArrowLeft", {}, null],
    ["PageDown", {}, null],
    ["Tab", {}, null],
    ["ArrowDown", { ctrlKey: true }, null],
    ["End", { altKey: true }, null],
  ])("%s %j", (key, held, expected) => {
    expect(menuStep({ ...none, ...held, key })).toBe(expected);
  });
});
