// The active folder tab's listing in the chosen view: Columns, Grid or List, or the empty
// folder's screen when nothing is shown.
import type { FileEntry } from "../bridge";
import type { Tab } from "../tabs/tabs";
import { ColumnsView } from "../views/ColumnsView";
import { GridView } from "../views/GridView";
import { ListView } from "../views/ListView";
import { useOptions } from "./options";
import { useSessionDevice, useSessionListing, useSessionOperations, useSessionTabs, useSessionTransfers } from "./session-context";
import { EmptyFolderScreen, ThumbnailsOffNote } from "./TabScreens";

export function FolderView({ tab, onClearSearch }: { tab: Tab; onClearSearch: () => void }) {
  const { viewMode, showHidden, listColumns, setListColumns } = useOptions();
  const { tabs, currentFolderName, storages } = useSessionTabs();
  const { storageNameFor } = storages;
  const { device } = useSessionDevice();
  const { listing, sort, shown, select, viewFocus, thumbs } = useSessionListing();
  const { ops, objectMenu, moveTarget, rename } = useSessionOperations();
  const { transfers, busy } = useSessionTransfers();
  const openContextMenu = objectMenu.open;
  const focus = { focusRequest: viewFocus.request, onFocusTaken: viewFocus.taken };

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
        {...focus}
      />
    );
  }
  if (shown.sorted.length === 0 && tab.status === "idle") {
    const parent =
      tab.path.length >= 2 ? tab.path[tab.path.length - 2].name : tab.path.length === 1 ? storageNameFor(tab.storageId) : null;
    return (
      <EmptyFolderScreen
        folder={currentFolderName}
        parent={parent}
        search={listing.searchText}
        hiddenCount={shown.hidden}
        busy={busy}
        onClearSearch={onClearSearch}
        onUpload={() => void transfers.chooseFilesToUpload()}
        {...focus}
      />
    );
  }

  const entryViewProps = {
    busy,
    selected: listing.selection,
    moveTarget,
    onToggle: select.toggleSelected,
    onSelect: select.selectHandles,
    onOpenFolder: (entry: FileEntry) => void tabs.openFolder(entry),
    onDownload: (entry: FileEntry) => void transfers.downloadEntry(entry),
    onMove: (entry: FileEntry) => void transfers.moveEntryToMac(entry),
    onRename: rename,
    onDelete: (entry: FileEntry) => void ops.deleteEntry(entry),
    onDragOut: (entry: FileEntry) => transfers.dragOutEntries(entry),
    onMoveInto: (entry: FileEntry) => void ops.moveInto(entry),
    onContextMenu: (entry: FileEntry, at: { x: number; y: number }) => openContextMenu(entry, at, tab.path),
    label: currentFolderName,
    ...focus,
  };
  if (viewMode === "grid") {
    return (
      <>
        {device.thumbnailsOff && <ThumbnailsOffNote />}
        <GridView {...entryViewProps} files={shown.sorted} thumbnails={thumbs.thumbnails} onRequestThumbnails={thumbs.request} />
      </>
    );
  }
  return (
    <ListView
      {...entryViewProps}
      files={shown.sorted}
      sortKey={sort.key}
      sortDir={sort.dir}
      folderSizes={listing.folderSizes}
      columns={listColumns}
      onColumnsChange={setListColumns}
      onMeasureFolder={(entry) => void ops.measureFolder(entry)}
      onSort={sort.sortBy}
      onToggleAll={select.toggleSelectAll}
    />
  );
}
