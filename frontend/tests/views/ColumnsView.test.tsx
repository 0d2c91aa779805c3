import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../../src/bridge/fake";
import { ColumnsView, type ColumnsViewProps } from "../../src/views/ColumnsView";
import { file, folder } from "./fixtures";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});

const listings: Record<string, ReturnType<typeof file>[]> = {
  root: [folder(10, "DCIM"), folder(20, "Music"), file(30, ".nomedia")],
  "10": [folder(11, "Camera"), file(12, "x.png")],
};

function setup(overrides: Partial<ColumnsViewProps> = {}) {
  fake.handle("walk", (args) => ({ entries: listings[String(args.parentHandle ?? "root")] ?? [], skipped: 0 }));
  const props: ColumnsViewProps = {
    storageId: 65537,
    storageName: "Internal",
    path: [],
    entries: [],
    loading: false,
    showHidden: false,
    selected: new Set(),
    moveTarget: null,
    onOpenAt: vi.fn(),
    onSelect: vi.fn(),
    ...overrides,
  };
  const view = render(<ColumnsView {...props} />);
  return { props, view, rerender: (next: Partial<ColumnsViewProps>) => view.rerender(<ColumnsView {...props} {...next} />) };
}

const column = (name: string) => screen.getByRole("listbox", { name });

describe("ColumnsView", () => {
  it("at a storage root shows one column with the tab's entries and walks nothing", () => {
    setup({ entries: [file(1, "a.txt")] });
    expect(screen.getAllByRole("listbox")).toHaveLength(1);
    expect(within(column("Internal")).getByRole("option", { name: /a\.txt/ })).toBeInTheDocument();
    expect(fake.argsOf("walk")).toEqual([]);
  });

  it("while the tab walks the last column reads Reading… even with entries in; Empty once done without any", () => {
    const { rerender } = setup({ entries: [file(1, "a.txt")], loading: true });
    expect(within(column("Internal")).getByText("Reading…")).toBeInTheDocument();
    rerender({ entries: [], loading: false });
    expect(within(column("Internal")).getByText("Empty")).toBeInTheDocument();
  });

  it("earlier columns list their own folder (without hidden names) and mark the open folder", async () => {
    setup({ path: [{ handle: 10, name: "DCIM" }], entries: [file(12, "x.png")] });
    await waitFor(() => expect(fake.argsOf("walk")).toEqual([{ storageId: 65537, parentHandle: null }]));
    const dcim = await within(column("Internal")).findByRole("option", { name: /DCIM/ });
    expect(dcim).toHaveAttribute("data-open");
    expect(within(column("Internal")).queryByText(".nomedia")).toBeNull();
    expect(within(column("DCIM")).getByText("PNG")).toBeInTheDocument();
  });

  it("a walk that fails shows its text in that column only", async () => {
    fake.fail("walk", "No device connected");
    const props: ColumnsViewProps = {
      storageId: 1, storageName: "Internal", path: [{ handle: 10, name: "DCIM" }], entries: [file(12, "x.png")], loading: false,
      showHidden: false, selected: new Set(), moveTarget: null, onOpenAt: vi.fn(), onSelect: vi.fn(),
    };
    render(<ColumnsView {...props} />);
    expect(await within(column("Internal")).findByText("No device connected")).toBeInTheDocument();
    expect(within(column("DCIM")).getByText("x.png")).toBeInTheDocument();
  });

  it("a plain click on a folder in column 0 opens it at level 0; a file click selects in its level", async () => {
    const { props } = setup({ path: [{ handle: 10, name: "DCIM" }, { handle: 11, name: "Camera" }], entries: [file(40, "p.jpg")] });
    const music = await within(column("Internal")).findByRole("option", { name: /Music/ });
    fireEvent.click(music, { detail: 1 });
    expect(props.onOpenAt).toHaveBeenCalledWith(0, folder(20, "Music"));
    fireEvent.click(within(column("Camera")).getByRole("option", { name: /p\.jpg/ }), { detail: 1 });
    expect(props.onSelect).toHaveBeenCalledWith(2, [40], "replace");
  });

  it("ArrowDown in an earlier column selects there", async () => {
    const { props } = setup({ path: [{ handle: 10, name: "DCIM" }], entries: [] });
    const first = await within(column("Internal")).findByRole("option", { name: /DCIM/ });
    fireEvent.keyDown(first, { key: "ArrowDown" });
    expect(props.onSelect).toHaveBeenCalledWith(0, [10], "replace");
    fireEvent.keyDown(first, { key: "ArrowRight" });
    expect(props.onSelect).toHaveBeenCalledTimes(1);
  });

  it("a move target moves on a plain click and selects on a Shift-click", async () => {
    const onMoveInto = vi.fn();
    const { props } = setup({ entries: [folder(10, "DCIM"), folder(20, "Music")], moveTarget: { count: 2, excludes: new Set([10]) }, onMoveInto });
    const music = within(column("Internal")).getByRole("option", { name: /Music/ });
    expect(music).toHaveAttribute("title", "Move 2 Objects into Music");
    fireEvent.click(music, { detail: 1 });
    expect(onMoveInto).toHaveBeenCalledOnce();
    fireEvent.click(within(column("Internal")).getByRole("option", { name: /DCIM/ }), { detail: 1 });
    fireEvent.click(music, { detail: 1, shiftKey: true });
    expect(onMoveInto).toHaveBeenCalledOnce();
    expect(props.onOpenAt).toHaveBeenCalledWith(0, folder(10, "DCIM"));
    expect(props.onSelect).toHaveBeenLastCalledWith(0, [10, 20], "replace");
  });

  it("Enter or Space on a row opens a folder or selects a file alone", () => {
    const { props } = setup({ entries: [folder(10, "DCIM"), file(12, "x.png")] });
    fireEvent.keyDown(within(column("Internal")).getByRole("option", { name: /DCIM/ }), { key: "Enter" });
    fireEvent.keyDown(within(column("Internal")).getByRole("option", { name: /x\.png/ }), { key: " " });
    expect(props.onOpenAt).toHaveBeenCalledWith(0, folder(10, "DCIM"));
    expect(props.onSelect).toHaveBeenCalledWith(0, [12], "replace");
  });

  it("drops a walk reply that arrives after the column's folder changed", async () => {
    let answer: (value: unknown) => void = () => undefined;
    fake.handle("walk", (args) => (args.parentHandle === 10 ? new Promise((resolve) => (answer = resolve)) : { entries: [], skipped: 0 }));
    const base: ColumnsViewProps = {
      storageId: 1, storageName: "Internal", path: [{ handle: 10, name: "DCIM" }, { handle: 11, name: "A" }], entries: [], loading: false,
      showHidden: false, selected: new Set(), moveTarget: null, onOpenAt: vi.fn(), onSelect: vi.fn(),
    };
    const view = render(<ColumnsView {...base} />);
    view.rerender(<ColumnsView {...base} path={[{ handle: 20, name: "Music" }, { handle: 21, name: "B" }]} />);
    answer({ entries: [file(99, "stale.txt")], skipped: 3 });
    await waitFor(() => expect(fake.argsOf("walk").length).toBeGreaterThanOrEqual(3));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(screen.queryByText("stale.txt")).toBeNull();
  });

  it("shows the unread count of a column", async () => {
    fake.handle("walk", () => ({ entries: [folder(10, "DCIM")], skipped: 2 }));
    const props: ColumnsViewProps = {
      storageId: 1, storageName: "Internal", path: [{ handle: 10, name: "DCIM" }], entries: [], loading: false,
      showHidden: false, selected: new Set(), moveTarget: null, onOpenAt: vi.fn(), onSelect: vi.fn(),
    };
    render(<ColumnsView {...props} />);
    expect(await screen.findByText("2 unread")).toHaveAttribute(
      "title",
      "The Device would not describe 2 Object(s) here, so they cannot be listed or copied.",
    );
  });
});

