import { errorText } from "../bridge";

export interface FailureReasonRule {
  test: (lowerText: string) => boolean;
  reason: string;
}

const contains = (...patterns: string[]) => (text: string) => patterns.some((pattern) => text.includes(pattern));

/** Ordered: the first rule that matches gives the reason. Texts are compared lower-cased. */
export const failureReasonRules: FailureReasonRule[] = [
  { test: contains("already exists in this folder"), reason: "name already taken" },
  { test: contains("checksum mismatch"), reason: "checksum mismatch" },
  { test: contains("size mismatch"), reason: "size mismatch" },
  { test: contains("transfer cancelled"), reason: "stopped" },
  { test: contains("no device connected"), reason: "no Device" },
  { test: contains("stale object handle"), reason: "handle went stale" },
  { test: contains("bytes free, need"), reason: "Storage full" },
  { test: contains("would not describe"), reason: "the Device would not describe an Object" },
  {
    test: (text) => text.startsWith("unsupported:") || contains("cannot rename", "does not support")(text),
    reason: "the Device cannot do that",
  },
  { test: contains("io error", "not responding", "timed out", "disconnected"), reason: "the Connection dropped" },
];

export function failureReason(error: unknown): string {
  const text = errorText(error).toLowerCase();
  return failureReasonRules.find((rule) => rule.test(text))?.reason ?? "";
}

export function reasonSuffix(error: unknown): string {
  const reason = failureReason(error);
  return reason ? `: ${reason}` : "";
}
