// The Transfers table as its tests draw it: sorted as the user clicks its headers, the rest of its
// props quiet unless a test gives its own.
import { useState } from "react";
import { nextSortState } from "../../src/transfers/status";
import { TransfersTable, type TransfersTableProps } from "../../src/transfers/TransfersTable";
import type { SortState, TransferRecord } from "../../src/transfers/types";

export function SortableTable(props: Partial<TransfersTableProps> & { records: TransferRecord[] }) {
  const [sort, setSort] = useState<SortState>({ key: "time", dir: "desc" });
  return (
    <TransfersTable
      filter="completed"
      onOpenDevice={vi.fn()}
      deviceSession={0}
      onRevealLocal={vi.fn()}
      sortKey={sort.key}
      sortDir={sort.dir}
      onSort={(key) => setSort((state) => nextSortState(state, key))}
      {...props}
    />
  );
}
