import { askYesNo, invokeCommand, listenEvent, onFileDrop, showMessage, showOpenDialog, showSaveDialog } from "../src/bridge";
import { installFakeBridge, type FakeBridge } from "../src/bridge/fake";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});

describe("invokeCommand", () => {
  it("sends the name and arguments and resolves to the result", async () => {
    fake.handle("walk", (args) => [{ id: 1, echo: args.storageId }]);
    await expect(invokeCommand("walk", { storageId: 4 })).resolves.toEqual([{ id: 1, echo: 4 }]);
    expect(fake.calls).toEqual([{ kind: "invoke", cmd: "walk", args: { storageId: 4 } }]);
  });

  it("sends an empty argument object when none is given, and null for no result", async () => {
    fake.handle("eject_device", () => undefined);
    await expect(invokeCommand("eject_device")).resolves.toBeNull();
    expect(fake.argsOf("eject_device")).toEqual([{}]);
  });

  it("rejects with the native text as a plain string", async () => {
    fake.fail("walk", "No device connected");
    const reason = await invokeCommand("walk", { storageId: 1 }).catch((error: unknown) => error);
    expect(reason).toBe("No device connected");
  });

  it("a handler's thrown Error becomes its message", async () => {
    fake.handle("rename_object", () => {
      throw new Error("Unsupported: rename");
    });
    await expect(invokeCommand("rename_object", { storageId: 1, objectHandle: 2, newName: "b" })).rejects.toBe("Unsupported: rename");
  });

  it("rejects with a text when no native side is there", async () => {
    delete (window as { webkit?: unknown }).webkit;
    await expect(invokeCommand("list_devices")).rejects.toBe("The native bridge is not available.");
  });
});

describe("answers that carry events", () => {
  // The window itself, answering each message with the envelope given.
  const answerWith = (envelope: unknown) => {
    (window as { webkit?: unknown }).webkit = {
      messageHandlers: { porvale: { postMessage: () => Promise.resolve(envelope) } },
    };
  };

  it.each([
    ["a value", { value: { bytes: 4 } }, { resolves: { bytes: 4 } }],
    ["a failure", { error: "Transfer cancelled" }, { rejects: "Transfer cancelled" }],
  ])("hand their events on, in order, before %s", async (_, answer, outcome) => {
    const seen: string[] = [];
    const undo = [
      await listenEvent("log:line", (line) => seen.push(`line ${line}`)),
      await listenEvent("transfer:progress", (p) => seen.push(`progress ${p.transfer_id}`)),
    ];
    answerWith({ ...answer, events: JSON.stringify([["log:line", "a"], ["transfer:progress", { transfer_id: 3 }], ["log:line", "b"]]) });
    const settled = invokeCommand("cancel_transfer").then(
      (value) => seen.push(`value ${JSON.stringify(value)}`),
      (reason: unknown) => seen.push(`failure ${String(reason)}`),
    );
    await settled;
    const last = "resolves" in outcome ? `value ${JSON.stringify(outcome.resolves)}` : `failure ${outcome.rejects}`;
    expect(seen).toEqual(["line a", "progress 3", "line b", last]);
    undo.forEach((u) => u());
  });

  it("an event whose handler throws, or that cannot be read, costs only itself", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    const undo = [
      await listenEvent("log:show", () => {
        throw new Error("bad handler");
      }),
      await listenEvent("log:line", (line) => seen.push(line)),
    ];
    answerWith({ value: 1, events: JSON.stringify([["log:show", null], [7, "no name"], ["log:line", "after"]]) });
    await expect(invokeCommand("cancel_transfer")).resolves.toBe(1);
    expect(seen).toEqual(["after"]);
    answerWith({ value: 2, events: "[[not json" });
    await expect(invokeCommand("cancel_transfer")).resolves.toBe(2);
    undo.forEach((u) => u());
    spy.mockRestore();
  });

  it("an answer that is no envelope rejects with a text", async () => {
    answerWith(42);
    await expect(invokeCommand("cancel_transfer")).rejects.toBe("The window's answer could not be read.");
  });

  it("the fake hands a command's events inside its answer when asked to", async () => {
    fake.deliverEvents("riding");
    const seen: string[] = [];
    let seenInside = -1;
    const undo = await listenEvent("log:line", (line) => seen.push(line));
    fake.handle("cancel_transfer", () => {
      fake.emit("log:line", "inside");
      seenInside = seen.length;
      return null;
    });
    await invokeCommand("cancel_transfer").then(() => seen.push("answered"));
    expect(seenInside).toBe(0);
    expect(seen).toEqual(["inside", "answered"]);
    undo();
  });
});

