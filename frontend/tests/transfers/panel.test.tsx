import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { TransferPanel, type TransferPanelProps } from "../../src/transfers/TransferPanel";
import type { TransferProgress, TransferRecord } from "../../src/transfers/types";
import { deferred, flush, setup } from "./host";

const record = (id: number, patch: Partial<TransferRecord> = {}): TransferRecord => ({
  id,
  deviceSession: 0,
  startedAt: id * 1000,
  direction: "download",
  name: `file${id}.jpg`,
  from: "Device: Camera",
  to: "/home/u",
  bytes: 1024 * id,
  verified: false,
  status: "done",
  deviceStorageId: 7,
  devicePath: [],
  localPath: `/home/u/file${id}.jpg`,
  ...patch,
});

const progress = (patch: Partial<TransferProgress> = {}): TransferProgress => ({
  transfer_id: 1,
  filename: "clip.mov",
  bytes_transferred: 512 * 1024,
  total_bytes: 2 * 1024 * 1024,
  speed_bps: 1024 * 1024,
  elapsed_ms: 500,
  ...patch,
});

function panel(props: Partial<TransferPanelProps> = {}) {
  return render(
    <TransferPanel progress={null} lastRun={null} queue={null} verifying={false} done records={[]} cancelling={false} {...props} />,
  );
}

