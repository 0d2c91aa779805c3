import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import {
  errorText,
  invokeCommand,
  isHotplugListing,
  isNativeText,
  isStaleDrop,
  sessionDropReason,
  type ConnectedDevice,
  type EventHandler,
  type StorageListing,
} from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { uiLog } from "../log/uiLog";
import {
  autoConnectDelay,
  autoConnectLimit,
  connectFailureKind,
  connectFailureText,
  deviceTakenText,
  needsTheUser,
  sessionHeldText,
  waitingForCloseText,
  waitingForHolderText,
} from "./connect-texts";
import { ReconnectGuard } from "./reconnect-guard";
import type { FolderTabs } from "./use-folder-tabs";
import type { SessionEnd } from "../lib/session-question";
import type { PageSession } from "./use-page-session";

export interface DeviceSessionDeps {
  storages: StorageListing[];
  setStorages: (storages: StorageListing[]) => void;
  /** Forgets the storages, also the names kept of the last ones listed (a reset, an eject). */
  forgetStorages: () => void;
  tabs: FolderTabs;
  setError: Dispatch<SetStateAction<string | null>>;
  setNotice: Dispatch<SetStateAction<string | null>>;
  /** Forgets the last transfer progress (session resets, arrivals, departures). */
  clearProgress: () => void;
  clearMoveMark: () => void;
  /** The Device session ended or a new one began: every handle the page keeps is from the old one. */
  sessionChanged: () => void;
  /** Raised here whenever the page leaves a session or enters one. */
  pageSession: Pick<PageSession, "moveOn">;
  /** Stops the transfers that run, as the Stop button does, and resolves once they have ended. */
  stopTransfers: () => Promise<void>;
}

/** A connection held after a failure: its words, and the Device it was with. */
export interface HeldConnection {
  reason: string;
  device: ConnectedDevice | null;
}

export interface ConnectOptions {
  /** One of the attempts after an arrival: it leaves the last failure's words on screen, and a failure only the user can cure ends them. */
  automatic?: boolean;
  /** The tab whose Try again this connect is: it is read first, as the user's own read, then the other tabs reopen. */
  tried?: string;
}

/**
 * How the page sees the Device: present, unreachable, connected with its
 * storages; the scan, connect (with its automatic retries), eject and reset
 * flows, and the reactions to the native Device events.
 *
 * After a session ended by a transport failure the `ReconnectGuard` decides, by what
 * ended it, whether the automatic connect may run (once), holds it, or switches the
 * thumbnails off for the Device. A held connection is a state of its own: its words
 * stay in the banner and the Device it was with stays named until the user's own
 * Connect or Try again, an eject, or a real replug.
 */
