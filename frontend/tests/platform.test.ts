import { COMPUTER, FILE_MANAGER, hasPrimaryModifier, isParentFolderKey, linuxDesktop, macDesktop, shortcutLabel } from "../src/lib/platform";

const none = { ctrlKey: false, metaKey: false, altKey: false };

describe("key names in tooltips", () => {
  it.each([
    ["Linux, a letter", linuxDesktop, "T", false, "Ctrl+T"],
    ["Linux, with Alt", linuxDesktop, "S", true, "Ctrl+Alt+S"],
    ["Linux, a digit", linuxDesktop, "1", false, "Ctrl+1"],
    ["Mac, a letter", macDesktop, "T", false, "\u2318T"],
    ["Mac, Option before Command", macDesktop, "S", true, "\u2325\u2318S"],
  ])("%s", (_label, desktop, key, alt, written) => {
    expect(shortcutLabel(key, { alt }, desktop)).toBe(written);
  });

  it("the page runs with the Linux table", () => {
    expect(shortcutLabel("W")).toBe("Ctrl+W");
    expect([COMPUTER, FILE_MANAGER]).toEqual(["computer", "the file manager"]);
  });
});

describe("the window shortcut modifier", () => {
  it.each([
    ["Linux Ctrl", linuxDesktop, { ctrlKey: true }, true],
    ["Linux Super is the desktop's", linuxDesktop, { metaKey: true }, false],
    ["Linux Ctrl+Super", linuxDesktop, { ctrlKey: true, metaKey: true }, false],
    ["Linux Alt alone", linuxDesktop, { altKey: true }, false],
    ["Linux Ctrl+Alt", linuxDesktop, { ctrlKey: true, altKey: true }, true],
    ["Mac Command", macDesktop, { metaKey: true }, true],
    ["Mac Control", macDesktop, { ctrlKey: true }, false],
    ["no modifier", linuxDesktop, {}, false],
  ])("%s", (_label, desktop, held, expected) => {
    expect(hasPrimaryModifier({ ...none, ...held }, desktop)).toBe(expected);
  });
});

describe("the parent-folder key", () => {
  it.each([
    ["Linux Ctrl+Up", linuxDesktop, "ArrowUp", { ctrlKey: true }, true],
    ["Linux Alt+Up", linuxDesktop, "ArrowUp", { altKey: true }, true],
    ["Linux Ctrl+Alt+Up counts as Ctrl+Up", linuxDesktop, "ArrowUp", { ctrlKey: true, altKey: true }, true],
    ["Linux Super+Up belongs to the desktop", linuxDesktop, "ArrowUp", { metaKey: true }, false],
    ["Linux Alt+Super+Up", linuxDesktop, "ArrowUp", { altKey: true, metaKey: true }, false],
    ["Linux plain Up moves in the view", linuxDesktop, "ArrowUp", {}, false],
    ["Linux Alt+Down", linuxDesktop, "ArrowDown", { altKey: true }, false],
    ["Mac Command+Up", macDesktop, "ArrowUp", { metaKey: true }, true],
    ["Mac Option+Up is not", macDesktop, "ArrowUp", { altKey: true }, false],
  ])("%s", (_label, desktop, key, held, expected) => {
    expect(isParentFolderKey({ ...none, ...held, key }, desktop)).toBe(expected);
  });
});
