import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ListView, type ListViewProps } from "../../src/views/ListView";
import { defaultListColumns } from "../../src/views/types";
import { entryCallbacks, expectActionIconsWhileShown, expectViewIsOneTabStop, file, folder, many } from "./fixtures";

function setup(overrides: Partial<ListViewProps> = {}) {
  const props: ListViewProps = {
    files: [],
    sortKey: "name",
    sortDir: "asc",
    busy: false,
    selected: new Set(),
    folderSizes: {},
    columns: defaultListColumns,
    moveTarget: null,
    label: "Internal storage",
    onColumnsChange: vi.fn(),
    onSort: vi.fn(),
    onToggleAll: vi.fn(),
    onMeasureFolder: vi.fn(),
    ...entryCallbacks(),
    ...overrides,
  };
  const view = render(<ListView {...props} />);
  const container = view.container.querySelector<HTMLElement>("[data-view=list]")!;
  const row = (handle: number) => view.container.querySelector<HTMLElement>(`[role=row][data-handle="${handle}"]`)!;
  return { props, view, container, row, rerender: (next: Partial<ListViewProps>) => view.rerender(<ListView {...props} {...next} />) };
}

const three = [folder(1, "DCIM"), file(2, "a.jpg"), file(3, "b.jpg")];

describe("ListView select-all", () => {
  it.each([
    ["no entries", [], [], false, "Select all", true],
    ["two of three", three, [1, 2], "mixed", "Select all", false],
    ["all three", three, [1, 2, 3], "true", "Deselect all", false],
    ["none of three", three, [], "false", "Select all", false],
  ] as const)("%s", (_name, files, selected, checked, label, disabled) => {
    setup({ files: [...files], selected: new Set(selected) });
    const box = screen.getByRole("checkbox", { name: label });
    expect(box).toHaveAttribute("aria-checked", String(checked));
    expect(box.hasAttribute("disabled")).toBe(disabled);
  });
});

describe("ListView cells", () => {
  it.each([
    ["Archive.TAR.GZ", "gz"],
    ["README", "file"],
    [".profile", "file"],
    ["name.", "file"],
  ])("Kind of %s is %s", (name, kind) => {
    const { row } = setup({ files: [file(5, name)] });
    expect(within(row(5)).getByText(kind)).toBeInTheDocument();
  });

  it("a folder's size reads measure, then measuring…, then its size, and measure again when the key goes", async () => {
    const { props, row, rerender } = setup({ files: [folder(1, "DCIM")] });
    await userEvent.click(within(row(1)).getByRole("button", { name: "measure" }));
    expect(props.onMeasureFolder).toHaveBeenCalledWith(folder(1, "DCIM"));
    rerender({ folderSizes: { 1: "pending" } });
    expect(within(row(1)).getByText("measuring…")).toBeInTheDocument();
    rerender({ folderSizes: { 1: 1536 } });
    expect(within(row(1)).getByText("1.5 KB")).toBeInTheDocument();
    rerender({ folderSizes: {} });
    expect(within(row(1)).getByRole("button", { name: "measure" })).toHaveAttribute("title", "Add up everything inside this folder");
  });

  it("files have Download and Move to the computer, folders only Rename and Delete; busy disables them", () => {
    const { row, rerender } = setup({ files: three });
    expect(within(row(1)).queryByRole("button", { name: "Download DCIM" })).toBeNull();
    expect(within(row(2)).getByRole("button", { name: "Move a.jpg to the computer" })).toHaveAttribute(
      "title",
      "Move to the computer (copies, verifies, then deletes from the Device)",
    );
    rerender({ busy: true });
    for (const name of ["Download a.jpg", "Move a.jpg to the computer", "Rename a.jpg", "Delete a.jpg"]) {
      expect(within(row(2)).getByRole("button", { name })).toBeDisabled();
    }
    expect(within(row(1)).getByRole("button", { name: "measure" })).toBeDisabled();
  });

  it("a row's actions draw their icons only while the pointer or the focus is in the row", () => {
    const { row } = setup({ files: three });
    expectActionIconsWhileShown(row(2), "a.jpg");
  });

  it("hiding Kind and Size drops their cells and header", () => {
    const { row } = setup({ files: three, columns: { ...defaultListColumns, kind: false, size: false } });
    expect(row(2).querySelectorAll("[role=gridcell]")).toHaveLength(3);
    expect(screen.queryByRole("columnheader", { name: /Kind/i })).toBeNull();
  });
});