describe("ColumnsView keyboard", () => {
  it("each column is one Tab stop: its focused row, else a selected or open one, else its first", async () => {
    const { rerender } = setup({ path: [{ handle: 10, name: "DCIM" }], entries: [file(12, "x.png"), file(13, "y.png")] });
    const stops = () => screen.getAllByRole("option").filter((row) => row.tabIndex === 0).map((row) => row.getAttribute("data-handle"));
    await within(column("Internal")).findByRole("option", { name: /^DCIM/ });
    expect(stops()).toEqual(["10", "12"]);
    rerender({ path: [{ handle: 10, name: "DCIM" }], entries: [file(12, "x.png"), file(13, "y.png")], selected: new Set([13]) });
    expect(stops()).toEqual(["10", "13"]);
    fireEvent.keyDown(column("DCIM"), { key: "Home" });
    expect(stops()).toEqual(["10", "12"]);
  });
});

describe("ColumnsView scrolling", () => {
  it("out of a search the page focus goes back to the row of the entry the keys chose, not the first drawn", async () => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(240);
    try {
      const entries = Array.from({ length: 1_000 }, (_, i) => file(i + 1, `f${i + 1}.txt`));
      const { rerender } = setup({ entries: [entries[899], entries[949]] });
      fireEvent.keyDown(column("Internal"), { key: "End" });
      await waitFor(() => expect(document.activeElement).toHaveAttribute("data-handle", "950"));
      rerender({ entries, focusRequest: { id: 1, handle: 1, final: true, keep: true } });
      expect(column("Internal").scrollTop).toBe(950 * 24 - 240);
      await waitFor(() => expect(document.activeElement).toHaveAttribute("data-handle", "950"));
      // Still there a frame later: nothing takes it back to the first row.
      await new Promise((resolve) => requestAnimationFrame(resolve));
      expect(document.activeElement).toHaveAttribute("data-handle", "950");
    } finally {
      height.mockRestore();
    }
  });

  it("a focused row that comes to show another entry lets the focus go, so Space cannot select that entry", async () => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(240);
    try {
      const entries = Array.from({ length: 1_000 }, (_, i) => file(i + 1, `f${i + 1}.txt`));
      const { props } = setup({ entries });
      const body = column("Internal");
      const first = within(body).getByRole("option", { name: /^f1\.txt/ });
      first.focus();
      body.scrollTop = 500 * 24;
      fireEvent.scroll(body);
      expect(first.isConnected).toBe(true);
      expect(first).not.toHaveAttribute("data-handle", "1");
      expect(document.activeElement).not.toBe(first);
      fireEvent.keyDown(document.activeElement!, { key: " " });
      expect(props.onSelect).not.toHaveBeenCalled();
    } finally {
      height.mockRestore();
    }
  });
});
