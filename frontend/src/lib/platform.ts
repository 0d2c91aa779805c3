// What this desktop calls things and how it writes and reads its keys. Every key
// name in a tooltip and every word for the computer or its file manager in a text
// comes from here, so the page speaks the desktop it runs on (Linux). The Mac's
// entry is kept so the page could run there by changing `desktop` alone.

interface KeyEventModifiers {
  ctrlKey: boolean;
  metaKey: boolean;
  altKey?: boolean;
}

export interface Desktop {
  /** The user's machine, as texts name it ("Move to the computer"). */
  computer: string;
  /** The program that shows local files, as texts name it ("Show in the file manager"). */
  fileManager: string;
  /** The key that goes with letters for the window's shortcuts. */
  primary: "ctrlKey" | "metaKey";
  /** How that key and Alt are written, and what joins them to the key. */
  primaryName: string;
  altName: string;
  joiner: string;
  /** Alt+Up goes to the parent folder as well as primary+Up. */
  altUpIsParent: boolean;
  /** How to free the phone's USB interface from the program that usually holds it. */
  releaseAdvice: string;
}

export const linuxDesktop: Desktop = {
  computer: "computer",
  fileManager: "the file manager",
  primary: "ctrlKey",
  primaryName: "Ctrl",
  altName: "Alt",
  joiner: "+",
  altUpIsParent: true,
  releaseAdvice:
    "Most often that is the desktop's own phone support: eject the phone in the file manager, or run gio mount -u on its mtp:// location (gio mount -l lists it); under KDE, close the phone in Dolphin.",
};

export const macDesktop: Desktop = {
  computer: "Mac",
  fileManager: "Finder",
  primary: "metaKey",
  primaryName: "\u2318",
  altName: "\u2325",
  joiner: "",
  altUpIsParent: false,
  releaseAdvice:
    "Quit Google Drive, Dropbox or Preview if any are open. If Android File Transfer is installed, uninstall it: it restarts itself every time a phone is connected, so closing it is not enough.",
};

const desktop = linuxDesktop;

export const COMPUTER = desktop.computer;
export const FILE_MANAGER = desktop.fileManager;
export const RELEASE_ADVICE = desktop.releaseAdvice;

/** "Ctrl+T", "Ctrl+Alt+S": a shortcut as the desktop writes it in tooltips and menus. */
export function shortcutLabel(key: string, options: { alt?: boolean } = {}, on: Desktop = desktop): string {
  const alt = options.alt ? [on.altName] : [];
  // The Mac writes Option before Command; Linux writes Ctrl first.
  const modifiers = on.primary === "metaKey" ? [...alt, on.primaryName] : [on.primaryName, ...alt];
  return [...modifiers, key].join(on.joiner);
}

/** The window shortcut modifier is held, without the other of Ctrl and Super/Command. */
export function hasPrimaryModifier(event: KeyEventModifiers, on: Desktop = desktop): boolean {
  const other = on.primary === "ctrlKey" ? "metaKey" : "ctrlKey";
  return event[on.primary] && !event[other];
}

/** The key goes to the parent folder: primary+Up, and on Linux Alt+Up as well. */
export function isParentFolderKey(event: KeyEventModifiers & { key: string }, on: Desktop = desktop): boolean {
  if (event.key !== "ArrowUp") return false;
  if (hasPrimaryModifier(event, on)) return true;
  return on.altUpIsParent && !!event.altKey && !event.ctrlKey && !event.metaKey;
}
