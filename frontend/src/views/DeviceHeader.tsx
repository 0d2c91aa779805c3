// The window's top bar: the connected device's name and details, its status,
// and the device-level buttons Scan, Connect, New folder, Upload and Eject.
//
// Props: `deviceInfo` (ConnectedDevice or null), `connected` (a device is
// present), `dropped` (the connection is held after a failure), `hasStorage`
// (the storage list is not empty), `hasFolder` (the
// active tab is a folder tab), `loading` (a connect runs or the active tab
// walks), `scanning`, `ejecting` (an eject runs), `busy` (a transfer or operation runs),
// `currentFolderName` (empty without an active tab).
// Callbacks: `onScan`, `onConnect`, `onEject`, `onUpload`, `onNewFolder`.
import { FolderPlus, RefreshCw, Unplug, Upload } from "lucide-react";
import { Badge } from "../components/ui/Badge";
import { Button } from "../components/ui/Button";
import { CutLabel } from "../components/ui/CutLabel";
import { mergeClassNames } from "../lib/classNames";
import { deviceDisplayName } from "./deviceNames";
import type { ConnectedDevice } from "./types";

export interface DeviceHeaderProps {
  deviceInfo: ConnectedDevice | null;
  connected: boolean;
  hasStorage: boolean;
  hasFolder: boolean;
  loading: boolean;
  scanning: boolean;
  /** The connection is held after a failure: the Device is named, Connect is the way back and Eject is offered. */
  dropped?: boolean;
  /** An eject runs: it may take seconds on a frozen phone, and is not started twice. */
  ejecting?: boolean;
  busy: boolean;
  currentFolderName: string;
  onScan: () => void;
  onConnect: () => void;
  onEject: () => void;
  onUpload: () => void;
  onNewFolder: () => void;
}

function DeviceName({ info }: { info: ConnectedDevice }) {
  const name = deviceDisplayName(info.manufacturer, info.model);
  return (
    <div className="flex min-w-0 flex-col">
      <span className="truncate text-[13px] leading-tight font-semibold" title={name.display}>
        {name.display}
      </span>
      <details className="group text-[11px]">
        <summary className="text-muted-foreground hover:text-foreground flex cursor-pointer list-none items-center [&::-webkit-details-marker]:hidden">
          {name.detail !== null ? (
            <>
              {name.detail}
              <span className="ml-1 opacity-60 group-open:hidden">· details</span>
            </>
          ) : (
            "Device details"
          )}
        </summary>
        <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 select-text">
          <dt className="text-muted-foreground">Model code</dt>
          <dd className="tabular font-mono break-all">{info.model}</dd>
          <dt className="text-muted-foreground">Serial number</dt>
          <dd className="tabular font-mono break-all">{info.serial_number}</dd>
          <dt className="text-muted-foreground">Firmware</dt>
          <dd className="tabular font-mono break-all">{info.device_version}</dd>
        </dl>
      </details>
    </div>
  );
}

export function DeviceHeader(props: DeviceHeaderProps) {
  const { deviceInfo, connected, hasStorage, hasFolder, loading, scanning, busy, currentFolderName } = props;
  const upload = currentFolderName !== "" ? `Upload to ${currentFolderName}…` : "Upload…";
  const dropped = props.dropped === true && !hasStorage;
  const eject = (
    <Button variant="ghost" disabled={loading || props.ejecting} onClick={props.onEject}>
      <Unplug aria-hidden="true" />
      {props.ejecting ? "Ejecting…" : "Eject"}
    </Button>
  );
  return (
    <header data-slot="device-header" className="bg-card flex shrink-0 flex-wrap items-center gap-x-4 gap-y-2 border-b px-4 py-2.5">
      {deviceInfo && <DeviceName info={deviceInfo} />}
      {hasStorage ? (
        <Badge tone="good" dot>
          Connected
        </Badge>
      ) : dropped ? (
        <Badge tone="warn" dot>
          Connection dropped
        </Badge>
      ) : connected ? (
        <Badge tone="warn" dot>
          Not sharing files
        </Badge>
      ) : (
        <Badge tone="quiet">No Device</Badge>
      )}
      <div className="flex-1" />
      {/* One row: the upload button's name is cut first, so Eject stays beside the others. */}
      <div className="flex min-w-0 items-center gap-1.5">
        <Button variant="ghost" disabled={loading || scanning} onClick={props.onScan}>
          <RefreshCw aria-hidden="true" data-icon="scan" className={mergeClassNames(scanning && "animate-spin")} />
          Scan
        </Button>
        <Button variant="ghost" disabled={loading || !(connected || dropped)} onClick={props.onConnect}>
          Connect
        </Button>
        {hasStorage && (
          <>
            <Button variant="ghost" disabled={busy || !hasFolder} onClick={props.onNewFolder}>
              <FolderPlus aria-hidden="true" />
              New folder
            </Button>
            <Button variant="default" className="max-w-64 min-w-0" title={upload} disabled={busy || !hasFolder} onClick={props.onUpload}>
              <Upload aria-hidden="true" />
              <CutLabel text={upload} />
            </Button>
            {eject}
          </>
        )}
        {dropped && eject}
      </div>
    </header>
  );
}
