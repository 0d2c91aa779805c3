// The "Columns" menu the List view opens on a right-click of its header row.
//
// Props: `at` (window position), `columns` (ListColumns), `onColumnsChange`
// (a whole new ListColumns), `onClose`. It closes on a pointer-down outside it
// (heard from one tick after it opens) or on Escape (at once).
import { useRef } from "react";
import { useMenuDismissal } from "../hooks/use-menu-dismissal";
import { ColumnToggleItem } from "./ColumnToggleItem";
import type { ListColumns, Point } from "./types";

export interface ListColumnsMenuProps {
  at: Point;
  columns: ListColumns;
  onColumnsChange: (next: ListColumns) => void;
  onClose: () => void;
}

export function ListColumnsMenu({ at, columns, onColumnsChange, onClose }: ListColumnsMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  useMenuDismissal(menu, onClose, ["pointerdown"]);

  return (
    <div
      ref={menu}
      role="menu"
      aria-label="Columns"
      className="bg-card fixed z-50 min-w-44 rounded-md border py-1 shadow-lg"
      style={{ left: at.x, top: at.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="text-muted-foreground px-3 pt-1 pb-1.5 text-[10px] font-semibold tracking-wider uppercase">Columns</div>
      <ColumnToggleItem label="Name" checked disabled onToggle={() => undefined} />
      <ColumnToggleItem label="Kind" checked={columns.kind} onToggle={() => onColumnsChange({ ...columns, kind: !columns.kind })} />
      <ColumnToggleItem label="Size" checked={columns.size} onToggle={() => onColumnsChange({ ...columns, size: !columns.size })} />
    </div>
  );
}
