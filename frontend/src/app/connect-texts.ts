// The sentences a failed connect or a taken Device shows in the error banner.
import { RELEASE_ADVICE } from "../lib/platform";

export const deviceTakenText = `Another program has taken the phone's USB connection. ${RELEASE_ADVICE} Then plug the phone in again.`;

/** The programs the native side found holding the interface ("gvfsd-mtp (pid 1234)"), if it named any. */
function holderIn(text: string): string | null {
  const found = /: held by (.+)$/.exec(text);
  return found ? found[1] : null;
}

/**
 * What a failed connect says about the Device: it shares no files (only charging), it is
 * held, this user may not open it, or something else.
 */
export type ConnectFailureKind = "not-sharing" | "held" | "access" | "other";

export function connectFailureKind(text: string): ConnectFailureKind {
  const lower = text.toLowerCase();
  if (["no mtp", "no such device", "not found"].some((needle) => lower.includes(needle))) return "not-sharing";
  if (lower.includes("held exclusively") || lower.includes("another app has taken")) return "held";
  if (lower.includes("permission denied") || lower.includes("access denied")) return "access";
  return "other";
}

/**
 * A failure only the user can cure (switch the Device to File transfer, quit the program
 * holding it, get access): trying again on our own changes nothing, so the automatic
 * attempts stop there; the probe or a replug announces the Device again once it is free.
 */
export const needsTheUser = (kind: ConnectFailureKind) => kind !== "other";

export function connectFailureText(text: string): string {
  const kind = connectFailureKind(text);
  if (kind === "not-sharing") {
    return `Device is connected but not sharing files. On the Device, tap the USB notification and choose File transfer, then connect again. (${text})`;
  }
  if (kind === "held") {
    const holder = holderIn(text);
    if (holder) return `The Device's USB interface is held by ${holder}. ${RELEASE_ADVICE} Then connect again. (${text})`;
    return `The Device's USB interface is held. Usually that is the last session still closing and it clears within a few seconds; if it does not, unplug the Device and plug it back in. If it keeps happening, another program has it. ${RELEASE_ADVICE} (${text})`;
  }
  return `Could not connect to the Device: ${text}`;
}

/** Delay before automatic connect attempt n (0-based): 800 ms doubling up to 6,400 ms. */
export const autoConnectDelay = (attempts: number) => 800 * 2 ** Math.min(attempts, 3);
export const autoConnectLimit = 6;
