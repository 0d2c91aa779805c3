import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import {
  defaultSortDir,
  filterTransferRecords,
  formatClockTime,
  nextSortState,
  recordStatusLabel,
  sortTransferRecords,
} from "../../src/transfers/status";
import type { SortKey } from "../../src/transfers/types";
import { SortableTable as Table } from "./sortable-table";
import { tableRecord } from "./table-records";

const record = tableRecord;

describe("status and sorting rules", () => {
  it.each([
    ["queued", false, "Queued", "quiet"],
    ["running", false, "Running", "accent"],
    ["failed", true, "Failed", "danger"],
    ["done", true, "Verified", "good"],
    ["done", false, "Complete", "quiet"],
  ] as const)("%s (verified %s) reads %s in tone %s", (status, verified, label, tone) => {
    expect(recordStatusLabel(record(1, { status, verified }))).toEqual({ label, tone });
  });

  it("Size and Time start descending, the rest ascending; the same column flips", () => {
    expect((["time", "size", "name", "from", "to", "result"] as SortKey[]).map(defaultSortDir)).toEqual([
      "desc",
      "desc",
      "asc",
      "asc",
      "asc",
      "asc",
    ]);
    expect(nextSortState({ key: "time", dir: "desc" }, "time")).toEqual({ key: "time", dir: "asc" });
    expect(nextSortState({ key: "time", dir: "asc" }, "size")).toEqual({ key: "size", dir: "desc" });
    expect(nextSortState({ key: "size", dir: "desc" }, "name")).toEqual({ key: "name", dir: "asc" });
  });

  it("names compare with numbers as numbers, ignoring case and accents", () => {
    const records = [record(1, { name: "photo10.jpg" }), record(2, { name: "Photo2.jpg" }), record(3, { name: "Éclair.jpg" }), record(4, { name: "eclair.jpg" })];
    expect(sortTransferRecords(records, "name", "asc").map((r) => r.id)).toEqual([4, 3, 2, 1]);
  });

  it.each(["asc", "desc"] as const)("ties keep the higher id first when sorting %s", (dir) => {
    const records = [record(1), record(2), record(3, { bytes: 500 })];
    const sorted = sortTransferRecords(records, "size", dir).map((r) => r.id);
    expect(sorted).toEqual(dir === "asc" ? [2, 1, 3] : [3, 2, 1]);
  });

  it("result sorts by the label text", () => {
    const records = [record(1, { verified: true }), record(2, { status: "failed" }), record(3)];
    expect(sortTransferRecords(records, "result", "asc").map((r) => recordStatusLabel(r).label)).toEqual(["Complete", "Failed", "Verified"]);
  });

  it("the verified filter hides failed and unverified records; completed shows done and failed", () => {
    const records = [
      record(1, { verified: true }),
      record(2),
      record(3, { status: "failed", verified: true }),
      record(4, { status: "running", verified: true }),
    ];
    expect(filterTransferRecords(records, "verified").map((r) => r.id)).toEqual([1]);
    expect(filterTransferRecords(records, "completed").map((r) => r.id)).toEqual([1, 2, 3]);
  });

  it("clock times use a 24-hour clock with seconds", () => {
    const afternoon = new Date(2024, 0, 2, 15, 4, 5).getTime();
    expect(formatClockTime(afternoon)).toMatch(/15.04.05/);
  });
});

const rowNames = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell")[1].textContent);