describe("listenEvent", () => {
  it("delivers payloads until the subscription is undone", async () => {
    const seen: unknown[] = [];
    fake.emit("walk:chunk", { before: true });
    const undo = await listenEvent("walk:chunk", (payload) => seen.push(payload));
    fake.emit("walk:chunk", { tab_id: "tab-1", done: false });
    fake.emit("device:connected", null);
    undo();
    fake.emit("walk:chunk", { tab_id: "tab-1", done: true });
    expect(seen).toEqual([{ tab_id: "tab-1", done: false }]);
  });

  it("the same handler subscribed twice is called twice, and each undo ends one", async () => {
    const handler = vi.fn();
    const first = await listenEvent("log:line", handler);
    const second = await listenEvent("log:line", handler);
    fake.emit("log:line", "a");
    first();
    fake.emit("log:line", "b");
    second();
    fake.emit("log:line", "c");
    expect(handler.mock.calls).toEqual([["a"], ["a"], ["b"]]);
  });

  it("a failing handler does not stop the others", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    const a = await listenEvent("log:show", () => {
      throw new Error("bad handler");
    });
    const b = await listenEvent("log:show", after);
    fake.emit("log:show");
    expect(after).toHaveBeenCalledWith(null);
    a();
    b();
    spy.mockRestore();
  });
});

describe("dialogs", () => {
  it("open, save, ask and message send their options and return the answers", async () => {
    fake.answerDialog("open", ["/home/u/a.jpg", "/home/u/b.jpg"]);
    fake.answerDialog("save", "/home/u/porvale.log");
    fake.answerDialog("ask", true);
    await expect(showOpenDialog({ multiple: true })).resolves.toEqual(["/home/u/a.jpg", "/home/u/b.jpg"]);
    await expect(showSaveDialog({ defaultPath: "porvale.log" })).resolves.toBe("/home/u/porvale.log");
    await expect(askYesNo("Replace it?", { title: "Replace Object", kind: "warning" })).resolves.toBe(true);
    await expect(showMessage("Done")).resolves.toBeUndefined();
    expect(fake.calls).toEqual([
      { kind: "dialog", type: "open", options: { multiple: true } },
      { kind: "dialog", type: "save", options: { defaultPath: "porvale.log" } },
      { kind: "dialog", type: "ask", options: { title: "Replace Object", kind: "warning", message: "Replace it?" } },
      { kind: "dialog", type: "message", options: { message: "Done" } },
    ]);
  });

  it("cancelled dialogs give null and No", async () => {
    await expect(showOpenDialog({ directory: true })).resolves.toBeNull();
    await expect(showSaveDialog()).resolves.toBeNull();
    await expect(askYesNo("Sure?")).resolves.toBe(false);
  });

  it("a failing dialog rejects with its text", async () => {
    fake.failDialog("save", "no portal");
    await expect(showSaveDialog()).rejects.toBe("no portal");
  });
});

describe("file drops", () => {
  it("reports enter and drop with the paths and over without them, then stops when undone", async () => {
    const events: unknown[] = [];
    const undo = await onFileDrop((event) => events.push(event));
    fake.drop(["/tmp/a", "/tmp/b"], { x: 10, y: 20 });
    fake.dragEvent("leave");
    undo();
    fake.drop(["/tmp/c"]);
    expect(events).toEqual([
      { type: "enter", paths: ["/tmp/a", "/tmp/b"], position: { x: 10, y: 20 } },
      { type: "over", paths: [], position: { x: 10, y: 20 } },
      { type: "drop", paths: ["/tmp/a", "/tmp/b"], position: { x: 10, y: 20 } },
      { type: "leave", paths: [], position: { x: 0, y: 0 } },
    ]);
  });

  it("tolerates a payload without paths or position", async () => {
    const events: unknown[] = [];
    const undo = await onFileDrop((event) => events.push(event));
    fake.emit("drop:leave", null);
    undo();
    expect(events).toEqual([{ type: "leave", paths: [], position: { x: 0, y: 0 } }]);
  });
});
