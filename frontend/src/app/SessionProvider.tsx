// The Device session's hooks, composed once: the storages and tabs, the active tab's
// listing, the Object operations, the transfers, the Device's connection and the page's
// session, each handed what it needs of the others here and published to the window by
// session-context.ts. The native events are subscribed here, beside the hooks that handle them.
import { useMemo, useRef, type ReactNode } from "react";
import type { FileEntry } from "../bridge";
import { useNativeEvents, type NativeEventHandlers } from "../hooks/use-native-events";
import { useThumbnailPlace, useThumbnails } from "../hooks/use-thumbnails";
import { withoutHandles } from "../lib/selection";
import { isReadable, type Tab } from "../tabs/tabs";
import { useTransferBusy, useTransferControls } from "../transfers";
import { moveExcludes } from "./entries";
import { useOptions } from "./options";
import {
  DeviceContext,
  ListingContext,
  OperationsContext,
  PageSessionContext,
  TabsContext,
  TransfersContext,
  type SessionDevice,
  type SessionListing,
  type SessionOperations,
  type SessionTabs,
} from "./session-context";
import { useBanners } from "./use-banners";
import { useDeviceSession } from "./use-device-session";
import { useFocusFallback } from "./use-focus-fallback";
import { useFolderTabs } from "./use-folder-tabs";
import { selectionActions, useListingReset, useListingSort, useListingState } from "./use-listing-state";
import { useListingView, useSelectedEntries } from "./use-listing-view";
import { useObjectMenu } from "./use-object-menu";
import { useObjectOperations } from "./use-object-operations";
import { usePageSession } from "./use-page-session";
import { useStorages } from "./use-storages";
import { useViewFocus } from "./use-view-focus";

/** The order in which the page subscribes to the native events. */
const nativeEventOrder = [
  "device:connected",
  "device:disconnected",
  "device:taken",
  "device:unreachable",
  "transfer:progress",
  "transfer:file",
  "transfer:folder-failed",
  "transfer:dragged-file",
  "dragout:run",
  "options:verify-checksum",
  "options:show-hidden",
  "log:show",
  "sidebar:toggle",
  "walk:chunk",
] as const;

const noEntries: FileEntry[] = [];

