// The sentences a failed connect or a taken Device shows in the error banner.

export const deviceTakenText =
  "Another app has taken the phone's USB connection. Quit Google Drive, Dropbox or Preview if any are open, then plug the phone in again. If Android File Transfer is installed, uninstall it: it restarts itself every time a phone is connected, so closing it is not enough.";

export function connectFailureText(text: string): string {
  const lower = text.toLowerCase();
  if (["no mtp", "no such device", "not found"].some((needle) => lower.includes(needle))) {
    return `Device is connected but not sharing files. On the Device, tap the USB notification and choose File transfer, then connect again. (${text})`;
  }
  if (lower.includes("held exclusively") || lower.includes("another app has taken")) {
    return `The Device's USB interface is held. Usually that is the last session still closing and it clears within a few seconds; if it does not, unplug the Device and plug it back in. If it keeps happening, another app has it: quit Google Drive, Dropbox or Preview, and uninstall Android File Transfer, which restarts itself on every connect. (${text})`;
  }
  return `Could not connect to the Device: ${text}`;
}

/** Delay before automatic connect attempt n (0-based): 800 ms doubling up to 6,400 ms. */
export const autoConnectDelay = (attempts: number) => 800 * 2 ** Math.min(attempts, 3);
export const autoConnectLimit = 6;
