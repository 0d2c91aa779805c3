// The active folder tab: its location bar, the rename and new-folder forms, and what the tab
// shows: the held, stale or failed screen, or the status bar over the folder's view.
import { isReadable, tabFolderHandle, type Tab } from "../tabs/tabs";
import { LocationBar } from "../views/LocationBar";
import { StatusBar } from "../views/StatusBar";
import { filesAndFolders } from "./entries";
import { FolderView } from "./FolderView";
import { NewFolderForm, RenameForm } from "./InlineForms";
import { useOptions } from "./options";
import { useSessionDevice, useSessionListing, useSessionOperations, useSessionTabs, useSessionTransfers } from "./session-context";
import { FailedTabScreen, HeldTabScreen, StaleTabScreen } from "./TabScreens";

export function FolderArea({ tab }: { tab: Tab }) {
  const { viewMode, setViewMode, showHidden } = useOptions();
  const { tabs, currentFolderName, storages, hasStorage } = useSessionTabs();
  const { storageNameFor } = storages;
  const { device, isLoading, held } = useSessionDevice();
  const { listing, shown, selectedEntries, select, viewFocus, searchRef } = useSessionListing();
  const { ops } = useSessionOperations();
  const { transfers, busy } = useSessionTransfers();
  const focus = { focusRequest: viewFocus.request, onFocusTaken: viewFocus.taken };
  const mark = ops.markedForMove;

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

  const screen = () => {
    if (tab.status === "stale") {
      return held !== null ? (
        <HeldTabScreen folder={currentFolderName} loading={isLoading} onConnect={() => void device.connectDevice()} {...focus} />
      ) : (
        <StaleTabScreen
          storage={storageNameFor(tab.storageId)}
          folder={currentFolderName}
          canReopen={hasStorage}
          {...focus}
          onReopen={() => {
            const fresh = tabs.tabsRef.current.find((candidate) => candidate.id === tab.id);
            if (fresh) void tabs.reopenTab(fresh);
          }}
        />
      );
    }
    if (tab.status === "failed") {
      return (
        <FailedTabScreen
          error={tab.error ?? ""}
          {...focus}
          onRetry={() => {
            // The user's own attempt: a held tab may be read again, and without a session
            // the attempt is a connect, which reads it first and reopens the others after it.
            tabs.releaseHold(tab.id);
            void (hasStorage ? tabs.refresh() : device.connectDevice({ tried: tab.id }));
          }}
        />
      );
    }
    return (
      <>
        <StatusBar
          objectCount={shown.sorted.length}
          skippedCount={tab.skipped}
          totalBytes={shown.bytes}
          selectionLabel={filesAndFolders(selectedEntries)}
          selectedCount={selectedEntries.length}
          selectedFolders={selectedEntries.filter((entry) => entry.is_folder).length}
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
          onClear={select.clearSelection}
          onDelete={() => void ops.deleteSelection()}
          onDownload={() => void transfers.downloadSelection()}
          onMarkForMove={ops.markForMove}
          onMoveHere={() => void ops.moveHere()}
          onCancelMove={() => ops.setMarkedForMove(null)}
        />
        <FolderView tab={tab} onClearSearch={clearSearch} />
      </>
    );
  };

  return (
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
        matches={shown.sorted.length}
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
      {screen()}
    </>
  );
}
