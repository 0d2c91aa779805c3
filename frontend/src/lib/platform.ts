// What this desktop calls things and how it writes and reads its keys. Every key
// name in a tooltip and every word for the computer or its file manager in a text
// comes from here, so the page speaks the desktop it runs on (Linux).

interface KeyEventModifiers {
  ctrlKey: boolean;
  metaKey: boolean;
  altKey?: boolean;
}

const desktop = {
  /** The user's machine, as texts name it ("Move to the computer"). */
  computer: "computer",
  /** The program that shows local files, as texts name it ("Show in the file manager"). */
  fileManager: "the file manager",
  /** How the shortcut key and Alt are written in tooltips and menus. */
  primaryName: "Ctrl",
  altName: "Alt",
  /** How to free the phone's USB interface from the program that usually holds it. */
  releaseAdvice:
    "Most often that is the desktop's own phone support: eject the phone in the file manager, or run gio mount -u on its mtp:// location (gio mount -l lists it); under KDE, close the phone in Dolphin.",
};

export const COMPUTER = desktop.computer;
export const FILE_MANAGER = desktop.fileManager;
export const RELEASE_ADVICE = desktop.releaseAdvice;

/** "Ctrl+T", "Ctrl+Alt+S": a shortcut as the desktop writes it in tooltips and menus. */
export function shortcutLabel(key: string, options: { alt?: boolean } = {}): string {
  return [desktop.primaryName, ...(options.alt ? [desktop.altName] : []), key].join("+");
}

/** The window shortcut modifier is held: Ctrl, without the Super key (which is the desktop's). */
export function hasPrimaryModifier(event: KeyEventModifiers): boolean {
  return event.ctrlKey && !event.metaKey;
}

/** The key goes to the parent folder: Ctrl+Up or Alt+Up. */
export function isParentFolderKey(event: KeyEventModifiers & { key: string }): boolean {
  if (event.key !== "ArrowUp") return false;
  if (hasPrimaryModifier(event)) return true;
  return !!event.altKey && !event.ctrlKey && !event.metaKey;
}

/** The desktop's keys for the focused item's menu: the Menu key, or Shift+F10. */
export function isMenuKey(event: KeyEventModifiers & { key: string; shiftKey: boolean }): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

/** Where a key moves the focus in an open menu, or null for a key the menu leaves alone. */
export type MenuStep = "next" | "previous" | "first" | "last";

const menuSteps: Record<string, MenuStep> = { ArrowDown: "next", ArrowUp: "previous", Home: "first", End: "last" };

export function menuStep(event: KeyEventModifiers & { key: string }): MenuStep | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  return menuSteps[event.key] ?? null;
}
