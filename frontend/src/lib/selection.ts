// Pure helpers the folder views share for selection, keyboard focus, virtual
// rows and marquee hit-testing.

export const dragThreshold = 6;
export const interactiveSelector = "button, input, a, [role='checkbox']";

export type Selection = Set<number>;
export type SelectionMode = "replace" | "add" | "toggle";

export interface ClickSelection {
  handles: number[];
  mode: "replace" | "toggle";
  anchor: number;
}

export interface VisibleRange {
  start: number;
  end: number;
}

export interface MarqueeBox {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface ClickModifiers {
  metaKey?: boolean;
  ctrlKey?: boolean;
  shiftKey?: boolean;
}

export function isInteractiveTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(interactiveSelector) !== null;
}

export function selectionForClick(
  modifiers: ClickModifiers,
  handle: number,
  handles: readonly number[],
  anchor: number | null | undefined,
): ClickSelection {
  if (modifiers.metaKey || modifiers.ctrlKey) return { handles: [handle], mode: "toggle", anchor: handle };
  if (modifiers.shiftKey && anchor !== null && anchor !== undefined) {
    const from = handles.indexOf(anchor);
    const to = handles.indexOf(handle);
    if (from >= 0 && to >= 0) {
      return {
        handles: handles.slice(Math.min(from, to), Math.max(from, to) + 1),
        mode: "replace",
        anchor,
      };
    }
  }
  return { handles: [handle], mode: "replace", anchor: handle };
}

/**
 * Selections made of every entry of a list, with that list: telling that a big folder is
 * wholly selected, and which entries that is, then costs nothing. Selections are replaced,
 * never changed in place, so the mark holds for the life of the set.
 */
const wholeLists = new WeakMap<ReadonlySet<number>, readonly object[]>();
/** Lists known to hold the same entries as another (the same folder in another order), by the first of them. */
const memberLists = new WeakMap<readonly object[], readonly object[]>();
const membersOf = (list: readonly object[]) => memberLists.get(list) ?? list;

/** `list` holds exactly the entries of `members`, in another order. */
export function holdsSameEntries(list: readonly object[], members: readonly object[]): void {
  if (list !== members) memberLists.set(list, membersOf(members));
}

/** A selection of every one of `entries`. */
export function selectionOfAll(entries: readonly { handle: number }[]): Selection {
  const selection = new Set(entries.map((entry) => entry.handle));
  wholeLists.set(selection, entries);
  return selection;
}

/** Whether `selection` was made of every one of `entries`, or of a list known to hold the same. */
export function isSelectionOfAll(selection: ReadonlySet<number>, entries: readonly { handle: number }[]): boolean {
  const whole = wholeLists.get(selection);
  return whole !== undefined && membersOf(whole) === membersOf(entries);
}

/** Whether every one of `entries` (at least one) is in `selection`. */
export function selectsAll(selection: ReadonlySet<number>, entries: readonly { handle: number }[]): boolean {
  if (entries.length === 0 || selection.size < entries.length) return false;
  return isSelectionOfAll(selection, entries) || entries.every((entry) => selection.has(entry.handle));
}

export function applySelection(current: ReadonlySet<number>, handles: readonly number[], mode: SelectionMode): Selection {
  if (mode === "replace") return new Set(handles);
  const next = new Set(current);
  for (const handle of handles) {
    if (mode === "add") next.add(handle);
    else if (next.has(handle)) next.delete(handle);
    else next.add(handle);
  }
  return next;
}

/** The selection without `handles`; the same set when it held none of them. */
export function withoutHandles(current: Selection, handles: readonly number[]): Selection {
  if (!handles.some((handle) => current.has(handle))) return current;
  const next = new Set(current);
  for (const handle of handles) next.delete(handle);
  return next;
}

const navigationKeys = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

export function isNavigationKey(key: string): boolean {
  return navigationKeys.has(key);
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function nextFocusIndex(
  current: number | null | undefined,
  key: string,
  count: number,
  columns: number,
  page = 10,
): number | null {
  if (count <= 0) return null;
  const perRow = columns < 1 ? 1 : columns;
  const last = count - 1;
  if (current === null || current === undefined) {
    return key === "ArrowUp" || key === "ArrowLeft" || key === "End" || key === "PageUp" ? last : 0;
  }
  switch (key) {
    case "Home":
      return 0;
    case "End":
      return last;
    case "PageUp":
      return clamp(current - page, 0, last);
    case "PageDown":
      return clamp(current + page, 0, last);
    case "ArrowLeft":
      return clamp(current - 1, 0, last);
    case "ArrowRight":
      return clamp(current + 1, 0, last);
    case "ArrowUp":
      return current - perRow < 0 ? current : current - perRow;
    case "ArrowDown":
      if (current >= last) return current;
      return Math.min(current + perRow, last);
    default:
      return null;
  }
}

export function visibleWindow(
  scrollOffset: number,
  viewportHeight: number,
  rowHeight: number,
  rowCount: number,
  overscan = 6,
): VisibleRange {
  if (rowHeight <= 0 || rowCount <= 0) return { start: 0, end: 0 };
  if (viewportHeight <= 0) return { start: 0, end: Math.min(rowCount, overscan) };
  const first = Math.floor(scrollOffset / rowHeight);
  const shown = Math.ceil(viewportHeight / rowHeight);
  return {
    start: Math.max(0, first - overscan),
    end: Math.min(rowCount, first + shown + 1 + overscan),
  };
}

export function gridColumnCount(width: number, tile: number, gap: number): number {
  if (width <= 0 || tile <= 0) return 1;
  return Math.max(1, Math.floor((width + gap) / (tile + gap)));
}

export function rowRangeInBox(box: MarqueeBox, rowHeight: number, rowCount: number): [number, number] {
  const first = Math.max(0, Math.floor(box.top / rowHeight));
  const last = Math.min(rowCount, Math.ceil((box.top + box.height) / rowHeight));
  return [first, Math.max(first, last)];
}
