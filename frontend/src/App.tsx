import { useRef, useState } from "react";
import { ContextMenu } from "./components/ui/ContextMenu";
import { ErrorBanner, NoticeBanner } from "./app/Banners";
import { contextMenuItems } from "./app/context-menu-items";
import { NoTabScreen } from "./app/DeviceScreens";
import { DropOverlay } from "./app/DropOverlay";
import { filesAndFolders, moveExcludes, nextSort } from "./app/entries";
import { NewFolderForm, RenameForm } from "./app/InlineForms";
import { defaultListColumns, type SortDir, type SortKey, type ViewMode } from "./views/types";
import { EmptyFolderScreen, FailedTabScreen, HeldTabScreen, StaleTabScreen, ThumbnailsOffNote } from "./app/TabScreens";
import { useBanners } from "./app/use-banners";
import { useDeviceSession } from "./app/use-device-session";
import { useFolderTabs } from "./app/use-folder-tabs";
import { useListingReset, useListingState } from "./app/use-listing-state";
import { useListingView, useSelectedEntries } from "./app/use-listing-view";
import { useObjectMenu } from "./app/use-object-menu";
import { useObjectOperations } from "./app/use-object-operations";
import { usePageSession } from "./app/use-page-session";
import { useStorages } from "./app/use-storages";
import { useFocusFallback } from "./app/use-focus-fallback";
import { useViewFocus } from "./app/use-view-focus";
import { useNativeEvents, type NativeEventHandlers } from "./hooks/use-native-events";
import { sidebarColumns, useSidebarResize } from "./hooks/use-sidebar-resize";
import { useSuppressBrowserContextMenu } from "./hooks/use-suppress-context-menu";
import { useThumbnailPlace, useThumbnails } from "./hooks/use-thumbnails";
import { useWindowShortcuts } from "./hooks/use-window-shortcuts";
import { applySelection, selectionOfAll, selectsAll, withoutHandles, type SelectionMode } from "./lib/selection";
import { LogPanel } from "./log/LogPanel";
import { TabStrip } from "./tabs/TabStrip";
import { isReadable, tabFolderHandle, type Tab } from "./tabs/tabs";
import { TransferPanel, TransfersTable, useFileDrops, useTransferBusy, useTransferControls, WithTransferView } from "./transfers";
import type { FileEntry } from "./bridge";
import { ColumnsView } from "./views/ColumnsView";
import { DeviceHeader } from "./views/DeviceHeader";
import { GridView } from "./views/GridView";
import { ListView } from "./views/ListView";
import { LocationBar } from "./views/LocationBar";
import { Sidebar } from "./views/Sidebar";
import { StatusBar } from "./views/StatusBar";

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

