// One sortable column header of the List view.
//
// Props: `children` (the label), `sortKey` (this column's key), `active` (the
// key the view sorts by), `dir` ("asc" | "desc"), `onSort` (key), `align`
// ("left" | "right", default "left"), `onResize` (optional pointer-down
// handler of the resize handle at the cell's right edge), `className` (the
// cell's width, from the view).
import { ChevronDown, ChevronUp } from "lucide-react";
import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";
import { mergeClassNames } from "../lib/classNames";
import type { SortDir, SortKey } from "./types";

export interface SortableHeaderCellProps {
  children: ReactNode;
  sortKey: SortKey;
  active: SortKey;
  dir: SortDir;
  onSort: (key: SortKey) => void;
  align?: "left" | "right";
  onResize?: (event: ReactPointerEvent<HTMLElement>) => void;
  className: string;
}

export function SortableHeaderCell({ children, sortKey, active, dir, onSort, align = "left", onResize, className }: SortableHeaderCellProps) {
  const isActive = sortKey === active;
  const chevron = isActive ? (
    dir === "asc" ? (
      <ChevronUp aria-hidden="true" data-icon="asc" className="size-3" />
    ) : (
      <ChevronDown aria-hidden="true" data-icon="desc" className="size-3" />
    )
  ) : null;
  return (
    <div
      role="columnheader"
      aria-sort={isActive ? (dir === "asc" ? "ascending" : "descending") : "none"}
      className={mergeClassNames(
        className,
        "text-muted-foreground relative flex h-full items-center text-[10px] font-semibold tracking-wider whitespace-nowrap uppercase",
        align === "right" && "justify-end",
      )}
    >
      <button
        type="button"
        className={mergeClassNames(
          "hover:text-foreground inline-flex max-w-full items-center gap-1 uppercase",
          isActive && "text-foreground",
        )}
        onClick={() => onSort(sortKey)}
      >
        {align === "right" && chevron}
        <span className="truncate">{children}</span>
        {align !== "right" && chevron}
      </button>
      {onResize && (
        <div
          role="separator"
          aria-label="Resize column"
          aria-orientation="vertical"
          className="hover:bg-primary/30 absolute top-0 right-0 h-full w-1 cursor-ew-resize"
          onPointerDown={onResize}
        />
      )}
    </div>
  );
}
