import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { installFakeBridge, type FakeBridge } from "../src/bridge/fake";
import { LogPanel, logBlockLines, logIntakeSpacingMs, logLineCap, logRunIntakeSpacingMs, spacedFrames } from "../src/log-panel/LogPanel";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
  fake.reply("export_log", null);
});

function blocks(): Element[] {
  return Array.from(screen.getByTestId("log-body").querySelectorAll("[data-slot=log-block]"));
}

/** The lines as the panel shows them: its blocks' text, each line ended by a line break. */
function lineTexts(): string[] {
  const text = blocks()
    .map((block) => block.textContent ?? "")
    .join("");
  expect(text === "" || text.endsWith("\n")).toBe(true);
  return text === "" ? [] : text.slice(0, -1).split("\n");
}

async function openPanel(backlog: string[] | Promise<string[]> = []) {
  fake.handle("log_backlog", () => backlog);
  const onClose = vi.fn();
  render(<LogPanel open onClose={onClose} />);
  await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
  return { onClose };
}

describe("LogPanel", () => {
  it("shows the backlog without one trailing line break, in front of lines that arrived meanwhile", async () => {
    let answer!: (lines: string[]) => void;
    await openPanel(new Promise<string[]>((resolve) => (answer = resolve)));
    act(() => fake.emit("log:line", "live one\n"));
    await act(async () => answer(["old one\n", "old two\n\n", "old three"]));
    // A line's own break left in shows as an empty line.
    await waitFor(() => expect(lineTexts()).toEqual(["old one", "old two", "", "old three", "live one"]));
    expect(screen.getByText("4 lines")).toBeInTheDocument();
  });

  it("colours warnings and errors", async () => {
    await openPanel(["t INFO ui: fine", "t WARN ui: slow", "t ERROR ui: bad", "t ERROR ui: WARN both"]);
    await waitFor(() => expect(lineTexts()).toHaveLength(4));
    const coloured = Array.from(screen.getByTestId("log-body").querySelectorAll("[data-slot=log-block] span"));
    expect(coloured.map((span) => [span.textContent, span.className])).toEqual([
      ["t WARN ui: slow\n", "text-warn"],
      ["t ERROR ui: bad\n", "text-destructive"],
      ["t ERROR ui: WARN both\n", "text-warn"],
    ]);
    expect(lineTexts()[0]).toBe("t INFO ui: fine");
  });

  it("keeps the last 2000 lines", async () => {
    const backlog = Array.from({ length: 1999 }, (_, i) => `line ${i}\n`);
    await openPanel(backlog);
    await screen.findByText("1999 lines");
    act(() => fake.emit("log:line", "line 1999\n"));
    await screen.findByText("2000+ lines");
    act(() => fake.emit("log:line", "line 2000\n"));
    await waitFor(() => expect(lineTexts()[0]).toBe("line 1"));
    expect(lineTexts()).toHaveLength(2000);
    expect(lineTexts()[1999]).toBe("line 2000");
    expect(screen.getByText("2000+ lines")).toBeInTheDocument();
  });

  it("a backlog larger than the cap keeps its newest lines", async () => {
    await openPanel(Array.from({ length: 2005 }, (_, i) => `l${i}`));
    await screen.findByText("2000+ lines");
    expect(lineTexts()[0]).toBe("l5");
  });

  it("exports the kept lines joined by line breaks, redacted by default", async () => {
    fake.answerDialog("save", "/home/u/porvale.log");
    await openPanel(["a file=\"x\"\n", "b\n"]);
    await screen.findByText("2 lines");
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(fake.argsOf("export_log")).toHaveLength(1));
    expect(fake.calls.find((c) => c.kind === "dialog")).toEqual({
      kind: "dialog",
      type: "save",
      options: { defaultPath: "porvale.log" },
    });
    expect(fake.argsOf("export_log")[0]).toEqual({ path: "/home/u/porvale.log", contents: 'a file="x"\nb', redact: true });
  });

  it("unticking Redact names exports with redact false; a cancelled save panel exports nothing", async () => {
    await openPanel(["a"]);
    await screen.findByText("1 lines");
    await userEvent.click(screen.getByRole("checkbox", { name: "Redact names" }));
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(fake.calls.filter((c) => c.kind === "dialog")).toHaveLength(1));
    expect(fake.argsOf("export_log")).toHaveLength(0);
    fake.answerDialog("save", "/tmp/out.log");
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(fake.argsOf("export_log")).toHaveLength(1));
    expect(fake.argsOf("export_log")[0].redact).toBe(false);
  });

  it("after Clear only newer lines are exported; Clear and Export are disabled while empty", async () => {
    fake.answerDialog("save", "/tmp/out.log");
    await openPanel(["old"]);
    await screen.findByText("1 lines");
    await userEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.getByRole("button", { name: "Clear" })).toBeUnpressable();
    expect(screen.getByRole("button", { name: "Export" })).toBeUnpressable();
    expect(screen.getByText(/^Nothing recorded yet\./)).toBeInTheDocument();
    act(() => fake.emit("log:line", "new\n"));
    await waitFor(() => expect(lineTexts()).toEqual(["new"]));
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(fake.argsOf("export_log")).toHaveLength(1));
    expect(fake.argsOf("export_log")[0].contents).toBe("new");
  });

  it("shows why an export failed", async () => {
    fake.answerDialog("save", "/nowhere/x.log");
    fake.fail("export_log", "Could not write /nowhere/x.log: No such file or directory");
    await openPanel(["a"]);
    await userEvent.click(await screen.findByRole("button", { name: "Export" }));
    expect(
      await screen.findByText("Could not export the log: Could not write /nowhere/x.log: No such file or directory"),
    ).toHaveClass("text-warn");
  });

  it("shows why the save panel failed", async () => {
    fake.failDialog("save", "no dialog");
    await openPanel(["a"]);
    await userEvent.click(await screen.findByRole("button", { name: "Export" }));
    expect(await screen.findByText("Could not export the log: no dialog")).toBeInTheDocument();
  });

  it("a failed backlog leaves the live lines", async () => {
    fake.fail("log_backlog", "gone");
    render(<LogPanel open onClose={() => {}} />);
    act(() => fake.emit("log:line", "live\n"));
    await waitFor(() => expect(lineTexts()).toEqual(["live"]));
  });

  it("collects while closed and fetches the backlog only once", async () => {
    fake.reply("log_backlog", ["boot\n"]);
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen((o) => !o)}>toggle</button>
          <LogPanel open={open} onClose={() => setOpen(false)} />
        </>
      );
    }
    render(<Host />);
    expect(screen.queryByRole("region", { name: "Log" })).toBeNull();
    await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
    act(() => fake.emit("log:line", "while closed\n"));
    await userEvent.click(screen.getByRole("button", { name: "toggle" }));
    await waitFor(() => expect(lineTexts()).toEqual(["boot", "while closed"]));
    await userEvent.click(screen.getByRole("button", { name: "Close the log" }));
    expect(screen.queryByRole("region", { name: "Log" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "toggle" }));
    expect(fake.argsOf("log_backlog")).toHaveLength(1);
  });

  // A file-by-file run logs a line or two per file: each line must cost the same however many are kept.
  it("with 2000 lines kept, a new line adds a block of its own and changes only the first, leaving every other block as it was", async () => {
    await openPanel(Array.from({ length: logLineCap }, (_, i) => `line ${i}`));
    await screen.findByText("2000+ lines");
    const body = screen.getByTestId("log-body");
    const [first, ...rest] = blocks();
    expect(rest).toHaveLength(logLineCap / logBlockLines - 1);
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(body, { subtree: true, childList: true, characterData: true, attributes: true });
    act(() => fake.emit("log:line", "line 2000\n"));
    await waitFor(() => expect(lineTexts().at(-1)).toBe("line 2000"));
    changes.push(...observer.takeRecords());
    observer.disconnect();
    // The new block, and the first block's text: nothing else.
    const added = changes.flatMap((change) => [...change.addedNodes]).filter((node) => !first.contains(node));
    expect(added.map((node) => node.textContent)).toEqual(["line 2000\n"]);
    expect(changes.filter((change) => !first.contains(change.target) && change.target !== added[0].parentNode)).toEqual([]);
    expect(blocks().slice(0, rest.length + 1)).toEqual([first, ...rest]);
    expect(first.textContent).toBe(Array.from({ length: logBlockLines - 1 }, (_, i) => `line ${i + 1}\n`).join(""));
    expect(lineTexts()).toHaveLength(logLineCap);
    expect(lineTexts()[0]).toBe("line 1");
  });

  it("takes in the lines of one frame at once, and none while closed", async () => {
    fake.reply("log_backlog", []);
    const frames: (() => void)[] = [];
    const schedule = (flush: () => void) => void frames.push(flush);
    const { rerender } = render(<LogPanel open={false} onClose={() => {}} schedule={schedule} />);
    await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
    act(() => {
      for (let i = 0; i < 30; i += 1) fake.emit("log:line", `closed ${i}\n`);
    });
    expect(frames).toHaveLength(0);
    rerender(<LogPanel open onClose={() => {}} schedule={schedule} />);
    expect(lineTexts()).toHaveLength(30);
    act(() => {
      for (let i = 0; i < 50; i += 1) fake.emit("log:line", `open ${i}\n`);
    });
    expect(frames).toHaveLength(1);
    expect(lineTexts()).toHaveLength(30);
    act(() => frames.shift()!());
    expect(lineTexts()).toHaveLength(80);
    expect(lineTexts().at(-1)).toBe("open 49");
    expect(screen.getByText("80 lines")).toBeInTheDocument();
  });

  // A run logs a line or two per file; following must not read the layout at each frame that brings lines,
  // which makes the engine lay out the kept lines then and there.
  it("follows thousands of lines over hundreds of frames without reading the layout once", async () => {
    fake.reply("log_backlog", []);
    const frames: (() => void)[] = [];
    const schedule = (flush: () => void) => void frames.push(flush);
    const reads: string[] = [];
    const watched: PropertyKey[] = ["scrollHeight", "scrollTop", "clientHeight", "offsetHeight", "offsetTop"];
    const restores = watched.map((name) => {
      const own = String(name).startsWith("offset") ? HTMLElement.prototype : Element.prototype;
      const spy = vi.spyOn(own, name as never, "get" as never) as unknown as { mockRestore: () => void; mockImplementation: (f: () => number) => void };
      spy.mockImplementation(() => {
        reads.push(String(name));
        return 0;
      });
      return spy;
    });
    const scrollIntoView = vi.fn(() => reads.push("scrollIntoView"));
    const rect = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => {
      reads.push("getBoundingClientRect");
      return new DOMRect();
    });
    Element.prototype.scrollIntoView = scrollIntoView;
    try {
      render(<LogPanel open onClose={() => {}} schedule={schedule} />);
      await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
      for (let frame = 0; frame < 120; frame += 1) {
        act(() => {
          for (let i = 0; i < 20; i += 1) fake.emit("log:line", `t INFO ui: downloaded file-${frame * 20 + i}.jpg\n`);
        });
        act(() => frames.shift()!());
      }
      expect(lineTexts()).toHaveLength(logLineCap);
      expect(lineTexts().at(-1)).toBe("t INFO ui: downloaded file-2399.jpg");
      expect(reads).toEqual([]);
      // The end stays in view because the body scrolls from its end.
      expect(screen.getByTestId("log-body")).toHaveClass("flex-col-reverse");
    } finally {
      restores.forEach((spy) => spy.mockRestore());
      rect.mockRestore();
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });

  it("brings the end back into view when lines come after the reader scrolled away, and unticking Follow keeps the lines in place", async () => {
    fake.reply("log_backlog", []);
    const frames: (() => void)[] = [];
    render(<LogPanel open onClose={() => {}} schedule={(flush) => void frames.push(flush)} />);
    await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
    const body = screen.getByTestId("log-body");
    let top = -120;
    const written: number[] = [];
    Object.defineProperty(body, "scrollTop", { configurable: true, get: () => top, set: (value: number) => void written.push((top = value)) });
    Object.defineProperty(body, "scrollHeight", { configurable: true, get: () => 1000 });
    Object.defineProperty(body, "clientHeight", { configurable: true, get: () => 200 });
    fireEvent.scroll(body);
    act(() => fake.emit("log:line", "one\n"));
    act(() => frames.shift()!());
    expect(written).toEqual([0]);
    // Back at the end: the next lines write nothing.
    fireEvent.scroll(body);
    act(() => fake.emit("log:line", "two\n"));
    act(() => frames.shift()!());
    expect(written).toEqual([0]);
    // 120 px above the end, Follow unticked: the column turns the usual way, still 120 px above the end.
    top = -120;
    await userEvent.click(screen.getByRole("checkbox", { name: "Follow" }));
    expect(body).toHaveClass("flex-col");
    expect(body).not.toHaveClass("flex-col-reverse");
    expect(written.at(-1)).toBe(1000 - 200 - 120);
    expect(lineTexts()).toEqual(["one", "two"]);
  });

  it("takes a stream in once a second while a run is under way and twice a second after it, reading the spacing at each ask", () => {
    vi.useFakeTimers();
    try {
      const frames: (() => void)[] = [];
      let running = true;
      const schedule = spacedFrames(() => (running ? logRunIntakeSpacingMs : logIntakeSpacingMs), (flush) => void frames.push(flush));
      let intakes = 0;
      let pending = false;
      const stream = (ms: number) => {
        const before = intakes;
        for (let t = 0; t < ms; t += 16) {
          if (!pending) {
            pending = true;
            schedule(() => {
              pending = false;
              intakes += 1;
            });
          }
          vi.advanceTimersByTime(16);
          frames.splice(0).forEach((flush) => flush());
        }
        return intakes - before;
      };
      expect(stream(4_000)).toBeGreaterThanOrEqual(4_000 / logRunIntakeSpacingMs);
      expect(intakes).toBeLessThanOrEqual(4_000 / logRunIntakeSpacingMs + 1);
      running = false;
      const after = stream(4_000);
      expect(after).toBeGreaterThanOrEqual(4_000 / logIntakeSpacingMs - 1);
      expect(after).toBeLessThanOrEqual(4_000 / logIntakeSpacingMs + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("left to itself, takes in a stream of lines a few times a second, the first at once, and never drops the last", () => {
    vi.useFakeTimers();
    try {
      const frames: (() => void)[] = [];
      const runFrames = () => frames.splice(0).forEach((flush) => flush());
      const schedule = spacedFrames(logIntakeSpacingMs, (flush) => void frames.push(flush));
      let intakes = 0;
      let pending = false;
      // As the panel asks: once per batch of lines, again only after the last intake ran.
      const lineCame = () => {
        if (pending) return;
        pending = true;
        schedule(() => {
          pending = false;
          intakes += 1;
        });
      };
      lineCame();
      runFrames();
      expect(intakes).toBe(1);
      // A line at every frame for two seconds.
      for (let t = 0; t < 2_000; t += 16) {
        lineCame();
        vi.advanceTimersByTime(16);
        runFrames();
      }
      expect(intakes).toBeGreaterThanOrEqual(2_000 / logIntakeSpacingMs);
      expect(intakes).toBeLessThanOrEqual(2_000 / logIntakeSpacingMs + 2);
      // The last line still comes in once the wait is over.
      vi.advanceTimersByTime(logIntakeSpacingMs);
      runFrames();
      expect(pending).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  // A run's lines go by a few times a second; its last ones show when it ends, whether they came
  // just before the end or just after it (the echo of its summary line is still on its way).
  it.each([
    ["just before its end", ["last of the run"], ["summary"]],
    ["just after its end", [], ["last of the run", "summary"]],
  ])("open during a run, shows the run's last lines when it ends, when they came %s", async (_when, before, after) => {
    fake.reply("log_backlog", []);
    vi.useFakeTimers();
    try {
      const { rerender } = render(<LogPanel open busy onClose={() => {}} />);
      await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
      const tick = async (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
      // A line a frame until an intake has just been drawn, a second or more into the run.
      let shown = lineTexts().length;
      let intakes = 0;
      for (let t = 0; ; t += 16) {
        act(() => fake.emit("log:line", `line ${t}`));
        await tick(16);
        if (lineTexts().length === shown) continue;
        shown = lineTexts().length;
        intakes += 1;
        if (t >= 1_000) break;
      }
      // Paced while the run goes on: not a drawing per frame.
      expect(intakes).toBeLessThanOrEqual(1_000 / logIntakeSpacingMs + 2);
      for (const line of before) act(() => fake.emit("log:line", line));
      rerender(<LogPanel open busy={false} onClose={() => {}} />);
      await tick(5);
      for (const line of after) act(() => fake.emit("log:line", line));
      await tick(40);
      expect(lineTexts().slice(-2)).toEqual(["last of the run", "summary"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("open and left to itself, draws a line a frame for two seconds a few times a second, not at every frame", async () => {
    fake.reply("log_backlog", []);
    vi.useFakeTimers();
    try {
      render(<LogPanel open onClose={() => {}} />);
      await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
      const counts: string[] = [];
      const observer = new MutationObserver(() => {
        const shown = screen.getByText(/^\d+\+? lines$/).textContent ?? "";
        if (counts.at(-1) !== shown) counts.push(shown);
      });
      observer.observe(screen.getByRole("region", { name: "Log" }), { subtree: true, characterData: true, childList: true });
      for (let t = 0; t < 2_000; t += 16) {
        act(() => fake.emit("log:line", `line ${t}`));
        await act(async () => void (await vi.advanceTimersByTimeAsync(16)));
      }
      await act(async () => void (await vi.advanceTimersByTimeAsync(logIntakeSpacingMs + 50)));
      observer.disconnect();
      expect(counts.length).toBeLessThanOrEqual(2_000 / logIntakeSpacingMs + 2);
      expect(counts.at(-1)).toBe(`${Math.ceil(2_000 / 16)} lines`);
    } finally {
      vi.useRealTimers();
    }
  });
});

