import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invokeCommand, type ConnectedDevice, type StorageListing } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { uiLog } from "../log/uiLog";
import {
  autoConnectDelay,
  autoConnectLimit,
  connectFailureKind,
  connectFailureText,
  deviceTakenText,
  needsTheUser,
} from "./connect-texts";
import type { FolderTabs } from "./use-folder-tabs";

export interface DeviceSessionDeps {
  storages: StorageListing[];
  setStorages: (storages: StorageListing[]) => void;
  tabs: FolderTabs;
  setError: (text: string | null) => void;
  /** Forgets the last transfer progress (session resets, arrivals, departures). */
  clearProgress: () => void;
  clearMoveMark: () => void;
  /** The Device session ended or a new one began: every handle the page keeps is from the old one. */
  sessionChanged: () => void;
  /** Stops the transfers that run, as the Stop button does, and resolves once they have ended. */
  stopTransfers: () => Promise<void>;
}

/**
 * How the page sees the Device: present, unreachable, connected with its
 * storages; the scan, connect (with its automatic retries), eject and reset
 * flows, and the reactions to the native Device events.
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
  const connectInFlight = useRef(false);
  // Counts the sessions that ended, so a connect notices one that ended while it reopened tabs.
  const sessionEnds = useRef(0);
  const depsRef = useLatest(deps);

  const resetSession = useCallback(() => {
    const { setStorages, tabs, clearProgress, clearMoveMark } = depsRef.current;
    setStorages([]);
    tabs.setTabs([]);
    tabs.setActiveTabId("");
    setDeviceInfo(null);
    clearProgress();
    clearMoveMark();
    depsRef.current.sessionChanged();
  }, []);

  const scanDevices = useCallback(async () => {
    depsRef.current.setError(null);
    setScanning(true);
    try {
      const devices = await invokeCommand("list_devices");
      const present = Array.isArray(devices) && devices.length > 0;
      setDevicePresent(present);
      if (!present) resetSession();
    } catch (reason) {
      depsRef.current.setError(errorText(reason));
    } finally {
      setScanning(false);
    }
  }, [resetSession]);

  /**
   * `automatic` for the attempts after an arrival: they leave the last failure's text on
   * screen while they run, and a failure only the user can cure ends them.
   */
  const connectDevice = useCallback(async (automatic = false) => {
    if (connectInFlight.current) return;
    connectInFlight.current = true;
    setConnecting(true);
    if (!automatic) depsRef.current.setError(null);
    setDeviceInfo(null);
    try {
      let listed: StorageListing[];
      let ends: number;
      try {
        const info = await invokeCommand("connect_device");
        uiLog.info(`connected to ${info.manufacturer} ${info.model}`);
        ends = sessionEnds.current;
        depsRef.current.sessionChanged();
        setDeviceInfo(info);
        setEjected(false);
        if (automatic) depsRef.current.setError(null);
        listed = await invokeCommand("list_storages");
        depsRef.current.setStorages(listed);
      } catch (reason) {
        const text = errorText(reason);
        const kind = connectFailureKind(text);
        depsRef.current.setError(connectFailureText(text));
        if (needsTheUser(kind)) {
          // The Device answered with its reason: that advice alone stands, and only the user can act on it.
          setUnreachable(false);
          if (automatic) setAutoConnectAttempts(autoConnectLimit);
        }
        return;
      }
      await depsRef.current.tabs.reopenAfterConnect(listed, () => sessionEnds.current === ends);
    } finally {
      connectInFlight.current = false;
      setConnecting(false);
    }
  }, []);

  const ejectDevice = useCallback(async () => {
    depsRef.current.setError(null);
    // What runs is stopped as Stop stops it (no error, nothing partial left), then the session closes.
    await depsRef.current.stopTransfers();
    try {
      await invokeCommand("eject_device");
    } catch (reason) {
      depsRef.current.setError(`Eject failed: ${errorText(reason)}`);
      return;
    }
    resetSession();
    setDevicePresent(false);
    setEjected(true);
  }, [resetSession]);

  // Automatic connect: after an arrival, up to six attempts with growing pauses.
  // Re-evaluated whenever the storages are assigned, even with an equal list.
  useEffect(() => {
    if (!devicePresent || deviceInfo || deps.storages.length > 0) return;
    if (connectInFlight.current || autoConnectAttempts >= autoConnectLimit) return;
    const timer = window.setTimeout(() => {
      void connectDevice(true).finally(() =>
        setAutoConnectAttempts((attempts) => (attempts >= autoConnectLimit ? attempts : attempts + 1)),
      );
    }, autoConnectDelay(autoConnectAttempts));
    return () => window.clearTimeout(timer);
  }, [devicePresent, deviceInfo, autoConnectAttempts, deps.storages, connectDevice]);

  const eventHandlers = {
    "device:connected": () => {
      setDevicePresent(true);
      setUnreachable(false);
      setAutoConnectAttempts(0);
      setEjected(false);
      uiLog.info("Device arrived");
      depsRef.current.setStorages([]);
      setDeviceInfo(null);
      depsRef.current.clearProgress();
    },
    "device:disconnected": () => {
      uiLog.warn("Device stopped answering; the session is stale");
      sessionEnds.current += 1;
      setDevicePresent(false);
      setEjected(false);
      setDeviceInfo(null);
      depsRef.current.setStorages([]);
      depsRef.current.clearProgress();
      depsRef.current.tabs.sessionEnded();
      depsRef.current.sessionChanged();
    },
    "device:taken": () => {
      uiLog.warn("another app holds the Device's USB interface");
      depsRef.current.setError(deviceTakenText);
    },
    "device:unreachable": () => {
      uiLog.warn("the Device is present but will not open; it needs a replug");
      setUnreachable(true);
    },
  };

  return {
    devicePresent,
    unreachable,
    ejected,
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
