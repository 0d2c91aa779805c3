// The one place that talks to the window shell. The GTK shell registers a script
// message handler with reply named "porvale", answers each message with an envelope
// (the value or the failure, and the events that ride along) and calls
// window.__porvale_emit to deliver the other events; see README.md in this folder for
// the whole contract.

export type BridgeMessage = (
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "dialog"; type: DialogType; options: Record<string, unknown> }
) & {
  /** The page's log lines written since its last message, logged before this one is taken up. */
  lines?: PageLine[];
};

export type DialogType = "open" | "save" | "message" | "ask";

type EventHandler = (payload: unknown) => void;

interface MessageHandler {
  postMessage(message: BridgeMessage): Promise<unknown>;
}

interface PorvaleWindow {
  webkit?: { messageHandlers?: { porvale?: MessageHandler } };
  __porvale_emit?: (event: string, payload: unknown) => void;
}

const host = window as unknown as PorvaleWindow;
const listeners = new Map<string, Set<EventHandler>>();

/** Turns whatever a rejected promise carried into the plain error text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

/**
 * What the window answers a message with: the command's value or its failure text, and
 * the events that came before the answer when they ride inside it (a JSON array text of
 * [name, payload] pairs).
 */
interface Answer {
  value?: unknown;
  error?: unknown;
  events?: unknown;
}

/** One line of the page's own for the native log. */
export interface PageLine {
  level: string;
  message: string;
  fields: Record<string, string>;
}

/** The most lines one message carries; the native side refuses more. */
export const pageLinesPerMessage = 64;

// The page's lines not sent yet. They ride, in order, with the page's next message (a file's
// lines with its command), or go in a message of their own at the end of the task that wrote
// them: a file-by-file run pays no message for its lines.
const waitingLines: PageLine[] = [];

/** Queues a line for the native log; it never waits and never fails. */
export function queuePageLine(line: PageLine): void {
  waitingLines.push(line);
  if (waitingLines.length === 1) queueMicrotask(sendWaitingLines);
}

function sendLines(lines: PageLine[]): void {
  send({ kind: "invoke", cmd: "log_from_frontend", args: { lines } }).catch(() => {});
}

function sendWaitingLines(): void {
  while (waitingLines.length > 0) sendLines(waitingLines.splice(0, pageLinesPerMessage));
}

/**
 * Sends one message to the native side with the page's lines that wait; rejects with the
 * error text as a plain string.
 */
export function post(message: BridgeMessage): Promise<unknown> {
  // A long burst goes ahead in messages of its own; the last lines ride.
  while (waitingLines.length > pageLinesPerMessage) sendLines(waitingLines.splice(0, pageLinesPerMessage));
  if (waitingLines.length === 0) return send(message);
  return send({ ...message, lines: waitingLines.splice(0) });
}

async function send(message: BridgeMessage): Promise<unknown> {
  const handler = host.webkit?.messageHandlers?.porvale;
  if (!handler) throw "The native bridge is not available.";
  let reply: unknown;
  try {
    reply = await handler.postMessage(message);
  } catch (reason) {
    throw errorText(reason);
  }
  if (!reply || typeof reply !== "object") throw "The window's answer could not be read.";
  const answer = reply as Answer;
  // The events first, as if they had come on their own just before the answer.
  if (typeof answer.events === "string") emitAll(answer.events);
  if ("error" in answer) throw errorText(answer.error);
  return answer.value === undefined ? null : answer.value;
}

function emitAll(events: string): void {
  let list: unknown;
  try {
    list = JSON.parse(events);
  } catch (error) {
    console.error("events that came with an answer could not be read", error);
    return;
  }
  if (!Array.isArray(list)) return;
  // Through the same door as the events that come on their own.
  const emit = host.__porvale_emit ?? dispatch;
  for (const pair of list) {
    if (!Array.isArray(pair) || typeof pair[0] !== "string") continue;
    try {
      emit(pair[0], pair[1]);
    } catch (error) {
      console.error(error);
    }
  }
}

function dispatch(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  // A handler may unsubscribe itself (or others) while we iterate: walk a copy.
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`handler of ${event} failed`, error);
    }
  }
}

export function subscribe(event: string, handler: EventHandler): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  // Wrap so that the same function subscribed twice gets two independent subscriptions.
  const entry: EventHandler = (payload) => handler(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
    if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
  };
}

host.__porvale_emit = dispatch;
