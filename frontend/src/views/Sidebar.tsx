// The left column of the window: the device's storages with their usage and
// the buttons that open Transfers tabs. Collapsed, it holds only the toggle.
//
// Props: `storages` (StorageListing[]), `currentStorage` (the active tab's
// storage id, or null), `loading` (a connect runs or the active tab walks:
// storage rows are disabled), `completedCount`, `verifiedCount`,
// `onSelectStorage` (storage id), `onOpenTransfers` ("completed" |
// "verified"), `collapsed`, `onToggle` (no argument).
import { Check, CheckCheck, HardDrive } from "lucide-react";
import { mergeClassNames } from "../lib/classNames";
import { formatBytes, percentOf } from "../lib/format";
import { SidebarSection } from "./SidebarSection";
import { SidebarToggle } from "./SidebarToggle";
import { TransferCountButton } from "./TransferCountButton";
import type { StorageListing, TransfersFilter } from "./types";

export interface SidebarProps {
  storages: StorageListing[];
  currentStorage: number | null;
  loading: boolean;
  completedCount: number;
  verifiedCount: number;
  onSelectStorage: (storageId: number) => void;
  onOpenTransfers: (filter: TransfersFilter) => void;
  collapsed: boolean;
  onToggle: () => void;
  /** Said instead of "No Storage yet" where that would not be true. */
  emptyText?: string;
}

/** Share of a storage in use, in per cent; above this it is drawn in the warn colour. */
export const usageWarnThreshold = 92;

export function usedShare(storage: StorageListing): number {
  return percentOf(storage.total_capacity - storage.free_space, storage.total_capacity);
}

function StorageRow({ storage, current, loading, onSelect }: { storage: StorageListing; current: boolean; loading: boolean; onSelect: () => void }) {
  const share = usedShare(storage);
  return (
    <button
      type="button"
      data-storage={storage.id}
      aria-current={current ? "true" : undefined}
      title={`Open ${storage.description} in a new tab`}
      disabled={loading}
      className={mergeClassNames(
        "group flex w-full flex-col gap-1.5 border-l-2 px-4 py-1.5 text-left disabled:cursor-default",
        current ? "border-primary bg-card" : "hover:border-border hover:bg-card/60 border-transparent",
      )}
      onClick={onSelect}
    >
      <span
        className={mergeClassNames(
          "flex w-full items-center gap-2 text-[13px]",
          current ? "text-foreground font-medium" : "text-muted-foreground group-hover:text-foreground",
        )}
      >
        <HardDrive aria-hidden="true" className={mergeClassNames("size-3.5 shrink-0", current && "text-primary")} />
        <span className="min-w-0 flex-1 truncate">{storage.description}</span>
        {!storage.is_writable && <span className="text-muted-foreground shrink-0 text-[10px] font-normal">read-only</span>}
      </span>
      <span className="bg-border block h-[3px] w-full overflow-hidden rounded-full">
        <span
          data-testid="usage-fill"
          data-warn={share > usageWarnThreshold ? "" : undefined}
          className={mergeClassNames("block h-full rounded-full", share > usageWarnThreshold ? "bg-warn" : "bg-primary")}
          style={{ width: `${share}%` }}
        />
      </span>
      <span className="text-muted-foreground tabular font-mono text-[10px]">
        {`${formatBytes(storage.free_space)} free of ${formatBytes(storage.total_capacity)}`}
      </span>
    </button>
  );
}

export function Sidebar(props: SidebarProps) {
  const { storages, currentStorage, loading, collapsed, onToggle, emptyText } = props;
  if (collapsed) {
    return (
      <nav aria-label="Sidebar" className="bg-secondary/60 flex h-full flex-col items-center border-r py-3">
        <SidebarToggle collapsed onToggle={onToggle} />
      </nav>
    );
  }
  return (
    <nav aria-label="Sidebar" className="bg-secondary/60 flex h-full min-w-0 flex-col gap-6 overflow-x-hidden overflow-y-auto py-4">
      <SidebarSection label="Device" action={<SidebarToggle collapsed={false} onToggle={onToggle} />}>
        {storages.length === 0 ? (
          <p className="text-muted-foreground px-4 text-xs">{emptyText ?? "No Storage yet"}</p>
        ) : (
          storages.map((storage) => (
            <StorageRow
              key={storage.id}
              storage={storage}
              current={storage.id === currentStorage}
              loading={loading}
              onSelect={() => props.onSelectStorage(storage.id)}
            />
          ))
        )}
      </SidebarSection>
      <SidebarSection label="Transfers">
        <TransferCountButton
          icon={<Check aria-hidden="true" />}
          label="Completed"
          count={props.completedCount}
          tone={props.completedCount > 0 ? "accent" : "quiet"}
          onOpen={() => props.onOpenTransfers("completed")}
        />
        <TransferCountButton icon={<CheckCheck aria-hidden="true" />} label="Verified" count={props.verifiedCount} onOpen={() => props.onOpenTransfers("verified")} />
      </SidebarSection>
    </nav>
  );
}
