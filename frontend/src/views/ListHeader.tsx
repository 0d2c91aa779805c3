// The sticky header row of the List view: the select-all checkbox, the
// sortable Name, Kind and Size headers with their resize handles, and the
// empty actions header. Drawn apart from the rows, so scrolling leaves it be.
//
// Props: `rowRef` (the header row element, measured by the view), `kind` and
// `size` (the optional columns shown), `sortKey`, `sortDir`, `allSelected`,
// `someSelected`, `empty` (no entries), `actions` (the view's handlers, the
// same object for the life of the view).
import { memo } from "react";
import type { PointerEvent as ReactPointerEvent, Ref } from "react";
import { Checkbox } from "../components/ui/Checkbox";
import { listCellClass } from "./list-cells";
import { SortableHeaderCell } from "./SortableHeaderCell";
import type { ListColumnKey, Point, SortDir, SortKey } from "./types";

export interface ListHeaderActions {
  sort: (key: SortKey) => void;
  toggleAll: () => void;
  startResize: (key: ListColumnKey, event: ReactPointerEvent<HTMLElement>) => void;
  openMenu: (at: Point) => void;
}

export interface ListHeaderProps {
  rowRef: Ref<HTMLDivElement>;
  kind: boolean;
  size: boolean;
  sortKey: SortKey;
  sortDir: SortDir;
  allSelected: boolean;
  someSelected: boolean;
  empty: boolean;
  actions: ListHeaderActions;
}

export const ListHeader = memo(function ListHeader(props: ListHeaderProps) {
  const { sortKey, sortDir, actions } = props;
  const resizeOf = (key: ListColumnKey) => (event: ReactPointerEvent<HTMLElement>) => actions.startResize(key, event);
  return (
    <div role="rowgroup" className="sticky top-0 z-20">
      <div
        ref={props.rowRef}
        role="row"
        aria-rowindex={1}
        className="bg-card flex h-8 border-b"
        onContextMenu={(event) => {
          event.preventDefault();
          actions.openMenu({ x: event.clientX, y: event.clientY });
        }}
      >
        <div role="columnheader" className={listCellClass.check}>
          <Checkbox
            checked={props.allSelected ? true : props.someSelected ? "indeterminate" : false}
            disabled={props.empty}
            aria-label={props.allSelected ? "Deselect all" : "Select all"}
            onCheckedChange={() => actions.toggleAll()}
          />
        </div>
        <SortableHeaderCell sortKey="name" active={sortKey} dir={sortDir} onSort={actions.sort} onResize={resizeOf("name")} className={listCellClass.name}>
          Name
        </SortableHeaderCell>
        {props.kind && (
          <SortableHeaderCell sortKey="kind" active={sortKey} dir={sortDir} onSort={actions.sort} onResize={resizeOf("kind")} className={listCellClass.kind}>
            Kind
          </SortableHeaderCell>
        )}
        {props.size && (
          <SortableHeaderCell sortKey="size" active={sortKey} dir={sortDir} onSort={actions.sort} align="right" onResize={resizeOf("size")} className={listCellClass.size}>
            Size
          </SortableHeaderCell>
        )}
        <div role="columnheader" className={listCellClass.actions} />
      </div>
    </div>
  );
});
