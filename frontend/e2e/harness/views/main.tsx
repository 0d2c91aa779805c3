import { createRoot } from "react-dom/client";
import { useCallback, useEffect, useState } from "react";
import { applySelection, type SelectionMode } from "../../../src/lib/selection";
import type { FileEntry } from "../../../src/bridge";
import { ColumnsView } from "../../../src/views/ColumnsView";
import { GridView } from "../../../src/views/GridView";
import { ListView } from "../../../src/views/ListView";
import { defaultListColumns, type ListColumns, type PathStep, type SortKey } from "../../../src/views/types";
import "./harness.css";

const entries = (count: number): FileEntry[] =>
  Array.from({ length: count }, (_, i) => ({ name: `file-${i}.txt`, size: i * 10, is_folder: false, handle: i + 1, parent: 0 }));

const noop = () => undefined;

function useSelection() {
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const onSelect = useCallback((handles: number[], mode: SelectionMode) => setSelected((current) => applySelection(current, handles, mode)), []);
  const onToggle = useCallback((handle: number) => setSelected((current) => applySelection(current, [handle], "toggle")), []);
  return { selected, onSelect, onToggle };
}

function Selected({ selected }: { selected: ReadonlySet<number> }) {
  const list = [...selected].sort((a, b) => a - b);
  return <output data-testid="selected">{list.length > 20 ? `${list.length}:${list[0]}-${list[list.length - 1]}` : list.join(",")}</output>;
}

const listFiles = entries(100_000);

function ListScene() {
  const { selected, onSelect, onToggle } = useSelection();
  const [columns, setColumns] = useState<ListColumns>(defaultListColumns);
  const [sortKey, setSortKey] = useState<SortKey>("name");
  return (
    <div className="flex h-full flex-col">
      <div className="flex min-h-0 flex-1 flex-col">
        <ListView
          files={listFiles}
          sortKey={sortKey}
          sortDir="asc"
          busy={false}
          selected={selected}
          folderSizes={{}}
          columns={columns}
          moveTarget={null}
          label="Many files"
          onColumnsChange={setColumns}
          onSort={setSortKey}
          onToggle={onToggle}
          onToggleAll={noop}
          onSelect={onSelect}
          onOpenFolder={noop}
          onMeasureFolder={noop}
          onDownload={noop}
          onMove={noop}
          onRename={noop}
          onDelete={noop}
        />
      </div>
      <div className="h-6 shrink-0 text-xs">
        <Selected selected={selected} />
        <output data-testid="widths">{`${columns.widths.name},${columns.widths.kind},${columns.widths.size}`}</output>
      </div>
    </div>
  );
}

const gridFiles = entries(5_000);

function GridScene() {
  const { selected, onSelect, onToggle } = useSelection();
  const [asked, setAsked] = useState<number[]>([]);
  return (
    <div className="flex h-full flex-col">
      <div className="flex min-h-0 w-[640px] flex-1 flex-col border">
        <GridView
          files={gridFiles}
          busy={false}
          selected={selected}
          thumbnails={{}}
          moveTarget={null}
          label="Many files"
          onRequestThumbnails={setAsked}
          onToggle={onToggle}
          onSelect={onSelect}
          onOpenFolder={noop}
          onDownload={noop}
          onMove={noop}
          onRename={noop}
          onDelete={noop}
        />
      </div>
      <div className="h-6 shrink-0 text-xs">
        <Selected selected={selected} />
        <output data-testid="asked">{asked.length > 0 ? `${asked.length}:${asked[0]}-${asked[asked.length - 1]}` : ""}</output>
      </div>
    </div>
  );
}

interface FakeWindow {
  __porvaleFake?: { handle: (cmd: string, handler: (args: Record<string, unknown>) => unknown) => void };
}

const folders = (parent: number | null): FileEntry[] =>
  Array.from({ length: 300 }, (_, i) => ({ name: `folder-${parent ?? 0}-${i}`, size: 0, is_folder: true, handle: (parent ?? 0) * 1000 + i + 1, parent: parent ?? 0 }));

function ColumnsScene() {
  const { selected, onSelect } = useSelection();
  const [path, setPath] = useState<PathStep[]>([]);
  useEffect(() => {
    (window as FakeWindow).__porvaleFake?.handle("walk", (args) => ({ entries: folders((args.parentHandle as number | null) ?? null), skipped: 0 }));
  }, []);
  const level = path.length;
  const tabEntries = folders(level === 0 ? null : path[level - 1].handle);
  return (
    <div className="flex h-full flex-col">
      <div className="flex min-h-0 w-[600px] flex-1 flex-col border">
        <ColumnsView
          storageId={1}
          storageName="Internal"
          path={path}
          entries={tabEntries}
          loading={false}
          showHidden={false}
          selected={selected}
          moveTarget={null}
          onOpenAt={(at, entry) => setPath((current) => [...current.slice(0, at), { handle: entry.handle, name: entry.name }])}
          onSelect={(at, handles, mode) => {
            if (at < path.length) setPath((current) => current.slice(0, at));
            onSelect(handles, at < path.length ? "replace" : mode);
          }}
        />
      </div>
      <div className="h-6 shrink-0 text-xs">
        <Selected selected={selected} />
        <output data-testid="path">{path.map((step) => step.name).join("/")}</output>
      </div>
    </div>
  );
}

const scenes: Record<string, () => React.JSX.Element> = { list: ListScene, grid: GridScene, columns: ColumnsScene };

function Harness() {
  const name = location.hash.slice(1);
  const Scene = scenes[name] ?? ListScene;
  return (
    <div data-scene={name} className="h-full">
      <Scene />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