describe("TransfersTable", () => {
  it.each([
    ["completed", "No completed transfers", "Transfers you start appear here, newest first."],
    ["verified", "No verified transfers", "Turn on Options → Verify Checksums before a transfer to have its bytes read back and compared."],
  ] as const)("with no %s rows shows its empty state", (filter, title, help) => {
    render(<Table filter={filter} records={[record(1, { status: "running" })]} />);
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.getByText(help)).toBeInTheDocument();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("shows the count, the six sortable columns and sorts by a clicked column", async () => {
    const records = [record(1, { name: "b.jpg", bytes: 10 }), record(2, { name: "c.jpg", bytes: 30 }), record(3, { name: "a.jpg", bytes: 20 })];
    const onClear = vi.fn();
    render(<Table records={records} onClear={onClear} />);
    expect(screen.getByText("3 completed")).toBeInTheDocument();
    const headers = screen.getAllByRole("columnheader");
    expect(headers.map((h) => h.textContent)).toEqual(["Time", "Name", "From", "To", "Size", "Result"]);
    expect(headers.map((h) => h.getAttribute("aria-sort"))).toEqual(["descending", "none", "none", "none", "none", "none"]);
    expect(rowNames()).toEqual(["a.jpg", "c.jpg", "b.jpg"]);
    fireEvent.click(screen.getByRole("button", { name: "Size" }));
    expect(screen.getByRole("columnheader", { name: "Size" })).toHaveAttribute("aria-sort", "descending");
    expect(rowNames()).toEqual(["c.jpg", "a.jpg", "b.jpg"]);
    fireEvent.click(screen.getByRole("button", { name: "Size" }));
    expect(screen.getByRole("columnheader", { name: "Size" })).toHaveAttribute("aria-sort", "ascending");
    expect(rowNames()).toEqual(["b.jpg", "a.jpg", "c.jpg"]);
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(rowNames()).toEqual(["a.jpg", "b.jpg", "c.jpg"]);
    expect(screen.getByRole("columnheader", { name: "Size" })).toHaveClass("text-right");
    // A right-aligned header carries its chevron before the label.
    fireEvent.click(screen.getByRole("button", { name: "Size" }));
    const sizeButton = screen.getByRole("button", { name: "Size" });
    expect(sizeButton.firstElementChild?.getAttribute("data-chevron")).toBe("down");
    fireEvent.click(screen.getByRole("button", { name: "Clear finished" }));
    expect(onClear).toHaveBeenCalled();
  });

  it("location cells open the Device folder or reveal the local path by direction", async () => {
    const onOpenDevice = vi.fn();
    const onRevealLocal = vi.fn();
    const down = record(1, { from: "Device: Camera", to: "/home/u", localPath: "/home/u/a.jpg" });
    const up = record(2, { direction: "upload", from: "/home/u/Pics", to: "Device: DCIM", localPath: "/home/u/Pics/b.jpg", deviceStorageId: 8, devicePath: [] });
    render(<Table records={[down, up]} onOpenDevice={onOpenDevice} onRevealLocal={onRevealLocal} />);
    const deviceButtons = screen.getAllByTitle(/Open this folder on the Device in a new tab$/);
    const localButtons = screen.getAllByTitle(/Show in the file manager$/);
    expect(deviceButtons.map((b) => b.textContent)).toEqual(["Device: DCIM", "Device: Camera"]);
    expect(localButtons.map((b) => b.textContent)).toEqual(["/home/u/Pics", "/home/u"]);
    for (const button of [...deviceButtons, ...localButtons]) fireEvent.click(button);
    expect(onOpenDevice.mock.calls).toEqual([
      [8, [], false],
      [7, [{ handle: 5, name: "Camera" }], false],
    ]);
    expect(onRevealLocal.mock.calls).toEqual([["/home/u/Pics/b.jpg"], ["/home/u/a.jpg"]]);
  });

  it("a long location is cut in its middle, and its tooltip holds all of it", () => {
    const long = record(1, { from: "Device: DCIM/Camera/Holidays/Lisbon", to: "/home/u/Pictures/Holidays/Lisbon" });
    render(<Table records={[long]} />);
    const [from, to] = Array.from(document.querySelectorAll("[data-slot=location-cell] button"));
    expect([from.textContent, to.textContent]).toEqual(["Device: DCI…ays/Lisbon", "/home/u/Pic…ays/Lisbon"]);
    expect(from).toHaveAttribute("title", "Device: DCIM/Camera/Holidays/Lisbon\nOpen this folder on the Device in a new tab");
    expect(to).toHaveAttribute("title", "/home/u/Pictures/Holidays/Lisbon\nShow in the file manager");
  });

  it("a record from an earlier Device session opens its folder by names, not by its old handles", () => {
    const onOpenDevice = vi.fn();
    const old = record(1, { from: "Device: Camera", deviceSession: 2 });
    const current = record(2, { from: "Device: DCIM", deviceSession: 3, devicePath: [{ handle: 9, name: "DCIM" }] });
    render(<Table records={[old, current]} onOpenDevice={onOpenDevice} deviceSession={3} />);
    for (const button of screen.getAllByTitle(/Open this folder on the Device in a new tab$/)) fireEvent.click(button);
    expect(onOpenDevice.mock.calls).toEqual([
      [7, [{ handle: 9, name: "DCIM" }], false],
      [7, [{ handle: 5, name: "Camera" }], true],
    ]);
  });

  it("the result badge carries a tick for verified and a warning triangle for failed", () => {
    render(<Table records={[record(1, { verified: true }), record(2, { status: "failed" }), record(3)]} />);
    const results = screen.getAllByRole("row").slice(1).map((row) => within(row).getAllByRole("cell")[5]);
    expect(results.map((cell) => [cell.textContent, cell.querySelector("svg")?.getAttribute("class") ?? ""])).toEqual([
      ["Complete", ""],
      ["Failed", expect.stringContaining("triangle-alert")],
      ["Verified", expect.stringContaining("check")],
    ]);
  });

  it("a location button holding the focus gives it to the table once its row shows another record", async () => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
    try {
      const onOpenDevice = vi.fn();
      const { container } = render(<Table records={Array.from({ length: 2_000 }, (_, i) => record(i + 1))} onOpenDevice={onOpenDevice} />);
      const scroller = container.querySelector<HTMLElement>("[data-slot=transfers-table] .overflow-auto")!;
      const button = container.querySelector<HTMLElement>('[data-record="2000"] [data-slot=location-cell] button')!;
      act(() => button.focus());
      scroller.scrollTop = 33 + 1_000 * 30;
      fireEvent.scroll(scroller);
      expect(button.closest("[data-record]")?.getAttribute("data-record")).not.toBe("2000");
      expect(document.activeElement).toBe(scroller);
      await userEvent.keyboard("{Enter}");
      expect(onOpenDevice).not.toHaveBeenCalled();
    } finally {
      height.mockRestore();
    }
  });

  it("a location button keeps the focus while its row, scrolled, still shows its record", () => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
    try {
      const { container } = render(<Table records={Array.from({ length: 2_000 }, (_, i) => record(i + 1))} />);
      const scroller = container.querySelector<HTMLElement>("[data-slot=transfers-table] .overflow-auto")!;
      const button = container.querySelector<HTMLElement>('[data-record="1995"] [data-slot=location-cell] button')!;
      act(() => button.focus());
      scroller.scrollTop = 33 + 2 * 30;
      fireEvent.scroll(scroller);
      expect(button.closest("[data-record]")?.getAttribute("data-record")).toBe("1995");
      expect(document.activeElement).toBe(button);
    } finally {
      height.mockRestore();
    }
  });

  // With 20,000 records and more, a step that moved the rows' block, changed the rows' widths or mounted
  // rows laid the whole table out again: each step shows the record coming into sight in the row element
  // of the one that left, and leaves the rest of the table as it is.
  it("a scroll of one row rewrites one row element and moves none", () => {
    const height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
    try {
      const records = Array.from({ length: 2_000 }, (_, i) => record(i + 1));
      const { container } = render(<Table records={records} />);
      const scroller = container.querySelector<HTMLElement>("[data-slot=transfers-table] .overflow-auto")!;
      const scrollTo = (top: number) => {
        scroller.scrollTop = top;
        fireEvent.scroll(scroller);
      };
      scrollTo(33 + 500 * 30);
      const body = container.querySelector("[data-record]")!.parentElement!;
      const before = [...body.children];
      const shownBefore = new Set(before.map((row) => row.getAttribute("data-record")));
      const changes: MutationRecord[] = [];
      const observer = new MutationObserver((found) => changes.push(...found));
      observer.observe(scroller, { subtree: true, childList: true, attributes: true, characterData: true });
      scrollTo(33 + 501 * 30);
      changes.push(...observer.takeRecords());
      observer.disconnect();
      expect([...body.children]).toEqual(before);
      expect(changes.filter((change) => change.target === body || !body.contains(change.target))).toEqual([]);
      const touched = new Set(changes.map((change) => (change.target instanceof Element ? change.target : change.target.parentElement)!.closest("[data-record]")));
      expect(touched.size).toBe(1);
      const [row] = [...touched] as HTMLElement[];
      // It shows a record that was not in sight, at that record's own place (newest first: record 2,000 is row 0).
      expect(shownBefore.has(row.dataset.record!)).toBe(false);
      const place = 2_000 - Number(row.dataset.record);
      expect(row.style.top).toBe(`${place * 30}px`);
      expect(row).toHaveAttribute("aria-rowindex", String(place + 2));
    } finally {
      height.mockRestore();
    }
  });
});
