// Checked by tsc only (npm run build, npm run typecheck), never run: a record's fields are named once, in
// the packer's table, and the table names every field of the record's type and nothing else. A field the
// type gains without the table fails here, and the line below the @ts-expect-error must keep failing.
import { recordFieldTable } from "../../src/transfers/packed-record";
import type { TransferRecord } from "../../src/transfers/types";

type Named = keyof typeof recordFieldTable;
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;

export const everyFieldNamed: Same<Named, keyof TransferRecord> = true;

type Kept = (typeof recordFieldTable)[Named];
// @ts-expect-error: the table's own check refuses a record type with a field the table does not name
export const grownType = recordFieldTable satisfies Record<keyof TransferRecord | "thumbnail", Kept>;
