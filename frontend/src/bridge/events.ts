// Every native event the page may hear: its name and what its payload holds. The
// names are those the native side emits; a misspelt name, or a handler that reads
// the payload as the wrong record, is a compile error where it is subscribed.
import type { DeviceListing, DragRun, FolderFailure, TransferProgress, TransferredFile, WalkChunk } from "./records";

/** The end of a session that a command's transport failure caused, with that failure's text and the session's epoch. */
export interface SessionDrop {
  reason: string;
  epoch?: number;
}

/** A file-drag event of the window (paths and the pointer's position). */
export interface DropPayload {
  paths: string[];
  position: { x: number; y: number };
}

export interface Events {
  /** The probe's announcement (null) or a hotplug arrival (the device's listing). */
  "device:connected": DeviceListing | null;
  /** A command's transport failure ended the session, or a hotplug departure (the device's listing). */
  "device:disconnected": SessionDrop | DeviceListing | null;
  /** The USB interface is held: by another program (null), or with the native words of what else holds it. */
  "device:taken": { reason: string } | null;
  "device:unreachable": null;
  "transfer:progress": TransferProgress;
  "transfer:file": TransferredFile;
  "transfer:folder-failed": FolderFailure;
  "transfer:dragged-file": TransferredFile;
  "dragout:run": DragRun;
  "options:verify-checksum": boolean;
  "options:show-hidden": boolean;
  "log:show": null;
  "log:line": string;
  "sidebar:toggle": null;
  "walk:chunk": WalkChunk;
  "drop:enter": DropPayload;
  "drop:over": DropPayload;
  "drop:leave": DropPayload;
  "drop:drop": DropPayload;
}

export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E];
export type EventHandler<E extends EventName> = (payload: EventPayload<E>) => void;

/** The reason a "device:disconnected" carries when a command's transport failure ended the session. */
export function sessionDropReason(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const reason = (payload as { reason?: unknown }).reason;
  return typeof reason === "string" ? reason : null;
}

/**
 * Whether a "device:disconnected" ends a session other than `current` (the epoch of the
 * session the page works in, null when it works in none): a failure of a session that
 * the page already left by a connect or an eject. A drop without an epoch (a departure)
 * is never stale.
 */
export function isStaleDrop(payload: unknown, current: number | null): boolean {
  if (!payload || typeof payload !== "object") return false;
  const epoch = (payload as { epoch?: unknown }).epoch;
  return typeof epoch === "number" && epoch !== current;
}

/** Whether a "device:connected" or "device:disconnected" is the hotplug watch's: it carries the device's listing. */
export function isHotplugListing(payload: unknown): payload is DeviceListing {
  return !!payload && typeof payload === "object" && "vendor_id" in payload && "product_id" in payload;
}

/** An event name with a handler of that event's payload. */
export type NamedHandler = { [E in EventName]: readonly [name: E, handler: EventHandler<E>] }[EventName];

/** Pairs a name with its handler, the payload typed by the name. */
export const namedHandler = <E extends EventName>(name: E, handler: EventHandler<E>): NamedHandler =>
  [name, handler] as unknown as NamedHandler;
