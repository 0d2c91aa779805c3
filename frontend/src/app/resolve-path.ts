import { invokeCommand } from "../bridge";
import type { PathStep } from "../tabs/tabs";

/**
 * Finds a saved folder path again by its names, one level at a time, after the
 * Device gave its Objects new handles. Stops at the deepest folder that still
 * exists; fails when a folder is missing where the Device left Objects out.
 */
export async function resolvePathByNames(storageId: number, saved: PathStep[]): Promise<PathStep[]> {
  const resolved: PathStep[] = [];
  for (const step of saved) {
    const parentHandle = resolved.length > 0 ? resolved[resolved.length - 1].handle : null;
    const listing = await invokeCommand("walk", { storageId, parentHandle });
    const found = listing.entries.find((entry) => entry.is_folder && entry.name === step.name);
    if (found) {
      resolved.push({ handle: found.handle, name: found.name });
      continue;
    }
    if (listing.skipped > 0) {
      throw new Error(
        `the Device would not describe ${listing.skipped} Object(s) here, and ${step.name} was not among the ones it did`,
      );
    }
    break;
  }
  return resolved;
}

/** A failure text as the page shows it: the command's text as it comes, the page's own with "Error: " before it. */
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return `Error: ${reason.message}`;
  return typeof reason === "string" ? reason : String(reason);
}
