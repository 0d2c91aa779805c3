// The one place that decides whether the page may connect and reopen tabs on its own
// after a session ended by a transport failure. It decides by what ended the session:
//
// - a read the user did not ask for (a thumbnail) is switched off for the Device, so the
//   one automatic reconnect cannot repeat it; it stays off until the user's own Connect
//   or a replug;
// - a read of the connect itself (the storages, the tabs it reopens) holds the automatic
//   flow: reconnecting would only repeat it;
// - anything else is a command the user asked for: its words stay on screen, nothing
//   repeats it, and the session is connected again once.
//
// What the user presses in a session plays no part: one failure costs at most one
// automatic reconnect whatever the keys. The failures are matched to the end by their
// words (the end carries the failing command's text), so the order in which the failure
// and the end reach the page does not matter.

/** What the read that failed was, for the reads that are not the user's own commands. */
export type ClaimedRead = "thumbnail" | "connect";

const claimsKept = 64;

export class ReconnectGuard {
  private open = false;
  /** Failures of reads the user did not ask for, and of the connect's own reads, in this session and since its end. */
  private claims: { read: ClaimedRead; text: string }[] = [];
  /** The words of the last session's end, until the next session opens. */
  private endedBy: string | null = null;
  private holdReason: string | null = null;
  private thumbnailsOffFlag = false;

  /** A connect opened a session: whatever held the automatic flow is over (it has connected). */
  sessionOpened(): void {
    this.open = true;
    this.claims = [];
    this.endedBy = null;
    this.holdReason = null;
  }

  /** A read that is not a command the user asked for failed with `text`. */
  claim(read: ClaimedRead, text: string): void {
    this.claims.push({ read, text });
    // Only the failures about the time of an end can have ended it.
    if (this.claims.length > claimsKept) this.claims.shift();
    this.decide();
  }

  /** A command's transport failure ended the session, with the failure's text. */
  sessionDropped(reason: string): void {
    if (!this.open) return;
    this.open = false;
    this.endedBy = reason;
    this.decide();
  }

  /** The session ended without a failure of its own (the Device left, an eject). */
  sessionLeft(): void {
    this.open = false;
    this.endedBy = null;
    this.claims = [];
  }

  /** The user's own attempt or a real replug: the automatic flow may run again, and what was switched off is back. */
  release(): void {
    this.holdReason = null;
    this.thumbnailsOffFlag = false;
  }

  /** The text of the failure that holds the automatic flow, or null when it may run. */
  get heldBy(): string | null {
    return this.holdReason;
  }

  /** A thumbnail's read ended a session with this Device: none is asked for until a release. */
  get thumbnailsOff(): boolean {
    return this.thumbnailsOffFlag;
  }

  private decide(): void {
    const reason = this.endedBy;
    if (reason === null) return;
    const words = reason.trim();
    const ended = this.claims.filter((claim) => words === "" || claim.text.includes(words));
    if (ended.some((claim) => claim.read === "thumbnail")) this.thumbnailsOffFlag = true;
    if (ended.some((claim) => claim.read === "connect")) this.holdReason = reason;
  }
}
