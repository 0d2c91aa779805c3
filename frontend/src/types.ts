/** One Object of a folder listing, as the native side sends it. */
export interface FileEntry {
  name: string;
  size: number;
  is_folder: boolean;
  handle: number;
  parent: number;
}
