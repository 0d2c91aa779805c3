import { act, fireEvent, render, within } from "@testing-library/react";
import { GridView, type GridViewProps } from "../../src/views/GridView";
import { gridColumns, gridLeft, tilesInBox } from "../../src/views/gridGeometry";
import { entryCallbacks, expectActionIconsWhileShown, expectViewIsOneTabStop, file, folder, many } from "./fixtures";

describe("grid geometry", () => {
  it.each([
    [628, 4],
    [627, 3],
    [308, 2],
    [307, 1],
    [0, 1],
  ])("a client width of %i gives %i columns", (width, columns) => {
    expect(gridColumns(width)).toBe(columns);
  });

  it("centres the grid in the padded box, never left of the padding", () => {
    expect(gridLeft(800, 4)).toBe((800 - 32 - 628) / 2 + 16);
    expect(gridLeft(628, 4)).toBe(16);
  });

  it.each([
    ["the first tile", { top: 20, left: 20, width: 10, height: 10 }, [0]],
    ["a box wholly in the gap between two tiles", { top: 20, left: 16 + 148 + 1, width: 10, height: 50 }, []],
    ["a box in the gap between two rows", { top: 16 + 166 + 2, left: 20, width: 300, height: 8 }, []],
    ["two rows, two columns", { top: 100, left: 100, width: 100, height: 120 }, [0, 1, 4, 5]],
    ["past the end of a short last row", { top: 16 + 2 * 178 + 10, left: 16, width: 628, height: 10 }, [8]],
  ])("%s", (_name, box, taken) => {
    expect(tilesInBox(box, 628, 4, 9)).toEqual(taken);
  });
});

function sized(width: number, height: number) {
  const w = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
  const h = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(height);
  return () => {
    w.mockRestore();
    h.mockRestore();
  };
}

function setup(overrides: Partial<GridViewProps> = {}) {
  const props: GridViewProps = {
    files: [],
    busy: false,
    selected: new Set(),
    thumbnails: {},
    moveTarget: null,
    label: "Internal storage",
    onRequestThumbnails: vi.fn(),
    ...entryCallbacks(),
    ...overrides,
  };
  const view = render(<GridView {...props} />);
  const container = view.container.querySelector<HTMLElement>("[data-view=grid]")!;
  const tile = (handle: number) => view.container.querySelector<HTMLElement>(`[data-handle="${handle}"]`)!;
  return { props, view, container, tile, rerender: (next: Partial<GridViewProps>) => view.rerender(<GridView {...props} {...next} />) };
}

describe("GridView focus requests", () => {
  it("a view drawn anew scrolls to the entry it is asked for by the columns its width holds, before it has measured them", () => {
    // 628 px hold 4 columns; a view that had not measured its width would place the entry as if in 1.
    const restore = sized(628, 534);
    try {
      const { container, tile } = setup({ files: many(1_000), focusRequest: { id: 1, handle: 950, final: true } });
      expect(container.scrollTop).toBe(16 + Math.floor(949 / 4) * 178 + 178 - 534);
      expect(tile(950)).not.toBeNull();
    } finally {
      restore();
    }
  });
});