export function App() {
  const { error, setError, notice, setNotice } = useBanners();
  const { storages, lastListed, setStorages, forgetStorages, refreshStorages, storageNameFor } = useStorages();
  const listing = useListingState();
  const [verifyChecksums, setVerifyChecksums] = useState(false);
  const [showHidden, setShowHidden] = useState(false);
  const [logOpen, setLogOpen] = useState(false);
  const [viewMode, setViewMode] = useState<ViewMode>("list");
  const [sortKey, setSortKey] = useState<SortKey>("name");
  const [sortDir, setSortDir] = useState<SortDir>("asc");
  const [listColumns, setListColumns] = useState(defaultListColumns);
  const searchRef = useRef<HTMLInputElement>(null);
  const sidebar = useSidebarResize();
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
  // A folder that failed to read, or whose handles are from an ended session, takes no upload or new folder.
  const readableFolder = folderTab !== undefined && isReadable(folderTab);
  const currentFolderName = activeTab
    ? (activeTab.path[activeTab.path.length - 1]?.name ?? storageNameFor(activeTab.storageId))
    : "";
  const hasStorage = storages.length > 0;
  const entries = activeTab?.entries ?? noEntries;
  const shown = useListingView(entries, {
    showHidden,
    search: listing.searchText,
    key: sortKey,
    dir: sortDir,
    folderSizes: listing.folderSizes,
  });
  const hiddenCount = shown.hidden;
  const sortedEntries = shown.sorted;
  // The Columns view shows the listing order; every other view, the counts and the totals read the sorted entries only.
  const shownCount = sortedEntries.length;
  const selectedEntries = useSelectedEntries(shown, listing.selection);
  const selectedFolders = selectedEntries.filter((entry) => entry.is_folder).length;
  const viewFocus = useViewFocus(activeTab, viewMode === "columns" ? shown.visible : sortedEntries);
  const objectMenu = useObjectMenu({ page: pageSession, activeTab, shown: shown.visible, listing });

  // The App takes no transfer state but "busy": a record renders only what shows it.
  const transfers = useTransferControls({
    activeTab: activeTab ?? null,
    currentFolderName,
    verifyChecksums,
    showHidden,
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
    storages,
    setStorages,
    forgetStorages,
    tabs,
    setError,
    setNotice,
    clearProgress: transfers.resetProgress,
    clearMoveMark: () => ops.setMarkedForMove(null),
    // Handles hold for one session only: nothing the page keeps may point into an ended one.
    sessionChanged: () => {
      ops.setMarkedForMove(null);
      ops.setRenameTarget(null);
      listing.setSelection(new Set());
      transfers.store.sessionChanged();
    },
    stopTransfers: () => transfers.store.stopAndSettle(),
    pageSession,
  });
  const isLoading = device.connecting || activeTab?.status === "walking";
  // The connection held after a failure: the Device and its storages stay named, nothing can be opened.
  const held = device.held;
  const connectHeld = () => void device.connectDevice();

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

  const dropActive = useFileDrops(transfers.dropPaths);
  useSuppressBrowserContextMenu();
  const newTabHere = () => {
    tabs.duplicateActiveTab();
    viewFocus.ask();
  };
  useWindowShortcuts({
    tabs: tabs.tabs,
    activeTabId: tabs.activeTabId,
    searchRef,
    setActiveTabId: tabs.setActiveTabId,
    newTabHere,
    closeTab: tabs.closeTab,
    navigateTo: (depth) => void tabs.navigateTo(depth),
  });

  const transferHandlers = Object.fromEntries(transfers.events) as NativeEventHandlers;
  useNativeEvents(
    nativeEventOrder,
    {
      ...device.eventHandlers,
      ...transferHandlers,
      "options:verify-checksum": (payload) => setVerifyChecksums(payload === true),
      "options:show-hidden": (payload) => setShowHidden(payload === true),
      "log:show": () => setLogOpen((open) => !open),
      "sidebar:toggle": () => sidebar.toggleSidebar(),
      "walk:chunk": tabs.handleWalkChunk,
    },
    () => void device.scanDevices(),
  );

  // Selection actions.
  const selectHandles = (handles: number[], mode: SelectionMode) =>
    listing.setSelection((previous) => applySelection(previous, handles, mode));
  const toggleSelected = (handle: number) =>
    listing.setSelection((previous) => applySelection(previous, [handle], "toggle"));
  const toggleSelectAll = () => {
    listing.setSelection(selectsAll(listing.selection, sortedEntries) ? new Set() : selectionOfAll(sortedEntries));
  };
  const sortBy = (key: SortKey) => {
    const next = nextSort(sortKey, sortDir, key);
    setSortKey(next.key);
    setSortDir(next.dir);
  };

  const mark = ops.markedForMove;
  const excludes = moveExcludes(mark, activeTab ? activeTab.storageId : null);
  const moveTarget = mark && !busy ? { count: mark.items.length, excludes } : null;
  const rename = (entry: FileEntry) => ops.setRenameTarget({ handle: entry.handle, name: entry.name });

  const { open: openContextMenu, menu: contextMenu } = objectMenu;
  const menuItems = contextMenu
    ? objectMenu.bind(contextMenuItems(contextMenu.entry, contextMenu.path, {
        activeTab,
        selectedEntries,
        markedForMove: mark,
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
      }))
    : [];

  const entryViewProps = {
    busy,
    selected: listing.selection,
    moveTarget,
    onToggle: toggleSelected,
    onSelect: selectHandles,
    onOpenFolder: (entry: FileEntry) => void tabs.openFolder(entry),
    onDownload: (entry: FileEntry) => void transfers.downloadEntry(entry),
    onMove: (entry: FileEntry) => void transfers.moveEntryToMac(entry),
    onRename: rename,
    onDelete: (entry: FileEntry) => void ops.deleteEntry(entry),
    onDragOut: (entry: FileEntry) => transfers.dragOutEntries(entry),
    onMoveInto: (entry: FileEntry) => void ops.moveInto(entry),
    onContextMenu: (entry: FileEntry, at: { x: number; y: number }) =>
      openContextMenu(entry, at, activeTab?.path ?? []),
    label: currentFolderName,
    focusRequest: viewFocus.request,
    onFocusTaken: viewFocus.taken,
  };

  // Out of the search the view keeps its place: its own keyboard focus when it still has one, else
  // (a search that matched nothing replaced it) the one entry selected, else the first.
  const leaveSearch = () => {
    const [only] = listing.selection.size === 1 ? listing.selection : [];
    viewFocus.ask({ keep: true, handle: only, at: 0 });
  };
  const clearSearch = () => {
    listing.setSearchText("");
    leaveSearch();
  };

  const folderView = (tab: Tab) => {
    if (viewMode === "columns") {
      return (
        <ColumnsView
          storageId={tab.storageId}
          storageName={storageNameFor(tab.storageId)}
          path={tab.path}
          entries={shown.visible}
          loading={tab.status === "walking"}
          showHidden={showHidden}
          selected={listing.selection}
          moveTarget={moveTarget}
          onOpenAt={(level, entry) => void tabs.openInColumn(level, entry)}
          onSelect={(level, handles, mode) => void tabs.selectInColumn(level, handles, mode)}
          onDragOut={(entry, origin) => transfers.dragOutEntries(entry, origin)}
          onMoveInto={(entry) => void ops.moveInto(entry)}
          onContextMenu={(entry, at, level) => openContextMenu(entry, at, tab.path.slice(0, level))}
          focusRequest={viewFocus.request}
          onFocusTaken={viewFocus.taken}
        />
      );
    }
    if (shownCount === 0 && tab.status === "idle") {
      const parent =
        tab.path.length >= 2 ? tab.path[tab.path.length - 2].name : tab.path.length === 1 ? storageNameFor(tab.storageId) : null;
      return (
        <EmptyFolderScreen
          folder={currentFolderName}
          parent={parent}
          search={listing.searchText}
          hiddenCount={hiddenCount}
          busy={busy}
          onClearSearch={clearSearch}
          onUpload={() => void transfers.chooseFilesToUpload()}
          focusRequest={viewFocus.request}
          onFocusTaken={viewFocus.taken}
        />
      );
    }
    if (viewMode === "grid") {
      return (
        <>
          {device.thumbnailsOff && <ThumbnailsOffNote />}
          <GridView
            {...entryViewProps}
            files={sortedEntries}
            thumbnails={thumbs.thumbnails}
            onRequestThumbnails={thumbs.request}
          />
        </>
      );
    }
    return (
      <ListView
        {...entryViewProps}
        files={sortedEntries}
        sortKey={sortKey}
        sortDir={sortDir}
        folderSizes={listing.folderSizes}
        columns={listColumns}
        onColumnsChange={setListColumns}
        onMeasureFolder={(entry) => void ops.measureFolder(entry)}
        onSort={sortBy}
        onToggleAll={toggleSelectAll}
      />
    );
  };

  const folderContent = (tab: Tab) => (
    <>
      <LocationBar
        storageName={storageNameFor(tab.storageId)}
        path={tab.path}
        loading={isLoading || held !== null}
        view={viewMode}
        onNavigate={(depth) => void tabs.navigateTo(depth)}
        onViewChange={(mode) => {
          setViewMode(mode);
          viewFocus.ask();
        }}
        search={listing.searchText}
        onSearch={listing.setSearchText}
        searchRef={searchRef}
        matches={shownCount}
        onLeaveSearch={leaveSearch}
      />
      {ops.renameTarget && (
        <RenameForm
          name={ops.renameTarget.name}
          renaming={ops.renaming}
          onChange={(name) => ops.setRenameTarget((target) => (target ? { ...target, name } : target))}
          onSubmit={() => void ops.submitRename()}
          onCancel={() => {
            ops.setRenameTarget(null);
            viewFocus.ask();
          }}
        />
      )}
      {ops.newFolderOpen && isReadable(tab) && (
        <NewFolderForm
          name={ops.newFolderName}
          folder={currentFolderName}
          creating={ops.creatingFolder}
          onChange={ops.setNewFolderName}
          onSubmit={() => void ops.submitNewFolder()}
          onCancel={() => {
            ops.setNewFolderOpen(false);
            ops.setNewFolderName("");
            viewFocus.ask();
          }}
        />
      )}
      {tab.status === "stale" ? (
        held !== null ? (
          <HeldTabScreen
            folder={currentFolderName}
            loading={isLoading}
            onConnect={connectHeld}
            focusRequest={viewFocus.request}
            onFocusTaken={viewFocus.taken}
          />
        ) : (
          <StaleTabScreen
            storage={storageNameFor(tab.storageId)}
            folder={currentFolderName}
            canReopen={hasStorage}
            focusRequest={viewFocus.request}
            onFocusTaken={viewFocus.taken}
            onReopen={() => {
              const fresh = tabs.tabsRef.current.find((candidate) => candidate.id === tab.id);
              if (fresh) void tabs.reopenTab(fresh);
            }}
          />
        )
      ) : tab.status === "failed" ? (
        <FailedTabScreen
          error={tab.error ?? ""}
          focusRequest={viewFocus.request}
          onFocusTaken={viewFocus.taken}
          onRetry={() => {
            // The user's own attempt: a held tab may be read again, and without a session
            // the attempt is a connect, which reads it first and reopens the others after it.
            tabs.releaseHold(tab.id);
            void (hasStorage ? tabs.refresh() : device.connectDevice({ tried: tab.id }));
          }}
        />
      ) : (
        <>
          <StatusBar
            objectCount={shownCount}
            skippedCount={tab.skipped}
            totalBytes={shown.bytes}
            selectionLabel={filesAndFolders(selectedEntries)}
            selectedCount={selectedEntries.length}
            selectedFolders={selectedFolders}
            showHidden={showHidden}
            busy={busy}
            marked={
              mark
                ? {
                    count: mark.items.length,
                    from: mark.from,
                    isSource: mark.storageId === tab.storageId && mark.parentHandle === tabFolderHandle(tab),
                  }
                : null
            }
            canMove={device.deviceInfo?.can_move ?? false}
            onClear={() => listing.setSelection(new Set())}
            onDelete={() => void ops.deleteSelection()}
            onDownload={() => void transfers.downloadSelection()}
            onMarkForMove={ops.markForMove}
            onMoveHere={() => void ops.moveHere()}
            onCancelMove={() => ops.setMarkedForMove(null)}
          />
          {folderView(tab)}
        </>
      )}
    </>
  );

  const mainContent = () => {
    if (!activeTab && tabs.tabs.length === 0) {
      return (
        <NoTabScreen
          storages={storages}
          held={held !== null}
          unreachable={device.unreachable}
          devicePresent={device.devicePresent}
          ejected={device.ejected}
          loading={isLoading}
          onOpenStorage={(storageId) => void tabs.openStorage(storageId)}
          onConnect={() => void device.connectDevice()}
          focusRequest={viewFocus.request}
          onFocusTaken={viewFocus.taken}
        />
      );
    }
    return (
      <>
        <TabStrip
          tabs={tabs.tabs}
          activeId={tabs.activeTabId}
          storageNameFor={storageNameFor}
          onSelect={tabs.setActiveTabId}
          onClose={tabs.closeTab}
          onNew={newTabHere}
        />
        {activeTab?.view === "transfers" ? (
          <WithTransferView controls={transfers}>
            {(view) => (
              <TransfersTable
                {...view.tableProps(activeTab.filter)}
                onOpenDevice={(storageId, path, stale) => void tabs.openTab(storageId, path, { byNames: stale })}
              />
            )}
          </WithTransferView>
        ) : activeTab ? (
          folderContent(activeTab)
        ) : null}
      </>
    );
  };

  return (
    <div className="bg-background text-foreground relative flex h-full flex-col">
      {dropActive && <DropOverlay folder={folderTab ? currentFolderName : null} readable={readableFolder} />}
      <DeviceHeader
        deviceInfo={device.deviceInfo ?? held?.device ?? null}
        dropped={held !== null}
        connected={device.devicePresent}
        hasStorage={hasStorage}
        hasFolder={readableFolder}
        loading={isLoading}
        scanning={device.scanning}
        ejecting={device.ejecting}
        busy={busy}
        currentFolderName={currentFolderName}
        onScan={() => void device.scanDevices()}
        onConnect={() => void device.connectDevice()}
        onEject={() => void device.ejectDevice()}
        onUpload={() => void transfers.chooseFilesToUpload()}
        onNewFolder={() => ops.setNewFolderOpen((open) => !open)}
      />
      {error && <ErrorBanner text={error} onDismiss={() => setError(null)} />}
      {notice && <NoticeBanner text={notice} onDismiss={() => setNotice(null)} />}
      <div
        data-slot="app-body"
        className="grid min-h-0 flex-1"
        style={{ gridTemplateColumns: sidebar.sidebarOpen ? sidebarColumns(sidebar.sidebarWidth) : "28px 0px 1fr" }}
      >
        <WithTransferView controls={transfers}>
          {(view) => (
            <Sidebar
              storages={held !== null ? lastListed : storages}
              currentStorage={activeTab ? activeTab.storageId : null}
              loading={isLoading || held !== null}
              emptyText={held !== null ? "Not connected" : undefined}
              completedCount={view.completedCount}
              verifiedCount={view.verifiedCount}
              onSelectStorage={(storageId) => void tabs.openStorage(storageId)}
              onOpenTransfers={transfers.openTransfersTab}
              collapsed={!sidebar.sidebarOpen}
              onToggle={sidebar.toggleSidebar}
            />
          )}
        </WithTransferView>
        <div
          role="separator"
          aria-label="Resize the sidebar"
          aria-orientation="vertical"
          className="bg-border hover:bg-primary/40 cursor-col-resize"
          onPointerDown={sidebar.beginResize}
          onDoubleClick={sidebar.toggleSidebar}
        />
        <main aria-label="Porvale" className="bg-card flex min-h-0 min-w-0 flex-col">
          {mainContent()}
          <WithTransferView controls={transfers}>{(view) => view.panelProps && <TransferPanel {...view.panelProps} />}</WithTransferView>
        </main>
      </div>
      {contextMenu && <ContextMenu at={contextMenu.at} items={menuItems} onClose={objectMenu.close} />}
      <LogPanel open={logOpen} busy={busy} onClose={() => setLogOpen(false)} />
    </div>
  );
}
