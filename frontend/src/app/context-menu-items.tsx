import { Download, FolderInput, FolderOpen, HardDriveDownload, Pencil, SquarePlus, Trash2 } from "lucide-react";
import type { MenuEntry } from "../components/ui/ContextMenu";
import { COMPUTER } from "../lib/platform";
import type { PathStep, Tab } from "../tabs/tabs";
import type { ConnectedDevice, FileEntry } from "../bridge";
import { objectCount } from "./entries";
import type { MoveDestination, MoveMark } from "./records";

export interface ContextMenuInputs {
  activeTab: Tab | undefined;
  selectedEntries: FileEntry[];
  markedForMove: MoveMark | null;
  excludes: Set<number>;
  busy: boolean;
  deviceInfo: ConnectedDevice | null;
  walkTab: (tabId: string, storageId: number, path: PathStep[]) => unknown;
  openTab: (storageId: number, path: PathStep[]) => unknown;
  moveMarked: (destination: MoveDestination) => unknown;
  downloadEntries: (entries: FileEntry[]) => unknown;
  downloadEntry: (entry: FileEntry) => unknown;
  moveEntryToMac: (entry: FileEntry) => unknown;
  markObjectsForMove: (path: PathStep[], objects: FileEntry[]) => void;
  rename: (entry: FileEntry) => void;
  deleteSelection: () => unknown;
  deleteEntry: (entry: FileEntry) => unknown;
}

/** The entries of an Object's context menu, for the entry clicked in the folder of `path`. */
export function contextMenuItems(entry: FileEntry, path: PathStep[], inputs: ContextMenuInputs): MenuEntry[] {
  const tab = inputs.activeTab;
  if (!tab) return [];
  const selected = inputs.selectedEntries.some((candidate) => candidate.handle === entry.handle);
  const objects = selected && inputs.selectedEntries.length > 1 ? inputs.selectedEntries : [entry];
  const several = objects.length > 1;
  const count = objectCount(objects.length);
  const folderAlone = entry.is_folder && !several;
  const canMove = inputs.deviceInfo?.can_move === true;
  const inside: PathStep[] = [...path, { handle: entry.handle, name: entry.name }];
  const items: MenuEntry[] = [];

  if (folderAlone) {
    items.push({ label: "Open", icon: <FolderOpen />, onSelect: () => void inputs.walkTab(tab.id, tab.storageId, inside) });
    items.push({
      label: "Open in a new tab",
      icon: <SquarePlus />,
      onSelect: () => void inputs.openTab(tab.storageId, inside),
    });
    const mark = inputs.markedForMove;
    if (mark && mark.items.length > 0 && !inputs.excludes.has(entry.handle)) {
      const marked = mark.items.length;
      items.push({
        label: marked === 1 ? `Move ${marked} Object here` : `Move ${marked} Objects here`,
        icon: <FolderInput />,
        disabled: inputs.busy,
        onSelect: () =>
          void inputs.moveMarked({ storageId: tab.storageId, parentHandle: entry.handle, name: entry.name }),
      });
    }
    items.push("separator");
  }

  const hasFolder = objects.some((candidate) => candidate.is_folder);
  items.push({
    label: several ? `Download ${count}…` : entry.is_folder ? "Download this folder…" : "Download…",
    icon: <Download />,
    disabled: inputs.busy,
    why: inputs.busy
      ? "A transfer is already running."
      : hasFolder
        ? "Folders come whole, with everything inside them."
        : undefined,
    onSelect: () => void (several || entry.is_folder ? inputs.downloadEntries(objects) : inputs.downloadEntry(entry)),
  });
  if (!entry.is_folder && !several) {
    items.push({
      label: `Move to the ${COMPUTER}…`,
      icon: <HardDriveDownload />,
      disabled: inputs.busy,
      why: "Copies, verifies, then deletes from the Device.",
      onSelect: () => void inputs.moveEntryToMac(entry),
    });
  }
  items.push({
    label: several ? `Move ${count} on Device…` : "Move on Device…",
    icon: <FolderInput />,
    disabled: inputs.busy || !canMove,
    why: canMove
      ? "Marks them. Walk to another folder or Storage, then choose Move here."
      : "This Device does not offer moving Objects between its own folders.",
    onSelect: () => inputs.markObjectsForMove(path, objects),
  });
  items.push("separator");
  items.push({
    label: "Rename…",
    icon: <Pencil />,
    disabled: inputs.busy || several,
    why: several ? "One Object at a time." : undefined,
    onSelect: () => inputs.rename(entry),
  });
  items.push({
    label: several ? `Delete ${count}` : "Delete",
    icon: <Trash2 />,
    danger: true,
    disabled: inputs.busy,
    onSelect: () => void (several ? inputs.deleteSelection() : inputs.deleteEntry(entry)),
  });
  return items;
}
