// A stand-in for the window shell's side of the bridge, for tests. It installs
// itself where the shell's script message handler would be, so the real bridge
// code runs unchanged against it. The install function is self-contained (it
// uses nothing from outside its own body) so that browser tests can hand it to
// Playwright's addInitScript and drive it through window.__porvaleFake.

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export type FakeCall =
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "dialog"; type: "open" | "save" | "message" | "ask"; options: Record<string, unknown> };

export interface FakeBridge {
  /** Every invoke and dialog message, in the order the page sent them. */
  calls: FakeCall[];
  /** Arguments of every call of one command, oldest first. */
  argsOf(cmd: string): Record<string, unknown>[];
  /** Answers a command with a function of its arguments; throwing (a text or an Error) rejects. */
  handle(cmd: string, handler: FakeHandler): void;
  /** Answers a command with a fixed value. */
  reply(cmd: string, value: unknown): void;
  /** Rejects a command with a fixed error text. */
  fail(cmd: string, text: string): void;
  /** Queues the answer of the next dialog of that type (open: a path, a list or null; save: a path or null; ask: a bool). */
  answerDialog(type: "open" | "save" | "message" | "ask", answer: unknown): void;
  /** Makes the next dialog of that type fail with the text. */
  failDialog(type: "open" | "save" | "message" | "ask", text: string): void;
  /** Delivers a native event to the page. */
  emit(event: string, payload?: unknown): void;
  /** Delivers one file-drag event ("enter", "over", "leave" or "drop"). */
  dragEvent(type: "enter" | "over" | "leave" | "drop", paths?: string[], position?: { x: number; y: number }): void;
  /** Files dragged in and dropped: enter, over, then drop with the paths. */
  drop(paths: string[], position?: { x: number; y: number }): void;
  /** Forgets calls, handlers and queued dialog answers. */
  reset(): void;
}

export function installFakeBridge(target?: unknown): FakeBridge {
  const host = (target ?? window) as {
    webkit?: unknown;
    __porvale_emit?: (event: string, payload: unknown) => void;
    __porvaleFake?: FakeBridge;
  };
  type DialogType = "open" | "save" | "message" | "ask";
  type Answer = { ok: true; value: unknown } | { ok: false; text: string };

  const wire = (value: unknown): unknown => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const handlers = new Map<string, FakeHandler>();
  const dialogAnswers = new Map<DialogType, Answer[]>();
  const calls: FakeCall[] = [];
  const fallback: Record<DialogType, unknown> = { open: null, save: null, message: null, ask: false };
  const asText = (reason: unknown): string =>
    typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);

  const queue = (type: DialogType, answer: Answer) => {
    const list = dialogAnswers.get(type) ?? [];
    list.push(answer);
    dialogAnswers.set(type, list);
  };

  const fake: FakeBridge = {
    calls,
    argsOf: (cmd) =>
      calls.flatMap((call) => (call.kind === "invoke" && call.cmd === cmd ? [call.args] : [])),
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    reply: (cmd, value) => void handlers.set(cmd, () => value),
    fail: (cmd, text) =>
      void handlers.set(cmd, () => {
        throw text;
      }),
    answerDialog: (type, answer) => queue(type, { ok: true, value: answer }),
    failDialog: (type, text) => queue(type, { ok: false, text }),
    emit: (event, payload) => {
      const emit = host.__porvale_emit;
      if (emit) emit(event, wire(payload));
    },
    dragEvent: (type, paths = [], position = { x: 0, y: 0 }) => fake.emit(`drop:${type}`, { paths, position }),
    drop: (paths, position = { x: 0, y: 0 }) => {
      fake.dragEvent("enter", paths, position);
      fake.dragEvent("over", paths, position);
      fake.dragEvent("drop", paths, position);
    },
    reset: () => {
      calls.length = 0;
      handlers.clear();
      dialogAnswers.clear();
    },
  };

  // Real WebKit rejects with an Error whose message is the native text; so does the fake.
  const postMessage = async (raw: unknown): Promise<unknown> => {
    const message = wire(raw) as {
      kind?: string;
      cmd?: string;
      type?: DialogType;
      args?: Record<string, unknown>;
      options?: Record<string, unknown>;
    };
    await Promise.resolve();
    if (message.kind === "invoke" && typeof message.cmd === "string") {
      const args = message.args ?? {};
      calls.push({ kind: "invoke", cmd: message.cmd, args });
      const handler = handlers.get(message.cmd);
      if (!handler) throw new Error(`unknown command ${message.cmd}`);
      try {
        return wire(await handler(args));
      } catch (reason) {
        throw new Error(asText(reason));
      }
    }
    if (message.kind === "dialog" && message.type && message.type in fallback) {
      const type = message.type;
      calls.push({ kind: "dialog", type, options: message.options ?? {} });
      const answer = dialogAnswers.get(type)?.shift();
      if (!answer) return fallback[type];
      if (!answer.ok) throw new Error(answer.text);
      return wire(answer.value);
    }
    throw new Error("malformed bridge message");
  };

  host.webkit = { messageHandlers: { porvale: { postMessage } } };
  host.__porvaleFake = fake;
  return fake;
}
