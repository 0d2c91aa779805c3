import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { LocationBar, type LocationBarProps } from "../../src/views/LocationBar";
import { StatusBar, type StatusBarProps } from "../../src/views/StatusBar";

function location(overrides: Partial<LocationBarProps> = {}) {
  const props: LocationBarProps = {
    storageName: "Internal shared storage",
    path: [],
    loading: false,
    view: "list",
    onNavigate: vi.fn(),
    onViewChange: vi.fn(),
    search: "",
    onSearch: vi.fn(),
    matches: 0,
    ...overrides,
  };
  return { props, ...render(<LocationBar {...props} />) };
}

const deep = [
  { handle: 10, name: "DCIM" },
  { handle: 11, name: "Camera" },
];

describe("LocationBar", () => {
  it("at a storage root: no Up button and the storage name is plain text", () => {
    location();
    expect(screen.queryByRole("button", { name: "Up one folder" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Internal shared storage" })).toBeNull();
    expect(screen.getByRole("navigation", { name: "Location" })).toHaveTextContent("Internal shared storage");
  });

  it("below the root every step but the last navigates to its depth, and Up goes one level up", async () => {
    const { props } = location({ path: deep });
    await userEvent.click(screen.getByRole("button", { name: "Internal shared storage" }));
    await userEvent.click(screen.getByRole("button", { name: "DCIM" }));
    await userEvent.click(screen.getByRole("button", { name: "Up one folder" }));
    expect((props.onNavigate as ReturnType<typeof vi.fn>).mock.calls).toEqual([[0], [1], [1]]);
    expect(screen.queryByRole("button", { name: "Camera" })).toBeNull();
    expect(screen.getByRole("navigation")).toHaveTextContent("Internal shared storage/DCIM/Camera");
  });

  it("while walking navigation is disabled but search and the view switch work", async () => {
    const { props } = location({ path: deep, loading: true });
    expect(screen.getByRole("button", { name: "Up one folder" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "DCIM" })).toBeDisabled();
    await userEvent.type(screen.getByRole("textbox", { name: "Search this folder" }), "a");
    expect(props.onSearch).toHaveBeenCalledWith("a");
    await userEvent.click(screen.getByRole("button", { name: "Grid view" }));
    expect(props.onViewChange).toHaveBeenCalledWith("grid");
  });

  it("with an empty search hides the count and the clear button", () => {
    location({ matches: 4 });
    expect(screen.queryByRole("button", { name: "Clear the search" })).toBeNull();
    expect(screen.queryByTestId("search-matches")).toBeNull();
  });

  it("with a search shows the matches; clear and Escape empty it, Escape leaves the box", async () => {
    const searchRef = createRef<HTMLInputElement>();
    const { props } = location({ search: "jpg", matches: 3, searchRef });
    expect(screen.getByTestId("search-matches")).toHaveTextContent("3");
    await userEvent.click(screen.getByRole("button", { name: "Clear the search" }));
    searchRef.current!.focus();
    const escape = fireEvent.keyDown(searchRef.current!, { key: "Escape" });
    expect(escape).toBe(false);
    expect(props.onSearch).toHaveBeenNthCalledWith(1, "");
    expect(props.onSearch).toHaveBeenNthCalledWith(2, "");
    expect(document.activeElement).not.toBe(searchRef.current);
  });

  it.each(["list", "grid", "columns"] as const)("the %s view button is pressed for that mode", (view) => {
    location({ view });
    for (const [label, mode] of [["List", "list"], ["Grid", "grid"], ["Columns", "columns"]]) {
      const button = screen.getByRole("button", { name: `${label} view` });
      expect(button).toHaveAttribute("aria-pressed", String(mode === view));
      expect(button).toHaveAttribute("title", `${label} view`);
    }
  });
});

function status(overrides: Partial<StatusBarProps> = {}) {
  const props: StatusBarProps = {
    objectCount: 0,
    skippedCount: 0,
    totalBytes: 0,
    selectionLabel: "",
    selectedCount: 0,
    selectedFolders: 0,
    showHidden: false,
    busy: false,
    marked: null,
    canMove: true,
    onClear: vi.fn(),
    onDelete: vi.fn(),
    onDownload: vi.fn(),
    onMarkForMove: vi.fn(),
    onMoveHere: vi.fn(),
    onCancelMove: vi.fn(),
    ...overrides,
  };
  render(<StatusBar {...props} />);
  return props;
}

describe("StatusBar", () => {
  it.each([
    [1, 0, 0, "1 Object"],
    [3, 1536, 0, "3 Objects · 1.5 KB"],
    [0, 0, 1, "0 Objects", "1 Object the Device would not describe"],
    [2, 10, 4, "2 Objects · 10.0 B", "4 Objects the Device would not describe"],
  ])("totals of %i objects, %i bytes, %i skipped", (objectCount, totalBytes, skippedCount, totals, skipped?: string) => {
    status({ objectCount, totalBytes, skippedCount });
    expect(screen.getByText(totals)).toBeInTheDocument();
    if (skipped) expect(screen.getByText(skipped)).toHaveAttribute("title", expect.stringContaining("refused to describe"));
    else expect(screen.queryByText(/would not describe/)).toBeNull();
  });

  it.each([
    [0, false, null],
    [1, false, "Folders download whole, including everything inside; hidden files skipped"],
    [2, true, "Folders download whole, including everything inside, hidden files included"],
  ])("a selection with %i folders (hidden shown: %s) notes %j", (selectedFolders, showHidden, note) => {
    status({ selectedCount: 3, selectedFolders, showHidden, selectionLabel: "2 files and 1 folder" });
    expect(screen.getByText("2 files and 1 folder selected")).toBeInTheDocument();
    const shown = document.querySelector("[data-slot=folders-note]");
    if (note) {
      expect(shown).toHaveTextContent(note, { normalizeWhitespace: false });
      expect(shown).toHaveAttribute("title", note);
    } else expect(shown).toBeNull();
  });

  it("runs the selection actions", async () => {
    const props = status({ selectedCount: 1, selectionLabel: "1 file" });
    for (const name of ["Clear", "Move on Device…", "Delete", "Download"]) await userEvent.click(screen.getByRole("button", { name }));
    for (const f of [props.onClear, props.onMarkForMove, props.onDelete, props.onDownload]) expect(f).toHaveBeenCalledOnce();
  });

  it("on a device without moving, Move on Device is disabled and says why", () => {
    status({ selectedCount: 1, selectionLabel: "1 file", canMove: false });
    const move = screen.getByRole("button", { name: "Move on Device…" });
    expect(move).toBeDisabled();
    expect(move).toHaveAttribute("title", "This Device does not offer moving Objects between its own folders");
    expect(move.parentElement).toHaveAttribute("title", "This Device does not offer moving Objects between its own folders");
  });

  it("busy disables every selection action", () => {
    status({ selectedCount: 1, selectionLabel: "1 file", busy: true });
    for (const name of ["Clear", "Move on Device…", "Delete", "Download"]) expect(screen.getByRole("button", { name })).toBeDisabled();
  });

  it("marked Objects win over a selection; in their own folder Move here is disabled", () => {
    status({ selectedCount: 2, selectionLabel: "2 files", marked: { count: 1, from: "DCIM", isSource: true } });
    expect(screen.getByText("1 Object from DCIM ready to move")).toBeInTheDocument();
    expect(screen.getByText("This is where they already are. Walk to another folder or Storage.")).toBeInTheDocument();
    expect(screen.queryByText("2 files selected")).toBeNull();
    expect(screen.getByRole("button", { name: "Move here" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeEnabled();
  });

  it("marked Objects elsewhere can be moved here or forgotten", async () => {
    const props = status({ marked: { count: 3, from: "Camera", isSource: false } });
    expect(screen.getByText("3 Objects from Camera ready to move")).toBeInTheDocument();
    expect(screen.getByText("The Device moves them itself, so nothing is copied over USB.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Move here" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(props.onMoveHere).toHaveBeenCalledOnce();
    expect(props.onCancelMove).toHaveBeenCalledOnce();
  });
});
