import type { FileEntry } from "../../src/types";

export const file = (handle: number, name: string, size = 100): FileEntry => ({ name, size, is_folder: false, handle, parent: 0 });
export const folder = (handle: number, name: string): FileEntry => ({ name, size: 0, is_folder: true, handle, parent: 0 });
export const many = (count: number): FileEntry[] => Array.from({ length: count }, (_, i) => file(i + 1, `file-${i + 1}.txt`));
