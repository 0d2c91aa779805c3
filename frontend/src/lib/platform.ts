// What this desktop calls things and how it writes and reads its keys. Every key
// name in a tooltip and every word for the computer or its file manager in a text
// comes from here, so the page speaks the desktop it runs on (Linux).

/** The user's machine, as texts name it ("Move to the computer"). */
export const COMPUTER = "computer";
/** The program that shows local files, as texts name it ("Show in the file manager"). */
export const FILE_MANAGER = "the file manager";

/** The key that goes with letters for the window's shortcuts, as the desktop writes it. */
const PRIMARY = "Ctrl";
const ALT = "Alt";

/** "Ctrl+T", "Ctrl+Alt+S": a shortcut as the desktop writes it in tooltips and menus. */
export function shortcutLabel(key: string, options: { alt?: boolean } = {}): string {
  return [PRIMARY, ...(options.alt ? [ALT] : []), key].join("+");
}

/** The window shortcut modifier is held: Ctrl, without the Super key. */
export function hasPrimaryModifier(event: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return event.ctrlKey && !event.metaKey;
}
