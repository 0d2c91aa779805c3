import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invokeCommand } from "../bridge";
import { useLatest } from "../hooks/use-latest";
import { uiLog } from "../log/uiLog";
import { markTabsStale } from "../tabs/tabs";
import { autoConnectDelay, autoConnectLimit, connectFailureText, deviceTakenText } from "./connect-texts";
import type { ConnectedDevice, DeviceListing, StorageListing } from "./records";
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
  const connectInFlight = useRef(false);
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
      const devices = await invokeCommand<DeviceListing[]>("list_devices");
      const present = Array.isArray(devices) && devices.length > 0;
      setDevicePresent(present);
      if (!present) resetSession();
    } catch (reason) {
      depsRef.current.setError(errorText(reason));
    } finally {
      setScanning(false);
    }
  }, [resetSession]);

  const connectDevice = useCallback(async () => {
    if (connectInFlight.current) return;
    connectInFlight.current = true;
    setConnecting(true);
    depsRef.current.setError(null);
    setDeviceInfo(null);
    try {
      let listed: StorageListing[];
      try {
        const info = await invokeCommand<ConnectedDevice>("connect_device");
        uiLog.info(`connected to ${info.manufacturer} ${info.model}`);
        depsRef.current.sessionChanged();
        setDeviceInfo(info);
        listed = await invokeCommand<StorageListing[]>("list_storages");
        depsRef.current.setStorages(listed);
      } catch (reason) {
        depsRef.current.setError(connectFailureText(errorText(reason)));
        return;
      }
      const tabs = depsRef.current.tabs;
      const folderTabs = tabs.tabsRef.current.filter((tab) => tab.view !== "transfers");
      if (folderTabs.length > 0) {
        for (const tab of folderTabs) await tabs.reopenTab(tab);
      } else if (listed.length > 0) {
        tabs.setActiveTabId("");
        await tabs.openTab(listed[0].id, []);
      }
    } finally {
      connectInFlight.current = false;
      setConnecting(false);
    }
  }, []);

  const ejectDevice = useCallback(async () => {
    depsRef.current.setError(null);
    try {
      await invokeCommand("eject_device");
    } catch (reason) {
      depsRef.current.setError(`Eject failed: ${errorText(reason)}`);
      return;
    }
    resetSession();
    setDevicePresent(false);
  }, [resetSession]);

  // Automatic connect: after an arrival, up to six attempts with growing pauses.
  // Re-evaluated whenever the storages are assigned, even with an equal list.
  useEffect(() => {
    if (!devicePresent || deviceInfo || deps.storages.length > 0) return;
    if (connectInFlight.current || autoConnectAttempts >= autoConnectLimit) return;
    const timer = window.setTimeout(() => {
      void connectDevice().finally(() => setAutoConnectAttempts((attempts) => attempts + 1));
    }, autoConnectDelay(autoConnectAttempts));
    return () => window.clearTimeout(timer);
  }, [devicePresent, deviceInfo, autoConnectAttempts, deps.storages, connectDevice]);

  const eventHandlers = {
    "device:connected": () => {
      setDevicePresent(true);
      setUnreachable(false);
      setAutoConnectAttempts(0);
      uiLog.info("Device arrived");
      depsRef.current.setStorages([]);
      setDeviceInfo(null);
      depsRef.current.clearProgress();
    },
    "device:disconnected": () => {
      uiLog.warn("Device stopped answering; the session is stale");
      setDevicePresent(false);
      setDeviceInfo(null);
      depsRef.current.setStorages([]);
      depsRef.current.clearProgress();
      depsRef.current.tabs.invalidateWalks();
      depsRef.current.tabs.setTabs((previous) => markTabsStale(previous));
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