describe("TransferPanel", () => {
  it("a failed record says why beside Failed, the whole reason in its tooltip; a done one has no reason", () => {
    const why = "MTP error: I/O error: pipe stall";
    panel({ records: [record(1, { status: "failed", reason: why }), record(2)] });
    const rows = screen.getAllByRole("listitem");
    const reason = rows[1].querySelector('[data-slot="transfer-reason"]');
    expect(rows[1]).toHaveTextContent(`Failed${why}`);
    expect(reason).toHaveAttribute("title", why);
    expect(rows[0].querySelector('[data-slot="transfer-reason"]')).toBeNull();
  });

  it.each([
    [{ files: 1, bytes: 1, seconds: 0.4, verified: false }, "1 file · 1.0 B in 0s", "Average across the whole run, including the time between files."],
    [
      { files: 3, bytes: 3 * 1024 * 1024, seconds: 2, verified: true },
      "3 files · 3.0 MB in 2s · 1.5 MB/s average",
      "Average across the whole run, including reading every file back to verify it.",
    ],
  ])("sums up the last run once done: %o", (lastRun, text, tip) => {
    const view = panel({ lastRun });
    expect(screen.getByText(text)).toHaveAttribute("title", tip);
    view.rerender(<TransferPanel progress={null} lastRun={lastRun} queue={null} verifying={false} done={false} records={[]} cancelling={false} />);
    expect(screen.queryByText(text)).toBeNull();
  });

  it("absent callbacks hide their controls", () => {
    panel();
    expect(screen.queryAllByRole("button")).toEqual([]);
    expect(screen.getByText("Transfers appear here as they happen, newest first.")).toBeInTheDocument();
  });

  it("the stop button reads Stopping… and is disabled while cancelling", async () => {
    const onCancel = vi.fn();
    const view = panel({ done: false, onCancel });
    const stop = screen.getByRole("button", { name: "Stop transfer" });
    expect(stop).toHaveAttribute("title", "Stops the whole transfer, including any files it has not started yet.");
    fireEvent.click(stop);
    expect(onCancel).toHaveBeenCalledTimes(1);
    view.rerender(<TransferPanel progress={null} lastRun={null} queue={null} verifying={false} done={false} records={[]} cancelling onCancel={onCancel} />);
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeDisabled();
  });

  it("offers Clear finished and the close button when given", async () => {
    const onClear = vi.fn();
    const onDismiss = vi.fn();
    panel({ onClear, onDismiss });
    fireEvent.click(screen.getByRole("button", { name: "Clear finished" }));
    fireEvent.click(screen.getByRole("button", { name: "Close the transfer panel" }));
    expect(screen.getByRole("button", { name: "Clear finished" })).toHaveAttribute(
      "title",
      "Removes the transfers that have finished. Anything still running stays.",
    );
    expect([onClear.mock.calls.length, onDismiss.mock.calls.length]).toEqual([1, 1]);
  });

  it("while running shows the figures with speed and time left, the queue position and an active bar", () => {
    panel({ done: false, progress: progress(), queue: { index: 2, total: 3 }, onReveal: vi.fn() });
    expect(screen.getByText("clip.mov")).toBeInTheDocument();
    expect(screen.getByText("2 of 3")).toBeInTheDocument();
    expect(screen.getByText("512.0 KB / 2.0 MB · 1.0 MB/s · 2s left")).toBeInTheDocument();
    const bar = screen.getByRole("progressbar", { name: "clip.mov transfer progress" });
    expect(bar).toHaveAttribute("aria-valuenow", "25");
    expect(bar.querySelector("[data-slot=progress-indicator]")).toHaveClass("bg-primary");
    expect(screen.queryByText("Open at location")).toBeNull();
    expect(screen.queryByText(/Complete/)).toBeNull();
  });

  it("a complete file that is being verified shows the warn badge and tone", () => {
    panel({ done: false, verifying: true, progress: progress({ bytes_transferred: 2 * 1024 * 1024, speed_bps: 0 }) });
    expect(screen.getByText("Verifying checksum")).toBeInTheDocument();
    expect(screen.getByText("2.0 MB / 2.0 MB")).toBeInTheDocument();
    expect(screen.getByRole("progressbar").querySelector("[data-slot=progress-indicator]")).toHaveClass("bg-warn");
  });

  it.each([
    [true, "Complete · checksum verified"],
    [false, "Complete"],
  ])("once done (verifying %s) it reads %s and offers Open at location", async (verifying, badge) => {
    const onReveal = vi.fn();
    panel({ verifying, progress: progress(), onReveal });
    expect(screen.getByText(badge)).toBeInTheDocument();
    expect(screen.getByText("512.0 KB / 2.0 MB")).toBeInTheDocument();
    expect(screen.getByRole("progressbar").querySelector("[data-slot=progress-indicator]")).toHaveClass("bg-good");
    fireEvent.click(screen.getByRole("button", { name: "Open at location" }));
    expect(onReveal).toHaveBeenCalled();
  });

  it("lists the records newest first with their direction, status and size", () => {
    panel({
      records: [record(1, { status: "failed" }), record(2, { direction: "upload", status: "running" }), record(3, { verified: true })],
    });
    const rows = within(screen.getByRole("list", { name: "Recent transfers" })).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual(["file3.jpgVerified3.0 KB", "file2.jpgRunning2.0 KB", "file1.jpgFailed1.0 KB"]);
    expect(within(rows[1]).getByRole("img", { name: "Upload" })).toBeInTheDocument();
    expect(within(rows[0]).getByRole("img", { name: "Download" })).toBeInTheDocument();
  });

  // 200 records of earlier runs, the list scrolled down to the oldest; then a run starts with three
  // new records, or the reader scrolls during the run and more records come.
  const earlier = Array.from({ length: 200 }, (_, i) => record(i + 1));
  const started = [...earlier, ...[201, 202, 203].map((id) => record(id, { status: id === 201 ? "running" : "queued" }))];
  const shownNames = () => within(screen.getByRole("list", { name: "Recent transfers" })).getAllByRole("listitem").map((row) => row.querySelector("[title]")?.getAttribute("title"));
  const scrollListTo = (top: number) => {
    const list = document.querySelector<HTMLElement>("[data-slot=transfer-list]")!;
    list.scrollTop = top;
    fireEvent.scroll(list);
    return list;
  };
  it.each([
    ["a run that starts brings its rows into view", true, started, 0],
    ["records that come during a run leave the reader's scroll as it is", false, [...started, record(204, { status: "queued" })], 190 * 24],
  ])("%s", (_label, doneBefore, after, top) => {
    const view = panel({ records: doneBefore ? earlier : started, done: doneBefore });
    const list = scrollListTo(190 * 24);
    expect(shownNames()).not.toContain("file200.jpg");
    view.rerender(<TransferPanel progress={null} lastRun={null} queue={null} verifying={false} done={false} records={after} cancelling={false} />);
    expect(list.scrollTop).toBe(top);
    if (top === 0) expect(shownNames().slice(0, 3)).toEqual(["file203.jpg", "file202.jpg", "file201.jpg"]);
    else expect(shownNames()).not.toContain("file204.jpg");
  });

  it("dragging the handle resizes the list between 64 and 520 px", () => {
    panel();
    const list = document.querySelector<HTMLElement>("[data-slot=transfer-list]")!;
    expect(list.style.height).toBe("96px");
    const handle = screen.getByRole("separator", { name: "Resize the transfer panel" });
    fireEvent.pointerDown(handle, { clientY: 500 });
    fireEvent.pointerMove(window, { clientY: 450 });
    expect(list.style.height).toBe("146px");
    fireEvent.pointerMove(window, { clientY: -1000 });
    expect(list.style.height).toBe("520px");
    fireEvent.pointerMove(window, { clientY: 2000 });
    expect(list.style.height).toBe("64px");
    fireEvent.pointerUp(window);
    fireEvent.pointerMove(window, { clientY: 100 });
    expect(list.style.height).toBe("64px");
  });
});

