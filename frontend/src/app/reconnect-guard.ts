// The one place that decides whether the page may connect and reopen tabs on its own.
// Any read may end a session by a transport failure (a listing, a thumbnail, the
// storages, a folder size, a transfer's first call); reconnecting after a session that
// ended so before the user did anything in it would only repeat that read and end the
// next one too, without end. Such an end holds the automatic flow: only the user's own
// attempt (Connect, Try again) or a real replug lets it go.

export class ReconnectGuard {
  private open = false;
  private acted = false;
  private reason: string | null = null;

  /** A connect opened a session; nothing has been done in it yet. */
  sessionOpened(): void {
    this.open = true;
    this.acted = false;
  }

  /** The user did something (a press, a key, a drop): from now on the open session is the user's. */
  userActed(): void {
    if (this.open) this.acted = true;
  }

  /**
   * A command's transport failure ended the session, with the failure's text. Gives
   * whether the automatic flow is held now. Several commands failing at once each report
   * the end: only the first finds the session open and decides.
   */
  sessionDropped(reason: string): boolean {
    const decides = this.open;
    this.open = false;
    if (decides && !this.acted) this.reason = reason;
    return this.reason !== null;
  }

  /** The session ended without a failure of its own (the Device left, an eject). */
  sessionLeft(): void {
    this.open = false;
  }

  /** The user's own attempt or a real replug: the automatic flow may run again. */
  release(): void {
    this.reason = null;
  }

  /** The text of the failure that holds the automatic flow, or null when it may run. */
  get heldBy(): string | null {
    return this.reason;
  }
}
