import {
  applySelection,
  gridColumnCount,
  isInteractiveTarget,
  isNavigationKey,
  nextFocusIndex,
  rowRangeInBox,
  selectionForClick,
  visibleWindow,
} from "../src/lib/selection";

describe("selectionForClick", () => {
  const all = [10, 20, 30, 40, 50];
  it.each([
    ["plain click", {}, 30, 10, { handles: [30], mode: "replace", anchor: 30 }],
    ["meta toggles", { metaKey: true }, 30, 10, { handles: [30], mode: "toggle", anchor: 30 }],
    ["ctrl toggles", { ctrlKey: true }, 30, null, { handles: [30], mode: "toggle", anchor: 30 }],
    ["meta wins over shift", { metaKey: true, shiftKey: true }, 40, 20, { handles: [40], mode: "toggle", anchor: 40 }],
    ["shift range down", { shiftKey: true }, 40, 20, { handles: [20, 30, 40], mode: "replace", anchor: 20 }],
    ["shift range up", { shiftKey: true }, 10, 30, { handles: [10, 20, 30], mode: "replace", anchor: 30 }],
    ["shift on the anchor", { shiftKey: true }, 20, 20, { handles: [20], mode: "replace", anchor: 20 }],
    ["shift without anchor", { shiftKey: true }, 40, null, { handles: [40], mode: "replace", anchor: 40 }],
    ["shift with a filtered-out anchor", { shiftKey: true }, 40, 99, { handles: [40], mode: "replace", anchor: 40 }],
  ])("%s", (_name, modifiers, clicked, anchor, expected) => {
    expect(selectionForClick(modifiers, clicked, all, anchor)).toEqual(expected);
  });
});

describe("applySelection", () => {
  const current = new Set([1, 2]);
  it.each([
    ["toggle", [1, 3]],
    ["add", [1, 2, 3]],
    ["replace", [2, 3]],
  ] as const)("%s", (mode, expected) => {
    const next = applySelection(current, [2, 3], mode);
    expect([...next].sort()).toEqual(expected);
    expect([...current]).toEqual([1, 2]);
  });
  it("toggle flips a handle listed twice back", () => {
    expect([...applySelection(new Set(), [5, 5], "toggle")]).toEqual([]);
  });
});

describe("nextFocusIndex", () => {
  it.each([
    // [current, key, count, columns, page, expected]
    [1, "ArrowUp", 10, 4, 10, 1],
    [5, "ArrowUp", 10, 4, 10, 1],
    [7, "ArrowDown", 10, 4, 10, 9],
    [9, "ArrowDown", 10, 4, 10, 9],
    [5, "ArrowDown", 10, 4, 10, 9],
    [2, "ArrowDown", 10, 4, 10, 6],
    [0, "ArrowLeft", 10, 4, 10, 0],
    [9, "ArrowRight", 10, 4, 10, 9],
    [4, "ArrowRight", 10, 4, 10, 5],
    [3, "Home", 10, 4, 10, 0],
    [3, "End", 10, 4, 10, 9],
    [3, "PageUp", 10, 1, 2, 1],
    [1, "PageUp", 10, 1, 2, 0],
    [8, "PageDown", 10, 1, 2, 9],
    [3, "ArrowDown", 10, 0, 10, 4],
    [3, "Enter", 10, 1, 10, null],
    [null, "PageUp", 10, 1, 10, 9],
    [null, "ArrowUp", 10, 1, 10, 9],
    [null, "ArrowLeft", 10, 1, 10, 9],
    [null, "End", 10, 1, 10, 9],
    [null, "PageDown", 10, 1, 10, 0],
    [null, "ArrowDown", 10, 1, 10, 0],
    [null, "Home", 0, 1, 10, null],
    [4, "ArrowDown", 0, 1, 10, null],
  ])("from %s with %s (%s items, %s per row, page %s) gives %s", (current, key, count, columns, page, expected) => {
    expect(nextFocusIndex(current, key, count, columns, page)).toBe(expected);
  });

  it("pages by 10 by default", () => {
    expect(nextFocusIndex(0, "PageDown", 50, 1)).toBe(10);
  });

  it("knows the navigation keys", () => {
    expect(["ArrowUp", "End", "PageDown"].every(isNavigationKey)).toBe(true);
    expect(["Enter", "Escape", "a", "Tab"].some(isNavigationKey)).toBe(false);
  });
});

describe("visibleWindow", () => {
  it.each([
    [[0, 0, 32, 100], { start: 0, end: 6 }],
    [[320, 320, 32, 100], { start: 4, end: 27 }],
    [[0, 320, 32, 5], { start: 0, end: 5 }],
    [[0, 0, 32, 3], { start: 0, end: 3 }],
    [[3200, 320, 32, 100], { start: 94, end: 100 }],
    [[0, 320, 0, 100], { start: 0, end: 0 }],
    [[0, 320, 32, 0], { start: 0, end: 0 }],
  ] as const)("%j gives %j", ([offset, viewport, row, count], expected) => {
    expect(visibleWindow(offset, viewport, row, count)).toEqual(expected);
  });
  it("honours the overscan", () => {
    expect(visibleWindow(320, 320, 32, 100, 0)).toEqual({ start: 10, end: 21 });
  });
});

describe("gridColumnCount", () => {
  it.each([
    [628, 148, 12, 4],
    [627, 148, 12, 3],
    [100, 148, 12, 1],
    [0, 148, 12, 1],
    [500, 0, 12, 1],
  ])("(%s, %s, %s) gives %s", (width, tile, gap, expected) => {
    expect(gridColumnCount(width, tile, gap)).toBe(expected);
  });
});

describe("rowRangeInBox", () => {
  it.each([
    [{ top: 40, left: 0, width: 10, height: 30 }, 24, 10, [1, 3]],
    [{ top: 0, left: 0, width: 10, height: 24 }, 24, 10, [0, 1]],
    [{ top: 200, left: 0, width: 10, height: 100 }, 24, 10, [8, 10]],
    [{ top: 400, left: 0, width: 10, height: 10 }, 24, 10, [16, 16]],
    [{ top: -50, left: 0, width: 10, height: 20 }, 24, 10, [0, 0]],
  ])("%j with %s-px rows of %s gives %j", (box, rowHeight, count, expected) => {
    expect(rowRangeInBox(box, rowHeight, count)).toEqual(expected);
  });
});

describe("isInteractiveTarget", () => {
  it("finds a control at or around the target", () => {
    document.body.innerHTML =
      '<div id="row"><span id="name">x</span><button><svg id="icon"></svg></button><span role="checkbox"><i id="mark"></i></span><a href="#"><b id="link"></b></a><input id="field"></div>';
    const byId = (id: string) => document.getElementById(id);
    expect(isInteractiveTarget(byId("name"))).toBe(false);
    expect(isInteractiveTarget(byId("row"))).toBe(false);
    expect(isInteractiveTarget(byId("icon"))).toBe(true);
    expect(isInteractiveTarget(byId("mark"))).toBe(true);
    expect(isInteractiveTarget(byId("link"))).toBe(true);
    expect(isInteractiveTarget(byId("field"))).toBe(true);
    expect(isInteractiveTarget(null)).toBe(false);
  });
});
