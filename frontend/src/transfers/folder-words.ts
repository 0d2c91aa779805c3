// A folder run that stopped because a folder could not be made, or a download's chosen
// folder could not be used, in words for the user. The native side names the folder, its
// local path, the failure's own words apart from their kind, and which folder it was; a
// folder of the tree is named by its place in the tree the user moved ("Tree/sub"), as the
// user knows it, and the chosen folder by its whole path.
import { COMPUTER } from "../lib/platform";
import type { FailedFolder, TransferContext } from "./types";
import { localFolder } from "./paths";

/** The local folder a run's tree hangs from: the dropped folder's parent, or the chosen destination. */
function treeBase(context: TransferContext): string {
  return context.direction === "upload" ? localFolder(context.from) : (context.to ?? "");
}

/** The folder's path from the top of the tree the run moved; its name when it lies elsewhere. */
export function folderInTree(folder: FailedFolder, context: TransferContext): string {
  const base = treeBase(context);
  const prefix = base.endsWith("/") ? base : `${base}/`;
  const inside = base !== "" && folder.local_path.startsWith(prefix) ? folder.local_path.slice(prefix.length) : "";
  return inside !== "" ? inside : folder.name;
}

/** The chosen folder's path without the separators after its last name. */
export function chosenPath(folder: FailedFolder): string {
  const trimmed = folder.local_path.replace(/\/+$/, "");
  return trimmed === "" ? "/" : trimmed;
}

/**
 * The sentence for a folder that could not be made, on the Device (upload) or locally
 * (download), or for a download's chosen folder that could not be used, named in full.
 */
export function folderFailureWords(folder: FailedFolder, context: TransferContext): string {
  if (folder.kind === "chosen_not_a_folder") {
    return `The chosen folder ${chosenPath(folder)} is no longer a folder on this ${COMPUTER}: a file stands in its way.`;
  }
  if (folder.kind === "chosen_unusable") {
    return `The chosen folder ${chosenPath(folder)} could not be used on this ${COMPUTER}: ${folder.cause}.`;
  }
  const named = folderInTree(folder, context);
  return context.direction === "upload"
    ? `The Device did not make the folder ${named}: ${folder.cause}.`
    : `The folder ${named} could not be made on this ${COMPUTER}: ${folder.cause}.`;
}