describe("ListView pointer", () => {
  it("a click selects and sets the anchor; a Shift-click extends from it", () => {
    const { props, row } = setup({ files: three });
    fireEvent.click(row(1), { detail: 1 });
    fireEvent.click(row(3), { detail: 1, shiftKey: true });
    expect((props.onSelect as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [[1], "replace"],
      [[1, 2, 3], "replace"],
    ]);
  });

  it("a click on the checkbox toggles without selecting through the row", async () => {
    const { props } = setup({ files: three });
    await userEvent.click(screen.getByRole("checkbox", { name: "Select a.jpg" }));
    expect(props.onToggle).toHaveBeenCalledWith(2);
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("a click on a folder name opens it; a double-click on a folder row opens it", async () => {
    const { props, row } = setup({ files: three });
    await userEvent.click(screen.getByRole("button", { name: "DCIM" }));
    fireEvent.doubleClick(row(1));
    expect(props.onOpenFolder).toHaveBeenCalledTimes(2);
  });

  it("on a move target one click moves, a double-click moves once and then opens", () => {
    const onMoveInto = vi.fn();
    const { props, row } = setup({ files: three, moveTarget: { count: 2, excludes: new Set() }, onMoveInto });
    expect(row(1)).toHaveAttribute("title", "Move 2 Objects into DCIM");
    expect(row(2)).not.toHaveAttribute("title");
    fireEvent.click(row(1), { detail: 1 });
    fireEvent.click(row(1), { detail: 2 });
    fireEvent.doubleClick(row(1));
    expect(onMoveInto).toHaveBeenCalledOnce();
    expect(props.onOpenFolder).toHaveBeenCalledOnce();
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("an excluded folder is no move target", () => {
    const onMoveInto = vi.fn();
    const { props, row } = setup({ files: three, moveTarget: { count: 1, excludes: new Set([1]) }, onMoveInto });
    fireEvent.click(row(1), { detail: 1 });
    expect(onMoveInto).not.toHaveBeenCalled();
    expect(props.onSelect).toHaveBeenCalledWith([1], "replace");
  });

  it("a right-click on a row asks for the context menu at the pointer", () => {
    const onContextMenu = vi.fn();
    const { row } = setup({ files: three, onContextMenu });
    const shown = fireEvent.contextMenu(row(2), { clientX: 40, clientY: 50 });
    expect(shown).toBe(false);
    expect(onContextMenu).toHaveBeenCalledWith(three[1], { x: 40, y: 50 });
  });

  it("header buttons sort", async () => {
    const { props } = setup({ files: three, sortKey: "size", sortDir: "desc" });
    expect(screen.getByRole("columnheader", { name: /Size/ })).toHaveAttribute("aria-sort", "descending");
    expect(screen.getByRole("columnheader", { name: /Name/ })).toHaveAttribute("aria-sort", "none");
    await userEvent.click(screen.getByRole("button", { name: "Kind" }));
    expect(props.onSort).toHaveBeenCalledWith("kind");
  });
});

describe("ListView column resizing", () => {
  it.each([
    [500, 700],
    [-1000, 60],
    [40, 400],
  ])("dragging the Name handle by %i px from 360 gives %i", (dx, width) => {
    const { props } = setup({ files: three });
    const handle = screen.getAllByRole("separator", { name: "Resize column" })[0];
    fireEvent.pointerDown(handle, { clientX: 100 });
    fireEvent.pointerMove(window, { clientX: 100 + dx });
    fireEvent.pointerUp(window);
    fireEvent.pointerMove(window, { clientX: 900 });
    expect(props.onColumnsChange).toHaveBeenCalledTimes(1);
    expect(props.onColumnsChange).toHaveBeenCalledWith({ ...defaultListColumns, widths: { ...defaultListColumns.widths, name: width } });
    expect(props.onSort).not.toHaveBeenCalled();
  });

  it("each step starts from the newest columns received", () => {
    const { props, rerender } = setup({ files: three });
    fireEvent.pointerDown(screen.getAllByRole("separator")[1], { clientX: 0 });
    rerender({ columns: { ...defaultListColumns, size: false } });
    fireEvent.pointerMove(window, { clientX: 10 });
    expect(props.onColumnsChange).toHaveBeenLastCalledWith({ kind: true, size: false, widths: { name: 360, kind: 100, size: 110 } });
  });
});

describe("ListView header menu", () => {
  it("opens at the pointer, toggles columns, stays open, and closes on Escape or an outside press", async () => {
    vi.useFakeTimers();
    try {
      const { props, container } = setup({ files: three });
      const headerRow = container.querySelector("[role=row][aria-rowindex='1']")!;
      fireEvent.contextMenu(headerRow, { clientX: 30, clientY: 20 });
      const menu = screen.getByRole("menu");
      expect(menu.style.left).toBe("30px");
      act(() => vi.runAllTimers());
      expect(screen.getByRole("menuitemcheckbox", { name: "Name" })).toBeDisabled();
      fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Kind" }));
      expect(props.onColumnsChange).toHaveBeenCalledWith({ ...defaultListColumns, kind: false });
      fireEvent.pointerDown(screen.getByRole("menuitemcheckbox", { name: "Size" }));
      expect(screen.getByRole("menu")).toBeInTheDocument();
      fireEvent.keyDown(window, { key: "Escape" });
      expect(screen.queryByRole("menu")).toBeNull();
      expect(props.onSelect).not.toHaveBeenCalled();
      fireEvent.contextMenu(headerRow, { clientX: 5, clientY: 5 });
      act(() => vi.runAllTimers());
      fireEvent.pointerDown(document.body);
      expect(screen.queryByRole("menu")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("ListView keyboard", () => {
  it.each([
    ["ArrowDown", 1],
    ["ArrowRight", 1],
    ["Home", 1],
    ["PageDown", 1],
    ["ArrowUp", 5],
    ["ArrowLeft", 5],
    ["End", 5],
    ["PageUp", 5],
  ])("without focus %s selects entry %i", (key, handle) => {
    const { props, container } = setup({ files: many(5) });
    fireEvent.keyDown(container, { key });
    expect(props.onSelect).toHaveBeenCalledWith([handle], "replace");
  });

  it("ignores every key without entries, keys from inputs and keys with Super, Ctrl or Alt", () => {
    const empty = setup();
    fireEvent.keyDown(empty.container, { key: "ArrowDown" });
    fireEvent.keyDown(empty.container, { key: "Escape" });
    expect(empty.props.onSelect).not.toHaveBeenCalled();
    empty.view.unmount();
    const { props, container } = setup({ files: many(5) });
    for (const modifier of ["metaKey", "ctrlKey", "altKey"]) fireEvent.keyDown(container, { key: "ArrowDown", [modifier]: true });
    const input = document.createElement("input");
    container.appendChild(input);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("a click moves the anchor but not the focus: focus on 4, click 3, Shift+ArrowDown selects 3 to 5", () => {
    const { props, container, row } = setup({ files: many(6) });
    for (let i = 0; i < 4; i += 1) fireEvent.keyDown(container, { key: "ArrowDown" });
    fireEvent.click(row(3), { detail: 1 });
    fireEvent.keyDown(container, { key: "ArrowDown", shiftKey: true });
    expect(props.onSelect).toHaveBeenLastCalledWith([3, 4, 5], "replace");
  });

  it("is one Tab stop, the focused row's controls follow it, and an arrow from one of them gives the page focus back to the view", async () => {
    const { container, row } = setup({ files: many(5) });
    await expectViewIsOneTabStop(container, row);
  });

  it("Enter opens a focused folder, does nothing on a file; Escape clears", () => {
    const { props, container } = setup({ files: [folder(1, "DCIM"), file(2, "a")] });
    fireEvent.keyDown(container, { key: "Enter" });
    expect(props.onOpenFolder).not.toHaveBeenCalled();
    fireEvent.keyDown(container, { key: "Home" });
    fireEvent.keyDown(container, { key: "Enter" });
    expect(props.onOpenFolder).toHaveBeenCalledWith(folder(1, "DCIM"));
    fireEvent.keyDown(container, { key: "End" });
    fireEvent.keyDown(container, { key: "Enter" });
    expect(props.onOpenFolder).toHaveBeenCalledOnce();
    fireEvent.keyDown(container, { key: "Escape" });
    expect(props.onSelect).toHaveBeenLastCalledWith([], "replace");
    fireEvent.keyDown(container, { key: "Enter" });
    expect(props.onOpenFolder).toHaveBeenCalledOnce();
  });

  it("renders only a window of a long listing, each row placed in a box as tall as all rows", () => {
    const { container } = setup({ files: many(100_000) });
    const rows = [...container.querySelectorAll<HTMLElement>("[role=row][data-handle]")];
    expect(rows.length).toBeLessThanOrEqual(6);
    expect(rows.map((element) => element.style.top)).toEqual(rows.map((_, index) => `${index * 32}px`));
    const box = container.querySelector<HTMLElement>("[role=rowgroup]:has([data-handle])")!;
    expect(box.style.height).toBe(`${100_000 * 32}px`);
  });
});

describe("ListView scrolling", () => {
  // A 320-px view shows ten 32-px rows; scrolling draws the entries coming into sight in the row elements already there.
  let restore: () => void;
  beforeEach(() => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(320);
    restore = () => height.mockRestore();
  });
  afterEach(() => restore());

  const scrollTo = (container: HTMLElement, top: number) => {
    container.scrollTop = top;
    fireEvent.scroll(container);
  };

  it("a row element that shows another entry carries that entry's selection, and the view's focus stays with its entry", () => {
    const { props, container, row, rerender } = setup({ files: many(1_000) });
    fireEvent.keyDown(container, { key: "Home" });
    fireEvent.keyDown(container, { key: "ArrowDown" });
    rerender({ selected: new Set([2]) });
    const element = row(2);
    scrollTo(container, 500 * 32);
    expect(row(2)).toBeNull();
    expect(element.isConnected).toBe(true);
    expect(element).not.toHaveAttribute("data-selected");
    expect(within(element).getByRole("checkbox")).toHaveAttribute("aria-checked", "false");
    scrollTo(container, 0);
    expect(row(2)).toHaveAttribute("data-selected");
    expect(within(row(2)).getByRole("checkbox")).toHaveAttribute("aria-checked", "true");
    fireEvent.keyDown(container, { key: "ArrowDown" });
    expect(props.onSelect).toHaveBeenLastCalledWith([3], "replace");
  });

  // Each step of a scroll, down or up, changes only the row element that now shows the entry coming into sight:
  // no row element is added, removed or moved in the page, and the rows that stay are left as they are.
  it.each([
    ["down", 500, 501, 518],
    ["up", 501, 500, 495],
  ])("a scroll of one row %s rewrites one row element and moves none", (_way, from, to, comingHandle) => {
    const { container } = setup({ files: many(1_000) });
    scrollTo(container, from * 32);
    const box = container.querySelector<HTMLElement>("[role=rowgroup]:has([data-handle])")!;
    const before = [...box.children];
    const records: MutationRecord[] = [];
    const observer = new MutationObserver((found) => records.push(...found));
    observer.observe(box, { subtree: true, childList: true, attributes: true, characterData: true });
    scrollTo(container, to * 32);
    records.push(...observer.takeRecords());
    observer.disconnect();
    expect([...box.children]).toEqual(before);
    expect(records.filter((record) => record.target === box)).toEqual([]);
    const touched = new Set(records.map((record) => (record.target instanceof Element ? record.target : record.target.parentElement)!.closest("[role=row]")));
    expect([...touched].map((row) => row?.getAttribute("data-handle"))).toEqual([String(comingHandle)]);
  });

  it.each([
    // The App names a fallback (the first entry) for a view without a focus of its own.
    ["kept", { handle: 1, keep: true }],
    ["given", { handle: 950, keep: false }],
  ])("the entry a request leaves current (%s) is brought into sight once the whole listing is back", (_name, asked) => {
    // A search showed two entries; the keys went to the second; the search is cleared.
    const all = many(1_000);
    const { container, row, rerender } = setup({ files: [all[899], all[949]] });
    fireEvent.keyDown(container, { key: "End" });
    rerender({ files: all, focusRequest: { id: 1, final: true, ...asked } });
    // Its bottom edge at the view's (the header is not laid out here).
    expect(container.scrollTop).toBe(950 * 32 - 320);
    expect(container.getAttribute("aria-activedescendant")).toBe(row(950).id);
  });

  it.each([
    ["an action button", (element: HTMLElement) => within(element).getByRole("button", { name: "Rename file-1.txt" })],
    ["the row's checkbox", (element: HTMLElement) => within(element).getByRole("checkbox", { name: "Select file-1.txt" })],
  ])("%s holding the focus does not keep it once its row shows another entry", async (_name, control) => {
    const { props, container, row } = setup({ files: many(1_000) });
    const focused = control(row(1));
    act(() => focused.focus());
    expect(document.activeElement).toBe(focused);
    scrollTo(container, 500 * 32);
    expect(focused.closest("[role=row]")?.getAttribute("data-handle")).not.toBe("1");
    expect(document.activeElement).toBe(container);
    // Keys now reach the view, not a control acting on the entry its element shows now.
    await userEvent.keyboard("{Enter}{ }");
    expect(props.onRename).not.toHaveBeenCalled();
    expect(props.onToggle).not.toHaveBeenCalled();
  });
});
