import { invokeCommand } from "../bridge";

export type LogLevel = "info" | "warn" | "error" | "debug";
export type LogFields = Record<string, string>;

/** Sends one line to the native log under the target "ui"; never waits, never fails. */
export function logFromFrontend(level: LogLevel, message: string, fields: LogFields = {}): void {
  invokeCommand("log_from_frontend", { level, message, fields }).catch(() => {});
}

export const uiLog = {
  info: (message: string, fields?: LogFields) => logFromFrontend("info", message, fields),
  warn: (message: string, fields?: LogFields) => logFromFrontend("warn", message, fields),
  error: (message: string, fields?: LogFields) => logFromFrontend("error", message, fields),
  debug: (message: string, fields?: LogFields) => logFromFrontend("debug", message, fields),
};
