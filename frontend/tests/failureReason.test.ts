import { waitFor } from "@testing-library/react";
import { invokeCommand, showMessage } from "../src/bridge";
import { installFakeBridge } from "../src/bridge/fake";
import { failureReason, reasonSuffix } from "../src/log/failureReason";
import { logFromFrontend, uiLog } from "../src/log/uiLog";

describe("failureReason", () => {
  it.each([
    ["photo.jpg already exists in this folder", "name already taken"],
    ["Checksum mismatch after download", "checksum mismatch"],
    ["size mismatch: wrote 3 of 4", "size mismatch"],
    ["Transfer cancelled", "stopped"],
    ["No device connected", "no Device"],
    ["MTP error: stale object handle", "handle went stale"],
    ["only 10 bytes free, need 20", "Storage full"],
    ["this Device would not describe 2 Object(s)", "the Device would not describe an Object"],
    ["Unsupported: move", "the Device cannot do that"],
    ["This Device cannot rename Objects", "the Device cannot do that"],
    ["the device does not support partial reads", "the Device cannot do that"],
    ["MTP error: operation timed out", "the Connection dropped"],
    ["MTP error: IO error", "the Connection dropped"],
    ["MTP error: I/O error: pipe stall", "the Connection dropped"],
    ["MTP error: I/O error: 0xe00002ed (the Device stopped responding)", "the Connection dropped"],
    ["Device disconnected", "the Connection dropped"],
    ["something unsupported: here", ""],
    ["something unsupported: and then disconnected", "the Connection dropped"],
    ["x already exists in this folder; disconnected", "name already taken"],
    ["Permission denied", ""],
  ])("%j gives %j", (text, reason) => {
    expect(failureReason(text)).toBe(reason);
  });

  it("reads Error objects and other values", () => {
    expect(failureReason(new Error("Transfer cancelled"))).toBe("stopped");
    expect(failureReason(42)).toBe("");
  });

  it("reasonSuffix is empty when no rule matches", () => {
    expect(reasonSuffix("MTP error: operation timed out")).toBe(": the Connection dropped");
    expect(reasonSuffix("Permission denied")).toBe("");
  });
});

describe("uiLog", () => {
  it("sends each level with its fields, an empty map when none are given, the lines of one task in one message", async () => {
    const fake = installFakeBridge();
    fake.reply("log_from_frontend", null);
    uiLog.info("opened folder", { path: "DCIM/Camera" });
    uiLog.warn("slow");
    uiLog.error("download failed", { detail: "x" });
    uiLog.debug("d");
    await waitFor(() => expect(fake.argsOf("log_from_frontend")).toHaveLength(1));
    expect(fake.argsOf("log_from_frontend")).toEqual([
      {
        lines: [
          { level: "info", message: "opened folder", fields: { path: "DCIM/Camera" } },
          { level: "warn", message: "slow", fields: {} },
          { level: "error", message: "download failed", fields: { detail: "x" } },
          { level: "debug", message: "d", fields: {} },
        ],
      },
    ]);
  });

  it("lines ride with the message sent after them, in order, and a long burst goes ahead in messages of 64", async () => {
    const fake = installFakeBridge();
    fake.reply("log_from_frontend", null);
    fake.reply("local_dirs", []);
    // The messages as the page posts them.
    type Posted = { kind: string; cmd?: string; args?: { lines?: unknown[] }; lines?: unknown[] };
    const porvale = (window as unknown as { webkit: { messageHandlers: { porvale: { postMessage(m: Posted): Promise<unknown> } } } })
      .webkit.messageHandlers.porvale;
    const posted: Posted[] = [];
    const postMessage = porvale.postMessage;
    porvale.postMessage = (message) => {
      posted.push(message);
      return postMessage(message);
    };
    uiLog.info("first");
    uiLog.info("second");
    void invokeCommand("local_dirs", { paths: [] });
    for (let i = 0; i < 130; i += 1) uiLog.info(`burst ${i}`);
    void showMessage("done");
    uiLog.info("after");
    await waitFor(() => expect(fake.pageLines().at(-1)?.message).toBe("after"));
    const sent = posted.map((message) =>
      [
        message.kind === "dialog" ? "dialog" : message.cmd === "log_from_frontend" ? "lines" : message.cmd,
        (message.lines ?? message.args?.lines ?? []).length,
      ].join(" "),
    );
    expect(sent).toEqual(["local_dirs 2", "lines 64", "lines 64", "dialog 2", "lines 1"]);
    expect(fake.pageLines().map((line) => line.message)).toEqual([
      "first",
      "second",
      ...Array.from({ length: 130 }, (_, i) => `burst ${i}`),
      "after",
    ]);
  });

  it("a failure of the native log is dropped", async () => {
    const fake = installFakeBridge();
    fake.fail("log_from_frontend", "boom");
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    expect(logFromFrontend("info", "x")).toBeUndefined();
    await waitFor(() => expect(fake.argsOf("log_from_frontend")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
