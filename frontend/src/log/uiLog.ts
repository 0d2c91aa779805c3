import { queuePageLine } from "../bridge";

export type LogLevel = "info" | "warn" | "error" | "debug";
export type LogFields = Record<string, string>;

/**
 * Sends one line to the native log under the target "ui", before the page's next command;
 * never waits, never fails.
 */
export function logFromFrontend(level: LogLevel, message: string, fields: LogFields = {}): void {
  queuePageLine({ level, message, fields });
}

export const uiLog = {
  info: (message: string, fields?: LogFields) => logFromFrontend("info", message, fields),
  warn: (message: string, fields?: LogFields) => logFromFrontend("warn", message, fields),
  error: (message: string, fields?: LogFields) => logFromFrontend("error", message, fields),
  debug: (message: string, fields?: LogFields) => logFromFrontend("debug", message, fields),
};
