import { ErrorBanner, NoticeBanner } from "./app/Banners";
import { NoTabScreen } from "./app/DeviceScreens";
import { DropOverlay } from "./app/DropOverlay";
import { FolderArea } from "./app/FolderArea";
import { ObjectContextMenu } from "./app/ObjectContextMenu";
import { OptionsProvider, useOptions, useSidebar } from "./app/options";
import { useSessionDevice, useSessionListing, useSessionOperations, useSessionTabs, useSessionTransfers } from "./app/session-context";
import { SessionProvider } from "./app/SessionProvider";
import { sidebarColumns } from "./hooks/use-sidebar-resize";
import { useSuppressBrowserContextMenu } from "./hooks/use-suppress-context-menu";
import { useWindowShortcuts } from "./hooks/use-window-shortcuts";
import { LogPanel } from "./log-panel/LogPanel";
import { TabStrip } from "./tabs/TabStrip";
import { TransferPanel, TransfersTable, useFileDrops, WithTransferView } from "./transfers";
import { DeviceHeader } from "./views/DeviceHeader";
import { Sidebar } from "./views/Sidebar";

/** The page: the window's options and the Device session around the window's layout. */
export function App() {
  return (
    <OptionsProvider>
      <SessionProvider>
        <WindowLayout />
      </SessionProvider>
    </OptionsProvider>
  );
}

/** The window: the Device's header and banners over the sidebar and the main column. */
function WindowLayout() {
  const { logOpen, setLogOpen } = useOptions();
  const sidebar = useSidebar();
  const { tabs, activeTab, folderTab, readableFolder, currentFolderName, storages, hasStorage, newTabHere } = useSessionTabs();
  const { device, banners, isLoading, held } = useSessionDevice();
  const { searchRef } = useSessionListing();
  const { ops } = useSessionOperations();
  const { transfers, busy } = useSessionTransfers();
  const { error, setError, notice, setNotice } = banners;

  const dropActive = useFileDrops(transfers.dropPaths);
  useSuppressBrowserContextMenu();
  useWindowShortcuts({
    tabs: tabs.tabs,
    activeTabId: tabs.activeTabId,
    searchRef,
    setActiveTabId: tabs.setActiveTabId,
    newTabHere,
    closeTab: tabs.closeTab,
    navigateTo: (depth) => void tabs.navigateTo(depth),
  });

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
              storages={held !== null ? storages.lastListed : storages.storages}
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
          <MainColumn />
          <WithTransferView controls={transfers}>{(view) => view.panelProps && <TransferPanel {...view.panelProps} />}</WithTransferView>
        </main>
      </div>
      <ObjectContextMenu />
      <LogPanel open={logOpen} busy={busy} onClose={() => setLogOpen(false)} />
    </div>
  );
}

/** The screen without a tab, or the tab strip over the active tab. */
function MainColumn() {
  const { tabs, activeTab, storages, newTabHere } = useSessionTabs();
  const { device, isLoading, held } = useSessionDevice();
  const { viewFocus } = useSessionListing();
  const { transfers } = useSessionTransfers();

  if (!activeTab && tabs.tabs.length === 0) {
    return (
      <NoTabScreen
        storages={storages.storages}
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
        storageNameFor={storages.storageNameFor}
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
        <FolderArea tab={activeTab} />
      ) : null}
    </>
  );
}
