// A stand-in for the window shell's side of the bridge, for tests. It installs
// itself where the shell's script message handler would be, so the real bridge
// code runs unchanged against it. The install function is self-contained (it
// uses nothing from outside its own body) so that browser tests can hand it to
// Playwright's addInitScript and drive it through window.__porvaleFake.
// Commands are named from the page's map of commands, so a test cannot script a
// command the page does not have; what a handler answers is left open, so that a
// test can also answer as a misbehaving native side would.
import type { CommandArgs, CommandName } from "./commands";
import type { EventName } from "./events";

export type FakeHandler<C extends CommandName = CommandName> = (args: CommandArgs<C>) => unknown;

/**
 * When the events a command's handler emits reach the page: "inline" at once, as
 * emitted; "riding" inside the command's answer, as the window hands a few events
 * that came just before it; "after-reply" only once the page has taken the command's
 * reply, in order; "shuffled" after the reply as well, in a shuffled order and each one
 * twice. The last two play a native side whose event forwarding lags behind its replies.
 */
export type EventDelivery = "inline" | "riding" | "after-reply" | "shuffled";

export type FakeCall =
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "dialog"; type: "open" | "save" | "message" | "ask"; options: Record<string, unknown> };

export interface FakeBridge {
  /** Every invoke and dialog message, in the order the page sent them. */
  calls: FakeCall[];
  /** Arguments of every call of one command, oldest first. */
  argsOf<C extends CommandName>(cmd: C): CommandArgs<C>[];
  /** The page's log lines across the "log_from_frontend" messages that carried them, oldest first. */
  pageLines(): CommandArgs<"log_from_frontend">["lines"];
  /** Answers a command with a function of its arguments; throwing (a text or an Error) rejects. */
  handle<C extends CommandName>(cmd: C, handler: FakeHandler<C>): void;
  /** Answers a command with a fixed value. */
  reply(cmd: CommandName, value: unknown): void;
  /** Rejects a command with a fixed error text. */
  fail(cmd: CommandName, text: string): void;
  /** Queues the answer of the next dialog of that type (open: a path, a list or null; save: a path or null; ask: a bool). */
  answerDialog(type: "open" | "save" | "message" | "ask", answer: unknown): void;
  /** Makes the next dialog of that type fail with the text. */
  failDialog(type: "open" | "save" | "message" | "ask", text: string): void;
  /** Keeps the next dialog of that type open, as a user still reading it, until `releaseDialog` answers it. */
  holdDialog(type: "open" | "save" | "message" | "ask"): void;
  /** Answers the oldest dialog of that type that `holdDialog` keeps (asked already, or the next one asked). */
  releaseDialog(type: "open" | "save" | "message" | "ask", answer: unknown): void;
  /** Delivers a native event to the page; the payload is left open, so a test can send what a misbehaving side would. */
  emit(event: EventName, payload?: unknown): void;
  /** Delivers one file-drag event ("enter", "over", "leave" or "drop"). */
  dragEvent(type: "enter" | "over" | "leave" | "drop", paths?: string[], position?: { x: number; y: number }): void;
  /** Files dragged in and dropped: enter, over, then drop with the paths. */
  drop(paths: string[], position?: { x: number; y: number }): void;
  /** Sets how events emitted inside a command's handler are delivered (the default: the host's __porvaleFakeEvents, else "inline"). */
  deliverEvents(mode: EventDelivery): void;
  /** Resolves once every event held back for after a reply has been delivered. */
  settled(): Promise<void>;
  /** Forgets calls, handlers and queued dialog answers. */
  reset(): void;
}

