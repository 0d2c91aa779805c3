// The window's options: what its menus set (checksums, hidden names, the log panel, the
// sidebar) and how the folder views show a listing (the view, the List's columns). Each
// menu's native event is handled here, beside the state it sets.
import { createContext, useContext, useMemo, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import type { NativeEventHandlers } from "../hooks/use-native-events";
import { useSidebarResize } from "../hooks/use-sidebar-resize";
import { provided } from "../lib/provided";
import { defaultListColumns, type ListColumns, type ViewMode } from "../views/types";

export interface WindowOptions {
  verifyChecksums: boolean;
  showHidden: boolean;
  logOpen: boolean;
  setLogOpen: Dispatch<SetStateAction<boolean>>;
  viewMode: ViewMode;
  setViewMode: (mode: ViewMode) => void;
  listColumns: ListColumns;
  setListColumns: (columns: ListColumns) => void;
  /** The handlers of the menus' native events. */
  events: NativeEventHandlers;
}

export type Sidebar = ReturnType<typeof useSidebarResize>;

const OptionsContext = createContext<WindowOptions | null>(null);
// The sidebar's width changes at every step of a drag: only the layout reads it.
const SidebarContext = createContext<Sidebar | null>(null);

export function OptionsProvider({ children }: { children: ReactNode }) {
  const [verifyChecksums, setVerifyChecksums] = useState(false);
  const [showHidden, setShowHidden] = useState(false);
  const [logOpen, setLogOpen] = useState(false);
  const [viewMode, setViewMode] = useState<ViewMode>("list");
  const [listColumns, setListColumns] = useState(defaultListColumns);
  const sidebar = useSidebarResize();
  const { toggleSidebar } = sidebar;

  const options = useMemo<WindowOptions>(
    () => ({
      verifyChecksums,
      showHidden,
      logOpen,
      setLogOpen,
      viewMode,
      setViewMode,
      listColumns,
      setListColumns,
      events: {
        "options:verify-checksum": (payload) => setVerifyChecksums(payload === true),
        "options:show-hidden": (payload) => setShowHidden(payload === true),
        "log:show": () => setLogOpen((open) => !open),
        "sidebar:toggle": () => toggleSidebar(),
      },
    }),
    [verifyChecksums, showHidden, logOpen, viewMode, listColumns, toggleSidebar],
  );
  return (
    <OptionsContext.Provider value={options}>
      <SidebarContext.Provider value={sidebar}>{children}</SidebarContext.Provider>
    </OptionsContext.Provider>
  );
}

export const useOptions = (): WindowOptions => provided(useContext(OptionsContext), "The window's options");
export const useSidebar = (): Sidebar => provided(useContext(SidebarContext), "The sidebar");
