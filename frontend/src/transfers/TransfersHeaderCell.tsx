// TransfersHeaderCell: a sortable column header of the transfers table.
//   props: children (label), column (its sort key), active (the sorted key),
//          dir ("asc" | "desc"), onSort (column), align ("left" default | "right"),
//          className (the column's width)
import { ChevronDown, ChevronUp } from "lucide-react";
import type { ReactNode } from "react";
import { mergeClassNames } from "../lib/classNames";
import type { SortDir, SortKey } from "./types";

export interface TransfersHeaderCellProps {
  children: ReactNode;
  column: SortKey;
  active: SortKey;
  dir: SortDir;
  onSort: (column: SortKey) => void;
  align?: "left" | "right";
  className?: string;
}

export function TransfersHeaderCell({ children, column, active, dir, onSort, align = "left", className }: TransfersHeaderCellProps) {
  const sorted = column === active;
  const chevron = sorted ? (
    dir === "asc" ? (
      <ChevronUp aria-hidden="true" data-chevron="up" className="size-3" />
    ) : (
      <ChevronDown aria-hidden="true" data-chevron="down" className="size-3" />
    )
  ) : null;
  return (
    <div
      role="columnheader"
      aria-sort={sorted ? (dir === "asc" ? "ascending" : "descending") : "none"}
      className={mergeClassNames(
        // The label's size is the button's: the cell's width is counted in the table's characters.
        "bg-card text-muted-foreground flex h-8 items-center border-b px-3 whitespace-nowrap",
        align === "right" ? "justify-end text-right" : "text-left",
        className,
      )}
    >
      <button
        type="button"
        className={mergeClassNames("hover:text-foreground inline-flex items-center gap-1 text-xs font-medium", sorted && "text-foreground")}
        onClick={() => onSort(column)}
      >
        {align === "right" && chevron}
        {children}
        {align !== "right" && chevron}
      </button>
    </div>
  );
}