export function useDeviceSession(deps: DeviceSessionDeps) {
  const [devicePresent, setDevicePresent] = useState(false);
  const [unreachable, setUnreachable] = useState(false);
  const [deviceInfo, setDeviceInfo] = useState<ConnectedDevice | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [autoConnectAttempts, setAutoConnectAttempts] = useState(0);
  // The user ejected the Device: it stays closed until a scan, a connect or a replug.
  const [ejected, setEjected] = useState(false);
  const [ejecting, setEjecting] = useState(false);
  // The failure that holds the automatic flow (the guard's, mirrored for rendering).
  const [heldBy, setHeldBy] = useState<string | null>(null);
  const [thumbnailsOff, setThumbnailsOff] = useState(false);
  // The Device of the session whose failure ended it, named while the connection is held.
  const [droppedDevice, setDroppedDevice] = useState<ConnectedDevice | null>(null);
  const guard = useRef(new ReconnectGuard());
  const heldRef = useRef<string | null>(null);
  // The banner text the connect flow itself put up (a failed connect's advice, a held connection's words):
  // a later connect that succeeds makes it untrue, unlike the words of any other failure.
  const connectWords = useRef<string | null>(null);
  const connectSays = (text: string) => {
    connectWords.current = text;
    depsRef.current.setError(text);
  };
  const deviceInfoRef = useLatest(deviceInfo);
  const connectInFlight = useRef(false);
  const ejectInFlight = useRef(false);
  // The connect in flight told the user it waits for another program to let go.
  const waitingShown = useRef(false);
  // "connect_device" is out: a "device:taken" now comes from its retries.
  const opening = useRef(false);
  // Counts the sessions that ended, so a connect notices one that ended while it reopened tabs.
  const sessionEnds = useRef(0);
  // The epoch of the session the page works in; null from the moment it leaves one (a
  // connect or an eject starts), so the failures of a session left behind change nothing.
  const sessionEpoch = useRef<number | null>(null);
  // Counts the user's ejects: a connect that one overtook leaves the ejected screen alone.
  const ejects = useRef(0);
  // Mirrors `ejected` for the event handlers, which may run before the next render.
  const ejectedRef = useRef(false);
  const markEjected = useCallback((value: boolean) => {
    ejectedRef.current = value;
    setEjected(value);
  }, []);
  const depsRef = useLatest(deps);

  /** The page leaves the session it works in: its failures, and what the user opened in it, are over. */
  const leaveSession = (how?: SessionEnd) => {
    sessionEpoch.current = null;
    depsRef.current.pageSession.moveOn(how);
  };
  /** The page has left a session or entered one: nothing it keeps may point into the one before. */
  const sessionChanged = () => {
    depsRef.current.pageSession.moveOn();
    depsRef.current.sessionChanged();
  };

  /** Mirrors the guard's verdict; a connection newly held shows its words. */
  const syncGuard = () => {
    setThumbnailsOff(guard.current.thumbnailsOff);
    const held = guard.current.heldBy;
    if (held === heldRef.current) return;
    heldRef.current = held;
    setHeldBy(held);
    if (held !== null) connectSays(sessionHeldText(held));
  };

  /** The user's own attempt, a replug, an eject, a Device gone: nothing of the last failure holds any more. */
  const releaseGuard = () => {
    guard.current.release();
    syncGuard();
    setDroppedDevice(null);
  };

  const resetSession = useCallback(() => {
    const { forgetStorages, tabs, clearProgress, clearMoveMark } = depsRef.current;
    forgetStorages();
    tabs.setTabs([]);
    tabs.setActiveTabId("");
    setDeviceInfo(null);
    clearProgress();
    clearMoveMark();
    sessionChanged();
  }, []);

  const scanDevices = useCallback(async () => {
    depsRef.current.setError(null);
    setScanning(true);
    try {
      const devices = await invokeCommand("list_devices");
      const present = Array.isArray(devices) && devices.length > 0;
      setDevicePresent(present);
      if (!present) {
        guard.current.sessionLeft();
        releaseGuard();
        resetSession();
      }
    } catch (reason) {
      depsRef.current.setError(errorText(reason));
    } finally {
      setScanning(false);
    }
  }, [resetSession]);

  const connectDevice = useCallback(async (options: ConnectOptions = {}) => {
    const { automatic = false, tried } = options;
    if (connectInFlight.current) return;
    connectInFlight.current = true;
    setConnecting(true);
    // The native connect closes the session open before it: its failures are no longer ours.
    leaveSession();
    const ejectsBefore = ejects.current;
    const overtaken = () => ejects.current !== ejectsBefore;
    if (!automatic) {
      // The user's own attempt: whatever held the automatic flow, or was switched off, is over.
      releaseGuard();
      depsRef.current.setError(null);
    }
    setDeviceInfo(null);
    // The connect's own reads: a failure of one that ends the session holds the automatic flow.
    const claim = (text: string) => {
      guard.current.claim("connect", text);
      syncGuard();
    };
    try {
      let listed: StorageListing[];
      let ends = sessionEnds.current;
      let opened = false;
      try {
        opening.current = true;
        const info = await invokeCommand("connect_device").finally(() => (opening.current = false));
        // An eject came meanwhile: the Device stays ejected (the native side closed it again).
        if (overtaken()) return;
        opened = true;
        sessionEpoch.current = info.epoch ?? null;
        guard.current.sessionOpened();
        syncGuard();
        setDroppedDevice(null);
        // The native side has logged the connect in the same words; a second line would read as a second connect.
        ends = sessionEnds.current;
        sessionChanged();
        setDeviceInfo(info);
        markEjected(false);
        // An automatic attempt leaves every other failure's words where they are: only the user clears them.
        if (automatic) depsRef.current.setError((current) => (current !== null && current === connectWords.current ? null : current));
        listed = await invokeCommand("list_storages");
        if (overtaken()) return;
        depsRef.current.setStorages(listed);
      } catch (reason) {
        if (overtaken()) return;
        const text = errorText(reason);
        if (opened) claim(text);
        const kind = connectFailureKind(text);
        // The storages' read ended the session that just opened: the guard's words stand.
        const held = guard.current.heldBy;
        connectSays(held !== null ? sessionHeldText(held) : connectFailureText(text));
        if (needsTheUser(kind)) {
          // The Device answered with its reason: that advice alone stands, and only the user can act on it.
          setUnreachable(false);
          if (automatic) setAutoConnectAttempts(autoConnectLimit);
        }
        return;
      }
      await depsRef.current.tabs.reopenAfterConnect(listed, () => sessionEnds.current === ends, { claim, tried });
    } finally {
      connectInFlight.current = false;
      setConnecting(false);
      if (waitingShown.current) {
        waitingShown.current = false;
        depsRef.current.setNotice((notice) =>
          notice === waitingForHolderText || notice === waitingForCloseText ? null : notice,
        );
      }
    }
  }, []);

  const ejectDevice = useCallback(async () => {
    // One eject at a time: a frozen phone may take seconds to stop its transfer and close.
    if (ejectInFlight.current) return;
    ejectInFlight.current = true;
    setEjecting(true);
    depsRef.current.setError(null);
    ejects.current += 1;
    leaveSession("ejected");
    try {
      // What runs is stopped as Stop stops it (no error, nothing partial left), then the session closes.
      await depsRef.current.stopTransfers();
      try {
        await invokeCommand("eject_device");
      } catch (reason) {
        depsRef.current.setError(`Eject failed: ${errorText(reason)}`);
        return;
      }
      guard.current.sessionLeft();
      // The ejected Device is a state of its own: a held connection ends here.
      releaseGuard();
      resetSession();
      setDevicePresent(false);
      markEjected(true);
    } finally {
      ejectInFlight.current = false;
      setEjecting(false);
    }
  }, [resetSession]);

  // Automatic connect: after an arrival, up to six attempts with growing pauses.
  // Re-evaluated whenever the storages are assigned, even with an equal list.
  useEffect(() => {
    if (!devicePresent || deviceInfo || deps.storages.length > 0 || heldBy !== null) return;
    if (connectInFlight.current || autoConnectAttempts >= autoConnectLimit) return;
    const timer = window.setTimeout(() => {
      void connectDevice({ automatic: true }).finally(() =>
        setAutoConnectAttempts((attempts) => (attempts >= autoConnectLimit ? attempts : attempts + 1)),
      );
    }, autoConnectDelay(autoConnectAttempts));
    return () => window.clearTimeout(timer);
  }, [devicePresent, deviceInfo, autoConnectAttempts, deps.storages, heldBy, connectDevice]);

  const connected: EventHandler<"device:connected"> = (payload) => {
    // After an eject only a real replug brings the Device back; a probe's announcement
    // that was on its way when the user ejected changes nothing.
    if (!isHotplugListing(payload) && ejectedRef.current) return;
    // A real replug (the hotplug watch's arrival) lets a held flow go; the probe's
    // announcement of the same Device still answering does not.
    if (isHotplugListing(payload)) releaseGuard();
    setDevicePresent(true);
    setUnreachable(false);
    markEjected(false);
    uiLog.info("Device arrived");
    // While the connection is held, the probe's announcements change nothing that is shown.
    if (guard.current.heldBy !== null) return;
    setAutoConnectAttempts(0);
    depsRef.current.setStorages([]);
    setDeviceInfo(null);
    depsRef.current.clearProgress();
  };

  const disconnected: EventHandler<"device:disconnected"> = (payload) => {
    if (isStaleDrop(payload, sessionEpoch.current)) {
      uiLog.debug("a session the page already left ended; nothing changes");
      return;
    }
    sessionEpoch.current = null;
    const reason = sessionDropReason(payload);
    if (reason === null) guard.current.sessionLeft();
    else {
      if (deviceInfoRef.current) setDroppedDevice(deviceInfoRef.current);
      guard.current.sessionDropped(reason);
      syncGuard();
    }
    uiLog.warn("Device stopped answering; the session is stale");
    sessionEnds.current += 1;
    setDevicePresent(false);
    markEjected(false);
    setDeviceInfo(null);
    depsRef.current.setStorages([]);
    depsRef.current.clearProgress();
    depsRef.current.tabs.sessionEnded();
    sessionChanged();
  };

  const taken: EventHandler<"device:taken"> = (payload) => {
    // The last session still closing may hold the interface itself: no other program is involved.
    const closing = payload !== null && isNativeText("stillClosing", payload.reason);
    uiLog.warn(closing ? "the last session still holds the Device's USB interface" : "another app holds the Device's USB interface");
    if (opening.current) {
      // The connect keeps trying the held interface: say what it waits for.
      waitingShown.current = true;
      depsRef.current.setNotice(closing ? waitingForCloseText : waitingForHolderText);
      return;
    }
    if (closing) return;
    // A held session's words already say who has the Device; so does a connect that
    // failed on a held interface (its advice names the holder when it is known).
    if (guard.current.heldBy !== null) return;
    depsRef.current.setError((current) => (current !== null && isNativeText("held", current) ? current : deviceTakenText));
  };

  /** A thumbnail's read failed with `text`: when that is what ended the session, thumbnails stay off for the Device. */
  const thumbnailFailed = useCallback((text: string) => {
    guard.current.claim("thumbnail", text);
    syncGuard();
  }, []);

  const eventHandlers = {
    "device:connected": connected,
    "device:disconnected": disconnected,
    "device:taken": taken,
    "device:unreachable": () => {
      uiLog.warn("the Device is present but will not open; it needs a replug");
      setUnreachable(true);
    },
  };

  return {
    devicePresent,
    unreachable,
    ejected,
    ejecting,
    heldBy,
    held: heldBy !== null ? ({ reason: heldBy, device: droppedDevice } satisfies HeldConnection) : null,
    thumbnailsOff,
    thumbnailFailed,
    deviceInfo,
    connecting,
    scanning,
    autoConnectAttempts,
    scanDevices,
    connectDevice,
    ejectDevice,
    resetSession,
    eventHandlers,
  };
}
