// Small text helpers for local paths and Device-side location labels.

/** The text after the last "/", or the whole path when it has none. */
export function lastComponent(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? path : path.slice(slash + 1);
}

/** The text before the last "/", or "/" when that text is empty. */
export function localFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  const folder = slash < 0 ? "" : path.slice(0, slash);
  return folder === "" ? "/" : folder;
}

/** A path inside a local folder, without doubling the separator after "/". */
export function joinLocal(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/** The Device-side location label. */
export function deviceLabel(folderName: string): string {
  return `Device: ${folderName}`;
}

/** "{a|b}": a when the count is 1, b otherwise. */
export function plural(count: number, one: string, many: string): string {
  return count === 1 ? one : many;
}