export function SessionProvider({ children }: { children: ReactNode }) {
  const options = useOptions();
  const banners = useBanners();
  const { setError, setNotice } = banners;
  const storages = useStorages();
  const { storageNameFor, refreshStorages } = storages;
  const listing = useListingState();
  const sort = useListingSort();
  const searchRef = useRef<HTMLInputElement>(null);
  const pageSession = usePageSession();
  // The new-folder form lives with the operations, declared below; tab moves close it.
  const closeNewFolderForm = useRef(() => {});

  const tabs = useFolderTabs({
    storageNameFor,
    refreshStorages,
    closeNewFolderForm: () => closeNewFolderForm.current(),
    setSelection: listing.setSelection,
  });

  // Values derived on every render.
  const activeTab = tabs.tabs.find((tab) => tab.id === tabs.activeTabId);
  const folderTab = activeTab?.view === "folder" ? activeTab : undefined;
  const currentFolderName = activeTab
    ? (activeTab.path[activeTab.path.length - 1]?.name ?? storageNameFor(activeTab.storageId))
    : "";
  const entries = activeTab?.entries ?? noEntries;
  const shown = useListingView(entries, {
    showHidden: options.showHidden,
    search: listing.searchText,
    key: sort.key,
    dir: sort.dir,
    folderSizes: listing.folderSizes,
  });
  const selectedEntries = useSelectedEntries(shown, listing.selection);
  // The Columns view shows the listing order; every other view reads the sorted entries.
  const viewFocus = useViewFocus(activeTab, options.viewMode === "columns" ? shown.visible : shown.sorted);
  const objectMenu = useObjectMenu({ page: pageSession, activeTab, shown: shown.visible, listing });

  // The session takes no transfer state but "busy": a record renders only what shows it.
  const transfers = useTransferControls({
    activeTab: activeTab ?? null,
    currentFolderName,
    verifyChecksums: options.verifyChecksums,
    showHidden: options.showHidden,
    selectedEntries,
    setError,
    setNotice,
    deselect: (handles) => listing.setSelection((previous) => withoutHandles(previous, handles)),
    refresh: async (tab: Tab) => {
      await tabs.refreshTab(tab.id);
      await refreshStorages();
    },
    addTab: (tab: Tab) => {
      tabs.setTabs((previous) => [...previous, tab]);
      tabs.setActiveTabId(tab.id);
    },
    currentSession: pageSession.current,
    sessionLeftBy: pageSession.leftBy,
  });
  const busy = useTransferBusy(transfers.store);

  const ops = useObjectOperations({
    activeTab,
    currentFolderName,
    storageNameFor,
    selectedEntries,
    tabsRef: tabs.tabsRef,
    setSelection: listing.setSelection,
    keepAfterNextListing: listing.keepAfterNextListing,
    setFolderSizes: listing.setFolderSizes,
    setBusy: transfers.setBusy,
    isCancelRequested: transfers.isCancelRequested,
    setError,
    refresh: tabs.refresh,
    refreshStorages,
    walkTab: tabs.walkTab,
    focusView: viewFocus,
    currentSession: pageSession.current,
  });
  closeNewFolderForm.current = () => ops.setNewFolderOpen(false);

  const device = useDeviceSession({
    storages: storages.storages,
    setStorages: storages.setStorages,
    forgetStorages: storages.forgetStorages,
    tabs,
    setError,
    setNotice,
    clearProgress: transfers.resetProgress,
    clearMoveMark: () => ops.setMarkedForMove(null),
    // Handles hold for one session only: nothing the page keeps may point into an ended one.
    sessionChanged: () => {
      ops.sessionChanged();
      listing.setSelection(new Set());
      transfers.store.sessionChanged();
    },
    stopTransfers: () => transfers.store.stopAndSettle(),
    pageSession,
  });

  // No thumbnail is asked while a connect runs: the session it would read is being replaced.
  const thumbs = useThumbnails(
    activeTab ? activeTab.storageId : null,
    busy || device.connecting,
    useThumbnailPlace(activeTab, entries),
    device.thumbnailFailed,
    device.thumbnailsOff,
  );
  useListingReset(tabs.activeTabId, activeTab?.walkId, () => {
    listing.resetListing();
    thumbs.clear();
    viewFocus.clear();
  });
  // After the reset: a listing that starts forgets what was asked before, not this.
  useFocusFallback(viewFocus.ask);

  const transferHandlers = Object.fromEntries(transfers.events) as NativeEventHandlers;
  useNativeEvents(
    nativeEventOrder,
    {
      ...device.eventHandlers,
      ...transferHandlers,
      ...options.events,
      "walk:chunk": tabs.handleWalkChunk,
    },
    () => void device.scanDevices(),
  );

  const tabsValue: SessionTabs = {
    tabs,
    activeTab,
    folderTab,
    readableFolder: folderTab !== undefined && isReadable(folderTab),
    currentFolderName,
    storages,
    hasStorage: storages.storages.length > 0,
    newTabHere: () => {
      tabs.duplicateActiveTab();
      viewFocus.ask();
    },
  };
  const deviceValue: SessionDevice = {
    device,
    banners,
    isLoading: device.connecting || activeTab?.status === "walking",
    held: device.held,
  };
  const listingValue: SessionListing = {
    listing,
    sort,
    shown,
    selectedEntries,
    select: selectionActions(listing.selection, listing.setSelection, shown.sorted),
    viewFocus,
    thumbs,
    searchRef,
  };
  const mark = ops.markedForMove;
  const excludes = moveExcludes(mark, activeTab ? activeTab.storageId : null);
  const operationsValue: SessionOperations = {
    ops,
    objectMenu,
    moveTarget: mark && !busy ? { count: mark.items.length, excludes } : null,
    excludes,
    rename: (entry: FileEntry) => ops.setRenameTarget({ handle: entry.handle, name: entry.name }),
  };
  // Both change seldom: what reads only them renders only then.
  const transfersValue = useMemo(() => ({ transfers, busy }), [transfers, busy]);
  const { session, current, moveOn, leftBy } = pageSession;
  const pageValue = useMemo(() => ({ session, current, moveOn, leftBy }), [session, current, moveOn, leftBy]);

  return (
    <PageSessionContext.Provider value={pageValue}>
      <TransfersContext.Provider value={transfersValue}>
        <TabsContext.Provider value={tabsValue}>
          <DeviceContext.Provider value={deviceValue}>
            <ListingContext.Provider value={listingValue}>
              <OperationsContext.Provider value={operationsValue}>{children}</OperationsContext.Provider>
            </ListingContext.Provider>
          </DeviceContext.Provider>
        </TabsContext.Provider>
      </TransfersContext.Provider>
    </PageSessionContext.Provider>
  );
}
