import { askYesNo, type MessageOptions } from "../bridge";

/**
 * A Yes/No question about Objects of the session the page works in: the user may still
 * be reading it when the Device leaves, and a Yes given after that session ended is a No.
 */
export async function askInSession(current: () => number, message: string, options: MessageOptions): Promise<boolean> {
  const asked = current();
  const yes = await askYesNo(message, options).catch(() => false);
  return yes && current() === asked;
}
