// The Object menu opened on an entry of the active tab, with the items that entry takes.
import { ContextMenu } from "../components/ui/ContextMenu";
import { contextMenuItems } from "./context-menu-items";
import { useSessionDevice, useSessionListing, useSessionOperations, useSessionTabs, useSessionTransfers } from "./session-context";

export function ObjectContextMenu() {
  const { tabs, activeTab } = useSessionTabs();
  const { device } = useSessionDevice();
  const { selectedEntries } = useSessionListing();
  const { ops, objectMenu, excludes, rename } = useSessionOperations();
  const { transfers, busy } = useSessionTransfers();
  const menu = objectMenu.menu;
  if (!menu) return null;
  const items = objectMenu.bind(
    contextMenuItems(menu.entry, menu.path, {
      activeTab,
      selectedEntries,
      markedForMove: ops.markedForMove,
      excludes,
      busy,
      deviceInfo: device.deviceInfo,
      walkTab: tabs.walkTab,
      openTab: tabs.openTab,
      moveMarked: ops.moveMarked,
      downloadEntries: transfers.downloadEntries,
      downloadEntry: transfers.downloadEntry,
      moveEntryToMac: transfers.moveEntryToMac,
      markObjectsForMove: ops.markObjectsForMove,
      rename,
      deleteSelection: ops.deleteSelection,
      deleteEntry: ops.deleteEntry,
    }),
  );
  return <ContextMenu at={menu.at} items={items} onClose={objectMenu.close} />;
}