describe("GridView", () => {
  let restore: () => void;
  beforeEach(() => {
    restore = sized(628, 700);
  });
  afterEach(() => restore());

  it("is one Tab stop, the focused tile's controls follow it, and an arrow from one of them gives the page focus back to the view", async () => {
    const { container, tile } = setup({ files: many(9) });
    await expectViewIsOneTabStop(container, tile);
  });

  it("moves down by a row, to the end of a short last row, and stays at the last entry", () => {
    const { props, container } = setup({ files: many(9) });
    expect(container).toHaveAttribute("data-columns", "4");
    fireEvent.keyDown(container, { key: "Home" });
    for (let i = 0; i < 5; i += 1) fireEvent.keyDown(container, { key: "ArrowRight" });
    fireEvent.keyDown(container, { key: "ArrowDown" });
    expect(props.onSelect).toHaveBeenLastCalledWith([9], "replace");
    fireEvent.keyDown(container, { key: "ArrowDown" });
    expect(props.onSelect).toHaveBeenLastCalledWith([9], "replace");
    fireEvent.keyDown(container, { key: "ArrowUp" });
    expect(props.onSelect).toHaveBeenLastCalledWith([5], "replace");
  });

  it("asks thumbnails for the files in sight only, again when they change", () => {
    const files = [folder(1, "DCIM"), file(2, "a.jpg"), file(3, "b.jpg")];
    const { props, rerender } = setup({ files });
    expect(props.onRequestThumbnails).toHaveBeenLastCalledWith([2, 3]);
    const asked = (props.onRequestThumbnails as ReturnType<typeof vi.fn>).mock.calls.length;
    rerender({ files, selected: new Set([2]) });
    expect(props.onRequestThumbnails).toHaveBeenCalledTimes(asked);
    rerender({ files: [files[2], files[1]] });
    expect(props.onRequestThumbnails).toHaveBeenLastCalledWith([3, 2]);
  });

  it("shows a thumbnail when one arrived and the file icon otherwise", () => {
    const { tile } = setup({ files: [file(2, "a.jpg"), file(3, "b.jpg")], thumbnails: { 2: "data:image/png;base64,AAAA" } });
    expect(tile(2).querySelector("img")).toHaveAttribute("src", "data:image/png;base64,AAAA");
    expect(tile(3).querySelector("img")).toBeNull();
    expect(tile(3).querySelector("[data-icon=file]")).not.toBeNull();
  });

  it("on a move target a click with Ctrl held still moves the marked Objects", () => {
    const onMoveInto = vi.fn();
    const { props, tile } = setup({ files: [folder(1, "DCIM")], moveTarget: { count: 1, excludes: new Set() }, onMoveInto });
    expect(tile(1)).toHaveAttribute("title", "Move 1 Object into DCIM");
    fireEvent.click(tile(1), { detail: 1, ctrlKey: true });
    expect(onMoveInto).toHaveBeenCalledWith(folder(1, "DCIM"));
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("a click selects with the modifiers; a double-click opens a folder", () => {
    const files = [folder(1, "DCIM"), file(2, "a.jpg")];
    const { props, tile } = setup({ files });
    fireEvent.click(tile(2), { detail: 1 });
    fireEvent.click(tile(1), { detail: 1, ctrlKey: true });
    fireEvent.doubleClick(tile(1));
    expect((props.onSelect as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [[2], "replace"],
      [[1], "toggle"],
    ]);
    expect(props.onOpenFolder).toHaveBeenCalledWith(files[0]);
  });

  it("a tile element that comes to show another entry takes that entry's picture, selection and focus", () => {
    const { props, container, tile } = setup({ files: many(10_000), thumbnails: { 1: "data:image/png;base64,AAAA" }, selected: new Set([1]) });
    const element = tile(1);
    const rename = within(element).getByRole("button", { name: "Rename file-1.txt" });
    act(() => rename.focus());
    container.scrollTop = 100 * 178;
    fireEvent.scroll(container);
    expect(tile(1)).toBeNull();
    expect(element.isConnected).toBe(true);
    expect(element).not.toHaveAttribute("data-selected");
    expect(element.querySelector("img")).toBeNull();
    expect(element.querySelector("[data-icon=file]")).not.toBeNull();
    // The focused button now names another entry: the focus went back to the view.
    expect(document.activeElement).toBe(container);
    expect(props.onRename).not.toHaveBeenCalled();
  });

  it("a tile's actions draw their icons only while the pointer or the focus is in the tile", () => {
    const { tile } = setup({ files: many(3) });
    expectActionIconsWhileShown(tile(2), "file-2.txt");
  });

  // Each step of a scroll, down or up, draws only the tiles of the row coming into sight, in the row element
  // of the one that left: no row element is added, removed or moved in the page, and the tiles that stay are
  // left as they are (a moved row is laid out and painted anew, which WebKit pays for at every step).
  it.each([
    ["down", 300, 301],
    ["up", 301, 300],
  ])("a scroll of one row %s rewrites the tiles of one row and moves no row", (_way, from, to) => {
    const { container } = setup({ files: many(10_000) });
    const scrollTo = (row: number) => {
      container.scrollTop = row * 178;
      fireEvent.scroll(container);
    };
    scrollTo(from);
    const rowsOf = () => [...container.querySelectorAll("[role=row]")];
    const shown = () => new Set([...container.querySelectorAll("[data-handle]")].map((tile) => tile.getAttribute("data-handle")));
    const box = rowsOf()[0].parentElement!;
    const rowsBefore = rowsOf();
    const before = shown();
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((found) => records.push(...found));
    observer.observe(box, { subtree: true, childList: true, attributes: true, characterData: true });
    scrollTo(to);
    records.push(...observer.takeRecords());
    observer.disconnect();
    expect(rowsOf()).toEqual(rowsBefore);
    expect(records.filter((record) => record.target === box)).toEqual([]);
    const coming = [...shown()].filter((handle) => !before.has(handle));
    expect(coming).toHaveLength(4);
    const touched = new Set(
      records
        .map((record) => (record.target instanceof Element ? record.target : record.target.parentElement)!)
        // The row's own place changes with the entries it shows; its tiles are what is drawn.
        .filter((element) => element.getAttribute("role") !== "row")
        .map((element) => element.closest("[data-handle]")?.getAttribute("data-handle")),
    );
    expect([...touched].sort()).toEqual(coming.sort());
  });

  it("renders only the rows in sight plus two", () => {
    const { container } = setup({ files: many(10_000) });
    // 700 px shows 4 rows of 178; with 2 below that is at most 7 rows of 4 tiles.
    expect(container.querySelectorAll("[data-handle]").length).toBe(7 * 4);
  });
});