export function installFakeBridge(target?: unknown): FakeBridge {
  const host = (target ?? window) as {
    webkit?: unknown;
    __porvale_emit?: (event: string, payload: unknown) => void;
    __porvaleFake?: FakeBridge;
    __porvaleFakeEvents?: EventDelivery;
  };
  type DialogType = "open" | "save" | "message" | "ask";
  type Answer = { ok: true; value: unknown } | { ok: false; text: string } | { ok: "held"; value: Promise<unknown> };

  const wire = (value: unknown): unknown => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  const handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  // Hints the page sends whatever the window does with them: recorded, answered without a
  // script (a fake window collects nothing).
  const hints = new Map<string, () => unknown>([["release_memory", () => ({ collected: false })]]);
  const dialogAnswers = new Map<DialogType, Answer[]>();
  const calls: FakeCall[] = [];
  const releases = new Map<DialogType, ((answer: unknown) => void)[]>();
  const fallback: Record<DialogType, unknown> = { open: null, save: null, message: null, ask: false };
  const asText = (reason: unknown): string =>
    typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);

  let delivery: EventDelivery = host.__porvaleFakeEvents ?? "inline";
  // Events emitted while a handler runs, when they are to come after its reply.
  let holding: { event: string; payload: unknown }[] | null = null;
  let pendingDeliveries = 0;
  // A fixed seed, so a shuffled run can be replayed.
  let seed = 0x2f6b9d;
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const deliverNow = (event: string, payload: unknown) => {
    const emit = host.__porvale_emit;
    if (emit) emit(event, wire(payload));
  };
  // Hands the held events over once the page has run what follows the reply.
  const deliverLater = (held: { event: string; payload: unknown }[]) => {
    if (held.length === 0) return;
    let order = held;
    if (delivery === "shuffled") {
      order = [...held, ...held];
      for (let i = order.length - 1; i > 0; i -= 1) {
        const j = Math.floor(random() * (i + 1));
        [order[i], order[j]] = [order[j], order[i]];
      }
    }
    pendingDeliveries += 1;
    setTimeout(() => {
      pendingDeliveries -= 1;
      for (const { event, payload } of order) deliverNow(event, payload);
    }, 0);
  };

  const queue = (type: DialogType, answer: Answer) => {
    const list = dialogAnswers.get(type) ?? [];
    list.push(answer);
    dialogAnswers.set(type, list);
  };

  const fake: FakeBridge = {
    calls,
    argsOf: <C extends CommandName>(cmd: C) =>
      calls.flatMap((call) => (call.kind === "invoke" && call.cmd === cmd ? [call.args as CommandArgs<C>] : [])),
    pageLines: () => fake.argsOf("log_from_frontend").flatMap((args) => args.lines),
    handle: (cmd, handler) => void handlers.set(cmd, handler as (args: Record<string, unknown>) => unknown),
    reply: (cmd, value) => void handlers.set(cmd, () => value),
    fail: (cmd, text) =>
      void handlers.set(cmd, () => {
        throw text;
      }),
    answerDialog: (type, answer) => queue(type, { ok: true, value: answer }),
    failDialog: (type, text) => queue(type, { ok: false, text }),
    holdDialog: (type) => {
      const value = new Promise<unknown>((resolve) => releases.set(type, [...(releases.get(type) ?? []), resolve]));
      queue(type, { ok: "held", value });
    },
    releaseDialog: (type, answer) => releases.get(type)?.shift()?.(answer),
    emit: (event, payload) => {
      if (holding) holding.push({ event, payload: wire(payload) });
      else deliverNow(event, payload);
    },
    dragEvent: (type, paths = [], position = { x: 0, y: 0 }) => fake.emit(`drop:${type}` as const, { paths, position }),
    drop: (paths, position = { x: 0, y: 0 }) => {
      fake.dragEvent("enter", paths, position);
      // As the window sends them: the paths with the enter and the drop, none with a motion.
      fake.dragEvent("over", [], position);
      fake.dragEvent("drop", paths, position);
    },
    deliverEvents: (mode) => {
      delivery = mode;
    },
    settled: async () => {
      // One turn first, so that commands already sent have reached their handlers.
      do await new Promise((resolve) => setTimeout(resolve, 0));
      while (pendingDeliveries > 0);
    },
    reset: () => {
      calls.length = 0;
      handlers.clear();
      dialogAnswers.clear();
      releases.clear();
    },
  };

  // Like the window: a command answers with its value or its failure text, and the events
  // that ride along; only a message the window cannot read is rejected, with an Error.
  type Envelope = { value?: unknown; error?: string; events?: string };
  const answerWith = (envelope: Envelope, held: { event: string; payload: unknown }[]): Envelope => {
    if (delivery === "riding" && held.length > 0) {
      envelope.events = JSON.stringify(held.map(({ event, payload }) => [event, payload]));
    } else {
      deliverLater(held);
    }
    return envelope;
  };
  const postMessage = async (raw: unknown): Promise<unknown> => {
    const message = wire(raw) as {
      kind?: string;
      cmd?: string;
      type?: DialogType;
      args?: Record<string, unknown>;
      options?: Record<string, unknown>;
      lines?: unknown;
    };
    await Promise.resolve();
    // As the window does: lines riding with a message are logged first, through their own
    // command, whose answer goes to nobody.
    if (message.lines !== undefined && (message.kind === "invoke" || message.kind === "dialog")) {
      const args = { lines: message.lines };
      calls.push({ kind: "invoke", cmd: "log_from_frontend", args });
      try {
        void Promise.resolve(handlers.get("log_from_frontend")?.(args)).catch(() => {});
      } catch {
        // the page never hears of its lines
      }
    }
    if (message.kind === "invoke" && typeof message.cmd === "string") {
      const args = message.args ?? {};
      calls.push({ kind: "invoke", cmd: message.cmd, args });
      const handler = handlers.get(message.cmd) ?? hints.get(message.cmd);
      if (!handler) return { error: `unknown command ${message.cmd}` };
      // Only what the handler emits before it returns is the command's own.
      const held: { event: string; payload: unknown }[] = [];
      const outer = holding;
      if (delivery !== "inline") holding = held;
      let answer: unknown;
      try {
        answer = handler(args);
      } catch (reason) {
        holding = outer;
        return answerWith({ error: asText(reason) }, held);
      }
      holding = outer;
      let envelope: Envelope;
      try {
        envelope = { value: wire(await answer) };
      } catch (reason) {
        envelope = { error: asText(reason) };
      }
      return answerWith(envelope, held);
    }
    if (message.kind === "dialog" && message.type && message.type in fallback) {
      const type = message.type;
      calls.push({ kind: "dialog", type, options: message.options ?? {} });
      const answer = dialogAnswers.get(type)?.shift();
      if (!answer) return { value: fallback[type] };
      if (answer.ok === "held") return { value: wire(await answer.value) };
      if (!answer.ok) return { error: answer.text };
      return { value: wire(answer.value) };
    }
    throw new Error("malformed bridge message");
  };

  host.webkit = { messageHandlers: { porvale: { postMessage } } };
  host.__porvaleFake = fake;
  return fake;
}
