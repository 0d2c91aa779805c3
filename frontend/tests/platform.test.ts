import { COMPUTER, FILE_MANAGER, hasPrimaryModifier, isParentFolderKey, shortcutLabel } from "../src/lib/platform";

const none = { ctrlKey: false, metaKey: false, altKey: false };

describe("key names in tooltips", () => {
  it.each([
    ["Linux, a letter", "T", false, "Ctrl+T"],
    ["Linux, with Alt", "S", true, "Ctrl+Alt+S"],
    ["Linux, a digit", "1", false, "Ctrl+1"],
  ])("%s", (_label, key, alt, written) => {
    expect(shortcutLabel(key, { alt })).toBe(written);
  });

  it("the page runs with the Linux table", () => {
    expect(shortcutLabel("W")).toBe("Ctrl+W");
    expect([COMPUTER, FILE_MANAGER]).toEqual(["computer", "the file manager"]);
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
