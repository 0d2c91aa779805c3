import { subscribe } from "./transport";

export type FileDropType = "enter" | "over" | "leave" | "drop";

export interface FileDropEvent {
  type: FileDropType;
  paths: string[];
  position: { x: number; y: number };
}

const dropTypes: FileDropType[] = ["enter", "over", "leave", "drop"];

function readDrop(type: FileDropType, payload: unknown): FileDropEvent {
  const record = (payload ?? {}) as { paths?: unknown; position?: { x?: unknown; y?: unknown } };
  const paths = Array.isArray(record.paths) ? record.paths.map(String) : [];
  const x = Number(record.position?.x ?? 0);
  const y = Number(record.position?.y ?? 0);
  return { type, paths, position: { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 } };
}

/**
 * Follows local files dragged over the window ("drop:enter", "drop:over",
 * "drop:leave", "drop:drop"). Resolves to the function that stops following.
 */
export function onFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void> {
  const undos = dropTypes.map((type) => subscribe(`drop:${type}`, (payload) => handler(readDrop(type, payload))));
  return Promise.resolve(() => undos.forEach((undo) => undo()));
}
