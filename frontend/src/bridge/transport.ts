// The one place that talks to the window shell. The GTK shell registers a script
// message handler with reply named "porvale", answers each message with an envelope
// (the value or the failure, and the events that ride along) and calls
// window.__porvale_emit to deliver the other events; see README.md in this folder for
// the whole contract.

export type BridgeMessage =
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "dialog"; type: DialogType; options: Record<string, unknown> };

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

/** Sends one message to the native side; rejects with the error text as a plain string. */
export async function post(message: BridgeMessage): Promise<unknown> {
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
