import { post } from "./transport";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type DialogKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
}

/** The native open panel: one path, a list of paths (with `multiple`), or null when cancelled. */
export async function showOpenDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const reply = await post({ kind: "dialog", type: "open", options: { ...options } });
  if (reply === null || typeof reply === "string") return reply;
  if (Array.isArray(reply)) return reply.map(String);
  return null;
}

/** The native save panel: the chosen path, or null when cancelled. */
export async function showSaveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const reply = await post({ kind: "dialog", type: "save", options: { ...options } });
  return typeof reply === "string" ? reply : null;
}

/** A native message with one OK button; resolves once it is dismissed. */
export async function showMessage(message: string, options: MessageOptions = {}): Promise<void> {
  await post({ kind: "dialog", type: "message", options: { ...options, message } });
}

/** A native question with the buttons Yes and No; true only for Yes. */
export async function askYesNo(message: string, options: MessageOptions = {}): Promise<boolean> {
  const reply = await post({ kind: "dialog", type: "ask", options: { ...options, message } });
  return reply === true;
}
