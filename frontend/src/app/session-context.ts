// What the Device session's provider (SessionProvider.tsx) publishes, one context a concern,
// so a part of the window reads only what it shows: the tabs, the Device, the active tab's
// listing, the Object operations, the transfers and the page's session.
import { createContext, useContext, type RefObject } from "react";
import type { FileEntry } from "../bridge";
import type { useThumbnails } from "../hooks/use-thumbnails";
import { provided } from "../lib/provided";
import type { Tab } from "../tabs/tabs";
import type { TransferControls } from "../transfers";
import type { MoveTarget } from "../views/types";
import type { ListingView } from "./listing-view";
import type { useBanners } from "./use-banners";
import type { HeldConnection, useDeviceSession } from "./use-device-session";
import type { FolderTabs } from "./use-folder-tabs";
import type { ListingSort, selectionActions, useListingState } from "./use-listing-state";
import type { useObjectMenu } from "./use-object-menu";
import type { useObjectOperations } from "./use-object-operations";
import type { PageSession } from "./use-page-session";
import type { useStorages } from "./use-storages";
import type { ViewFocus } from "./use-view-focus";

export interface SessionTabs {
  tabs: FolderTabs;
  activeTab: Tab | undefined;
  /** The active tab when it is a folder tab. */
  folderTab: Tab | undefined;
  /** A folder that failed to read, or whose handles are from an ended session, takes no upload or new folder. */
  readableFolder: boolean;
  currentFolderName: string;
  storages: ReturnType<typeof useStorages>;
  hasStorage: boolean;
  /** A copy of the active tab beside it, which takes the page focus. */
  newTabHere: () => void;
}

export interface SessionDevice {
  device: ReturnType<typeof useDeviceSession>;
  banners: ReturnType<typeof useBanners>;
  /** A connect runs, or the active tab is being read. */
  isLoading: boolean;
  /** The connection held after a failure: the Device and its storages stay named, nothing can be opened. */
  held: HeldConnection | null;
}

export interface SessionListing {
  listing: ReturnType<typeof useListingState>;
  sort: ListingSort;
  /** The active tab's entries as the views show them. */
  shown: ListingView;
  /** The selected entries in display order. */
  selectedEntries: FileEntry[];
  select: ReturnType<typeof selectionActions>;
  viewFocus: ViewFocus;
  thumbs: ReturnType<typeof useThumbnails>;
  searchRef: RefObject<HTMLInputElement | null>;
}

export interface SessionOperations {
  ops: ReturnType<typeof useObjectOperations>;
  objectMenu: ReturnType<typeof useObjectMenu>;
  /** What a marked move shows on the entries it could go into; none while the page is busy. */
  moveTarget: MoveTarget | null;
  /** The handles a marked move cannot go into. */
  excludes: Set<number>;
  rename: (entry: FileEntry) => void;
}

export interface SessionTransfers {
  transfers: TransferControls;
  /** A page run holds the page busy. */
  busy: boolean;
}

export const TabsContext = createContext<SessionTabs | null>(null);
export const DeviceContext = createContext<SessionDevice | null>(null);
export const ListingContext = createContext<SessionListing | null>(null);
export const OperationsContext = createContext<SessionOperations | null>(null);
export const TransfersContext = createContext<SessionTransfers | null>(null);
export const PageSessionContext = createContext<PageSession | null>(null);

export const useSessionTabs = () => provided(useContext(TabsContext), "The tabs");
export const useSessionDevice = () => provided(useContext(DeviceContext), "The Device");
export const useSessionListing = () => provided(useContext(ListingContext), "The listing");
export const useSessionOperations = () => provided(useContext(OperationsContext), "The operations");
export const useSessionTransfers = () => provided(useContext(TransfersContext), "The transfers");
export const usePageSessionContext = () => provided(useContext(PageSessionContext), "The page's session");