describe("the panel as useTransfers wires it", () => {
  it("is hidden with nothing to show, has no close button while running, and can be dismissed afterwards", async () => {
    const s = await setup();
    expect(s.t.panelProps).toBeNull();
    act(() => s.t.store.beginPageRun(false, null));
    expect(screen.getByRole("button", { name: "Stop transfer" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Close the transfer panel" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Clear finished" })).toBeNull();
    act(() => {
      s.t.store.addTransferRecord({ ...record(0), status: "done" });
      s.t.store.endPageRun();
    });
    expect(screen.queryByRole("button", { name: "Stop transfer" })).toBeNull();
    expect(screen.getByRole("button", { name: "Clear finished" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Close the transfer panel" }));
    expect(s.t.panelProps).toBeNull();
    expect(screen.queryByRole("region", { name: "Transfers" })).toBeNull();
  });

  it("an upload run that starts after the reader scrolled down the records of earlier runs shows its files at the top", async () => {
    const s = await setup();
    act(() => {
      for (let id = 1; id <= 100; id += 1) s.t.store.addTransferRecord({ ...record(id), status: "done" });
    });
    const list = document.querySelector<HTMLElement>("[data-slot=transfer-list]")!;
    list.scrollTop = 90 * 24;
    fireEvent.scroll(list);
    s.fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => false));
    // The first file's answer waits: the run is under way.
    const answer = deferred<number>();
    s.fake.handle("upload", () => answer.promise);
    let run!: Promise<void>;
    act(() => void (run = s.t.uploadPaths(["/u/a.txt", "/u/b.txt"])));
    await flush();
    expect(list.scrollTop).toBe(0);
    const rows = within(screen.getByRole("list", { name: "Recent transfers" })).getAllByRole("listitem");
    expect(rows.slice(0, 2).map((row) => row.textContent)).toEqual(["b.txtQueued0 B", "a.txtRunning0 B"]);
    answer.resolve(1);
    await act(async () => void (await run));
  });

  it("Open at location reveals the last download and shows its failure", async () => {
    const s = await setup();
    s.fake.fail("reveal_in_finder", "/home/u/a.jpg is no longer there");
    act(() => {
      s.t.store.set({ lastLocalPath: "/home/u/a.jpg" });
      s.fake.emit("transfer:progress", progress());
    });
    fireEvent.click(screen.getByRole("button", { name: "Open at location" }));
    await flush();
    expect(s.fake.argsOf("reveal_in_finder")).toEqual([{ path: "/home/u/a.jpg" }]);
    expect(s.lastError()).toBe("Could not reveal the download: /home/u/a.jpg is no longer there");
  });
});
