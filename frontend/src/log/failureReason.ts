import { errorText, isNativeText, type NativeTextName } from "../bridge";

export interface FailureReasonRule {
  text: NativeTextName;
  reason: string;
}

/** Ordered: the first rule whose native text matches gives the reason. */
export const failureReasonRules: FailureReasonRule[] = [
  { text: "nameTaken", reason: "name already taken" },
  { text: "checksumMismatch", reason: "checksum mismatch" },
  { text: "sizeMismatch", reason: "size mismatch" },
  { text: "cancelled", reason: "stopped" },
  { text: "noSession", reason: "no Device" },
  { text: "staleHandle", reason: "handle went stale" },
  { text: "storageFull", reason: "Storage full" },
  { text: "undescribed", reason: "the Device would not describe an Object" },
  { text: "unsupported", reason: "the Device cannot do that" },
  { text: "cannotDo", reason: "the Device cannot do that" },
  { text: "connectionDropped", reason: "the Connection dropped" },
];

export function failureReason(error: unknown): string {
  const text = errorText(error);
  return failureReasonRules.find((rule) => isNativeText(rule.text, text))?.reason ?? "";
}

export function reasonSuffix(error: unknown): string {
  const reason = failureReason(error);
  return reason ? `: ${reason}` : "";
}
