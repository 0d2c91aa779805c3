import { createRoot } from "react-dom/client";
import { useEffect, useState } from "react";
import { newFolderTab } from "../../../src/tabs/tabs";
import type { TransferEnv } from "../../../src/transfers/env";
import type { TransferStore } from "../../../src/transfers/store";
import { TransferPanel } from "../../../src/transfers/TransferPanel";
import { TransfersTable } from "../../../src/transfers/TransfersTable";
import { nextSortState } from "../../../src/transfers/status";
import type { NewTransferRecord, SortState, TransferRecord } from "../../../src/transfers/types";
import { useTransferEvents } from "../../../src/transfers/use-transfer-events";
import { useTransfers } from "../../../src/transfers/use-transfers";
import "./harness.css";

declare global {
  interface Window {
    __transferStore?: TransferStore;
  }
}

const noop = () => undefined;
const env: TransferEnv = {
  activeTab: newFolderTab(7, [{ handle: 100, name: "Camera" }]),
  currentFolderName: "Camera",
  verifyChecksums: false,
  showHidden: false,
  selectedEntries: [],
  setError: noop,
  setNotice: noop,
  deselect: noop,
  refresh: noop,
  addTab: noop,
  currentSession: () => 0,
  sessionLeftBy: () => null,
};

const longName = "a-very-long-file-name-that-never-fits-in-one-narrow-row-of-the-panel-".repeat(4) + "end.jpg";

function record(i: number): NewTransferRecord {
  return {
    direction: i % 2 === 0 ? "download" : "upload",
    name: i === 0 ? longName : `photo-${i}.jpg`,
    from: i % 2 === 0 ? "Device: A folder with a rather long name" : "/home/someone/Pictures/Holidays/2024/Summer",
    to: i % 2 === 0 ? "/home/someone/Downloads/Phone backups/2024" : "Device: Camera",
    bytes: 1000 * (i + 1),
    verified: i % 3 === 0,
    status: i % 5 === 4 ? "failed" : "done",
    deviceStorageId: 7,
    devicePath: [],
    localPath: `/home/someone/Downloads/photo-${i}.jpg`,
  };
}

/** The main column: a filler above the panel, as the window lays it out. */
function PanelScene() {
  const transfers = useTransfers(env);
  useTransferEvents(transfers.events);
  useEffect(() => {
    window.__transferStore = transfers.store;
    for (let i = 0; i < 12; i += 1) transfers.store.addTransferRecord(record(i));
  }, [transfers.store]);
  return (
    <div className="flex h-full flex-col">
      <main data-testid="main-area" className="min-h-0 flex-1" />
      {transfers.panelProps && <TransferPanel {...transfers.panelProps} />}
    </div>
  );
}

const tableRecords = (count: number): TransferRecord[] =>
  Array.from({ length: count }, (_, i) => ({ ...record(i), id: i + 1, startedAt: 1_700_000_000_000 + i * 1000, deviceSession: 0 }));

/** The table of `count` records, newest first. */
function TableScene({ count }: { count: number }) {
  const [records] = useState(() => tableRecords(count));
  const [sort, setSort] = useState<SortState>({ key: "time", dir: "desc" });
  return (
    <div className="flex h-full flex-col">
      <TransfersTable
        records={records}
        filter="completed"
        onOpenDevice={noop}
        deviceSession={0}
        onRevealLocal={noop}
        onClear={noop}
        sortKey={sort.key}
        sortDir={sort.dir}
        onSort={(key) => setSort((state) => nextSortState(state, key))}
      />
    </div>
  );
}

const scenes: Record<string, () => React.JSX.Element> = {
  panel: PanelScene,
  table: () => <TableScene count={200} />,
  // A long day of transfers, for the keyboard's walk through rows drawn only while in sight.
  "table-20000": () => <TableScene count={20_000} />,
};

function Harness() {
  const name = location.hash.slice(1);
  const Scene = scenes[name] ?? PanelScene;
  return (
    <div data-scene={name} className="h-full">
      <Scene />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
