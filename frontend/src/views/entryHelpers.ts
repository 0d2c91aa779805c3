import type { FileEntry, MoveTarget } from "./types";

/** A folder that would receive the marked Objects on a click. */
export function isMoveTarget(entry: FileEntry, moveTarget: MoveTarget | null | undefined, canMoveInto: boolean): boolean {
  return !!moveTarget && canMoveInto && entry.is_folder && !moveTarget.excludes.has(entry.handle);
}

export function moveIntoTooltip(count: number, name: string): string {
  return `Move ${count} ${count === 1 ? "Object" : "Objects"} into ${name}`;
}

/** Keys typed into a text field or an editable element belong to that element. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}

export function indexOfHandle(files: readonly FileEntry[], handle: number | null): number | null {
  if (handle === null) return null;
  const index = files.findIndex((entry) => entry.handle === handle);
  return index < 0 ? null : index;
}

/**
 * The scroll offset that brings an item spanning [top, top + height) into a
 * viewport of `clientHeight` whose upper `inset` pixels are covered (a sticky
 * header); null when it is already in view.
 */
export function scrollToReveal(
  top: number,
  height: number,
  scrollTop: number,
  clientHeight: number,
  inset = 0,
): number | null {
  if (top < scrollTop) return top;
  if (inset + top + height > scrollTop + clientHeight) return inset + top + height - clientHeight;
  return null;
}

/** The number the nearest element carrying `attribute` names (an entry's handle, a record's id). */
export function idAt(target: EventTarget | null, attribute: string): number | null {
  if (!(target instanceof Element)) return null;
  const element = target.closest(`[${attribute}]`);
  if (!element) return null;
  const value = Number(element.getAttribute(attribute));
  return Number.isFinite(value) ? value : null;
}

/** The nearest element carrying a data-handle, as a number. */
export function handleAt(target: EventTarget | null): number | null {
  return idAt(target, "data-handle");
}

/** The element id of an entry's row or tile, unique within the page for the view whose `useId` is `view`. */
export function entryElementId(view: string, handle: number): string {
  return `${view}-entry-${handle}`;
}
