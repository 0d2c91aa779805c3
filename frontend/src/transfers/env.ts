// What the transfer flows need of the App around them. The App hands a fresh
// value on every render; a flow reads it once when it starts and keeps working
// on the tab that was active then.
import { isNativeText, type FileEntry } from "../bridge";
import type { SessionEnd } from "../lib/session-question";
import type { Tab } from "../tabs/tabs";

export interface TransferEnv {
  /** The active tab, a folder tab or a Transfers tab; null when none. */
  activeTab: Tab | null;
  /** Display name of the active tab's folder (the storage's description at a root). */
  currentFolderName: string;
  verifyChecksums: boolean;
  showHidden: boolean;
  /** The selected entries of the active tab, in display order. */
  selectedEntries: FileEntry[];
  /** Sets or clears (null) the error banner. */
  setError: (text: string | null) => void;
  /** Sets or clears (null) the notice banner. */
  setNotice: (text: string | null) => void;
  /** Takes these Objects out of the active tab's selection; the rest of it stays. */
  deselect: (handles: number[]) => void;
  /** Lists the given tab (the one a run started in) again and refreshes the storages. */
  refresh: (tab: Tab) => Promise<void> | void;
  /** Appends the tab to the strip and makes it active. */
  addTab: (tab: Tab) => void;
  /**
   * The Device session the page works in, as of now: a question or a picker about an
   * Object answered after that session ended acts on nothing.
   */
  currentSession: () => number;
  /** How the page left the session numbered `at`; null while it still works in it. */
  sessionLeftBy: (at: number) => SessionEnd | null;
}

/** The active tab when it is a folder tab. */
export function folderTab(env: TransferEnv): Tab | null {
  return env.activeTab && env.activeTab.view === "folder" ? env.activeTab : null;
}

/** A native failure text as it came; a failure of the page itself as "Error: {text}". */
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return `Error: ${reason.message}`;
  return `Error: ${String(reason)}`;
}

/** Refreshes without letting a failed listing disturb the flow that asked for it. */
export async function refreshQuietly(env: TransferEnv, tab: Tab): Promise<void> {
  try {
    await env.refresh(tab);
  } catch {
    // The listing reports its own failure in its tab.
  }
}

export function isNameTaken(reason: unknown): boolean {
  return typeof reason === "string" && isNativeText("nameTaken", reason);
}

/** Whether the refusal of a taken name says a folder holds it. */
export function isNameTakenByFolder(reason: unknown): boolean {
  return typeof reason === "string" && isNativeText("nameTakenByFolder", reason);
}
