// The sentences a failed connect or a taken Device shows in the error banner.
import { interfaceHolder, isNativeText } from "../bridge";
import { RELEASE_ADVICE } from "../lib/platform";

export const deviceTakenText = `Another program has taken the phone's USB connection. ${RELEASE_ADVICE} Then plug the phone in again.`;

/**
 * What a failed connect says about the Device: it shares no files (only charging), it is
 * held, this user may not open it, or something else.
 */
export type ConnectFailureKind = "not-sharing" | "closing" | "held" | "access" | "other";

export function connectFailureKind(text: string): ConnectFailureKind {
  if (isNativeText("notSharing", text)) return "not-sharing";
  if (isNativeText("stillClosing", text)) return "closing";
  if (isNativeText("held", text)) return "held";
  if (isNativeText("noAccess", text)) return "access";
  return "other";
}

/**
 * A failure only the user can cure (switch the Device to File transfer, quit the program
 * holding it, get access): trying again on our own changes nothing, so the automatic
 * attempts stop there; the probe or a replug announces the Device again once it is free.
 */
export const needsTheUser = (kind: ConnectFailureKind) => kind !== "other" && kind !== "closing";

export function connectFailureText(text: string): string {
  const kind = connectFailureKind(text);
  if (kind === "not-sharing") {
    return `Device is connected but not sharing files. On the Device, tap the USB notification and choose File transfer, then connect again. (${text})`;
  }
  if (kind === "closing") {
    return `The last connection to the Device is still closing, so the Device could not be opened again yet. Connect again in a moment; if it keeps happening, unplug the Device and plug it back in. (${text})`;
  }
  if (kind === "held") {
    const holder = interfaceHolder(text);
    if (holder) return `The Device's USB interface is held by ${holder}. ${RELEASE_ADVICE} Then connect again. (${text})`;
    return `The Device's USB interface is held. Usually that is the last session still closing and it clears within a few seconds; if it does not, unplug the Device and plug it back in. If it keeps happening, another program has it. ${RELEASE_ADVICE} (${text})`;
  }
  // A failure without words still reads as a sentence, never as a bare colon.
  return text.trim() ? `Could not connect to the Device: ${text}` : "Could not connect to the Device.";
}

/** While a connect waits for the USB interface that this program's last session still holds as it closes. */
export const waitingForCloseText =
  "The last connection to the Device is still closing. Waiting for it: the connect keeps trying for up to 20 seconds.";

/** While a connect keeps trying a USB interface that another program holds. */
export const waitingForHolderText =
  "Another program holds the Device's USB connection. Waiting for it to let go: the connect keeps trying for up to 20 seconds.";

/**
 * The session ended by a transport failure before anything was done in it, so the page
 * does not connect again on its own: the failure's words and how to try again.
 */
export function sessionHeldText(reason: string): string {
  const words = reason.trim();
  if (words && connectFailureKind(words) === "held") return `${deviceTakenText} (${words})`;
  const why = words ? ` (${words})` : "";
  return `The connection to the Device dropped${why}. It is not reconnected on its own, since that would only drop it again: press Connect to try again, or unplug the Device and plug it back in.`;
}

/** Delay before automatic connect attempt n (0-based): 800 ms doubling up to 6,400 ms. */
export const autoConnectDelay = (attempts: number) => 800 * 2 ** Math.min(attempts, 3);
export const autoConnectLimit = 6;
