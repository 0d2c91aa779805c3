// Checked by tsc only (npm run build, npm run typecheck), never run: every line
// below an @ts-expect-error must fail to compile, and tsc fails on the directive
// if the map of commands ever lets that line through.
import { invokeCommand } from "../src/bridge";
import type { FakeBridge } from "../src/bridge/fake";

const wantsText = (_reply: Promise<string>) => {};

export function misspeltCalls(fake: FakeBridge): void {
  // @ts-expect-error: there is no command "list_storage"
  void invokeCommand("list_storage");
  // @ts-expect-error: "walk" has no key "parentHandel"
  void invokeCommand("walk", { storageId: 1, parentHandel: 2 });
  // @ts-expect-error: "walk" needs its storageId
  void invokeCommand("walk");
  // @ts-expect-error: "rename_object" needs its newName
  void invokeCommand("rename_object", { storageId: 1, objectHandle: 2 });
  // @ts-expect-error: "eject_device" takes no arguments
  void invokeCommand("eject_device", { deviceId: 4 });
  // @ts-expect-error: a transfer's own keys are snake_case, under "args"
  void invokeCommand("upload", { args: { storageId: 1, local_path: "/a", transfer_id: 1, delete_source: false, verify_checksum: false } });
  // @ts-expect-error: "walk" answers a listing, not a text
  wantsText(invokeCommand("walk", { storageId: 1 }));
  // @ts-expect-error: the fake scripts only the page's commands
  fake.reply("list_storage", []);
  // @ts-expect-error: nor does it record any other
  fake.argsOf("walk_streams");
}

export function wellFormedCalls(fake: FakeBridge): void {
  void invokeCommand("list_storages");
  void invokeCommand("walk", { storageId: 1, parentHandle: null });
  wantsText(invokeCommand("rename_object", { storageId: 1, objectHandle: 2, newName: "b" }));
  fake.handle("walk_streaming", (args) => ({ total: 0, skipped: 0, tab: args.tabId }));
}
