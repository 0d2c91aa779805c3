// Checked by tsc only, never run: every line below an @ts-expect-error must fail to
// compile, and tsc fails on the directive if the map of events ever lets it through.
import { listenEvent, namedHandler } from "../src/bridge";
import type { FakeBridge } from "../src/bridge/fake";
import type { NativeEventHandlers } from "../src/hooks/use-native-events";

export function misspeltEvents(fake: FakeBridge): void {
  // @ts-expect-error: there is no event "device:connect"
  void listenEvent("device:connect", () => {});
  // @ts-expect-error: "walk:chunk" carries a chunk, not a text
  void listenEvent("walk:chunk", (chunk: string) => chunk);
  // @ts-expect-error: "options:show-hidden" carries a boolean
  namedHandler("options:show-hidden", (value: string) => value);
  // @ts-expect-error: the fake emits only the native side's events
  fake.emit("device:disconnect");
  // @ts-expect-error: a handler map names only known events
  const handlers: NativeEventHandlers = { "walk:chunks": () => {} };
  void handlers;
}

export function wellFormedEvents(fake: FakeBridge): void {
  void listenEvent("walk:chunk", (chunk) => chunk.tab_id);
  void listenEvent("log:line", (line) => line.length);
  namedHandler("transfer:progress", (progress) => progress.bytes_transferred);
  fake.emit("device:disconnected", { reason: "MTP error: I/O error" });
}
