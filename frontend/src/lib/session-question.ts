import { askYesNo, type MessageOptions } from "../bridge";

/**
 * Whether the page is still in the Device session it was in when this was made: what the
 * user answers about Objects after that session ended acts on nothing.
 */
export function sessionCheck(current: () => number): () => boolean {
  const at = current();
  return () => current() === at;
}

/**
 * A Yes/No question about Objects of the session the page works in: the user may still
 * be reading it when the Device leaves, and a Yes given after that session ended is a No.
 */
export async function askInSession(current: () => number, message: string, options: MessageOptions): Promise<boolean> {
  const inSession = sessionCheck(current);
  const yes = await askYesNo(message, options).catch(() => false);
  return yes && inSession();
}

/** How the page left a Device session: the user ejected it, or it ended any other way. */
export type SessionEnd = "disconnected" | "ejected";

/**
 * How the Device session the page works in now ended, as of each call; null while it lasts.
 * A run asks it after every question and before every send: what it would send after its
 * session ended would go to handles of an ended session.
 */
export function sessionEnding(current: () => number, leftBy: (at: number) => SessionEnd | null): () => SessionEnd | null {
  const at = current();
  return () => leftBy(at);
}
