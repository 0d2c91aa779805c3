// The native failure texts the page tells apart. The wire carries failures as text by
// design, so these words are the page's whole knowledge of them: every one is checked
// against the native side's own text in the page-against-native suite
// (e2e-native/native-texts.spec.ts), so a reworded native message fails a test instead
// of silently switching a page behaviour off. Matching ignores letter case.

/** Words a native failure text contains (any of them), compared without regard to case. */
export interface NativeText {
  readonly words: readonly string[];
  /** Matches only at the start of the text. */
  readonly atStart?: boolean;
}

const anyOf = (...words: string[]): NativeText => ({ words });

export const nativeTexts = {
  /** `current_device` without a session. */
  noSession: anyOf("no device connected"),
  /** The Device left in the middle of a request (MTP Disconnected). */
  deviceLeft: anyOf("device disconnected"),
  /** A phone that is only charging: no MTP interface (MTP NoMtpInterface, NotFound). */
  notSharing: anyOf("no mtp", "not found"),
  /** A session of this program has not finished closing, so the USB interface may still be its own. */
  stillClosing: anyOf("previous connection to the device is still closing"),
  /** Another program holds the USB interface (MTP HeldExclusively, or the USB code's plain sentence). */
  held: anyOf("held exclusively", "another app has taken"),
  /** This user may not open the Device, or the Device refuses (MTP PermissionDenied, AccessDenied). */
  noAccess: anyOf("permission denied", "access denied"),
  /** The Device re-keyed an Object handle (MTP StaleHandle). */
  staleHandle: anyOf("stale object handle"),
  /** The name is taken in the folder (the engine's AlreadyExists). */
  nameTaken: anyOf("already exists in this folder"),
  /** A folder holds the taken name (the engine's AlreadyExists of a folder), which no file replaces. */
  nameTakenByFolder: anyOf("already exists in this folder as a folder"),
  checksumMismatch: anyOf("checksum mismatch"),
  sizeMismatch: anyOf("size mismatch"),
  cancelled: anyOf("transfer cancelled"),
  storageFull: anyOf("bytes free, need"),
  /** Objects the Device would not describe (also the page's own path-resolution text). */
  undescribed: anyOf("would not describe"),
  /** The engine's Unsupported case. */
  unsupported: { words: ["unsupported:"], atStart: true },
  /** The Device lacks a capability (renaming, moving). */
  cannotDo: anyOf("cannot rename", "does not support"),
  /** The connection dropped: a local or MTP I/O error, silence, a departure. */
  connectionDropped: anyOf("io error", "i/o error", "stopped responding", "timed out", "disconnected"),
} as const satisfies Record<string, NativeText>;

export type NativeTextName = keyof typeof nativeTexts;

/** Whether the native failure `text` is the named one. */
export function isNativeText(name: NativeTextName, text: string): boolean {
  const known: NativeText = nativeTexts[name];
  const lower = text.toLowerCase();
  return known.words.some((word) => (known.atStart ? lower.startsWith(word) : lower.includes(word)));
}

/** The programs a held interface's text names ("gvfsd-mtp (pid 1234)"), when the native side found any. */
export function interfaceHolder(text: string): string | null {
  const found = /: held by (.+)$/.exec(text);
  return found ? found[1] : null;
}
