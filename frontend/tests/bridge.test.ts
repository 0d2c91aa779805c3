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
  it("reports enter, over and drop with the paths, then stops when undone", async () => {
    const events: unknown[] = [];
    const undo = await onFileDrop((event) => events.push(event));
    fake.drop(["/tmp/a", "/tmp/b"], { x: 10, y: 20 });
    fake.dragEvent("leave");
    undo();
    fake.drop(["/tmp/c"]);
    expect(events).toEqual([
      { type: "enter", paths: ["/tmp/a", "/tmp/b"], position: { x: 10, y: 20 } },
      { type: "over", paths: ["/tmp/a", "/tmp/b"], position: { x: 10, y: 20 } },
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
