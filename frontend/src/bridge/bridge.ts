import type { CommandArgsParam, CommandName, CommandResult } from "./commands";
import type { EventHandler, EventName } from "./events";
import { post, subscribe } from "./transport";

/**
 * Calls a native command with one object of named arguments. Resolves to the
 * command's JSON result; rejects with the native error text as a plain string.
 */
export function invokeCommand<C extends CommandName>(cmd: C, ...[args]: CommandArgsParam<C>): Promise<CommandResult<C>> {
  return post({ kind: "invoke", cmd, args: (args ?? {}) as Record<string, unknown> }) as Promise<CommandResult<C>>;
}

/**
 * Subscribes to a native event. Resolves to the function that ends the
 * subscription. Events emitted before the subscription are not replayed.
 */
export function listenEvent<E extends EventName>(event: E, handler: EventHandler<E>): Promise<() => void> {
  return Promise.resolve(subscribe(event, handler as (payload: unknown) => void));
}
