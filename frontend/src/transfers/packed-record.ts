// A record as the page keeps it: a long page load holds hundreds of thousands, so a record
// keeps only its own figures and points at what the files of its run share (the direction,
// the From and To labels, the Device folder and session) and at its local folder, which
// the files of one folder share; its local path is put together when it is read. The
// fields read as those of a `TransferRecord`.
import type { NewTransferRecord, TransferRecord, TransferStatus } from "./types";

/** Where a packed record keeps each field: its own, in the place it shares with its run, or its local path. */
type FieldKept = "own" | "place" | "local";

/**
 * Every field of a record, named once: the compiler holds the table to the record's type, so a field the
 * type gains and the table does not name fails to compile rather than being dropped by every pack.
 */
export const recordFieldTable = {
  id: "own",
  startedAt: "own",
  direction: "place",
  name: "own",
  from: "place",
  to: "place",
  bytes: "own",
  verified: "place",
  status: "own",
  deviceStorageId: "place",
  devicePath: "place",
  localPath: "local",
  deviceSession: "place",
  reason: "own",
} as const satisfies Record<keyof TransferRecord, FieldKept>;

type Table = typeof recordFieldTable;
type PlaceKey = { [Key in keyof Table]: Table[Key] extends "place" ? Key : never }[keyof Table];

/** What the records of one run have in common. */
type RecordPlace = Pick<TransferRecord, PlaceKey>;

const recordKeys = Object.keys(recordFieldTable) as (keyof TransferRecord)[];
const placeKeys = recordKeys.filter((key): key is PlaceKey => recordFieldTable[key] === "place");

// The fields of the place read through getters the class defines from the table.
interface PackedRecord extends RecordPlace {}

class PackedRecord implements TransferRecord {
  static {
    for (const key of placeKeys)
      Object.defineProperty(this.prototype, key, {
        get(this: PackedRecord) {
          return this.place[key];
        },
      });
  }

  constructor(
    readonly id: number,
    readonly startedAt: number,
    readonly name: string,
    readonly bytes: number,
    readonly status: TransferStatus,
    readonly reason: string | undefined,
    private readonly place: RecordPlace,
    /** the local folder when `joined`, else the whole local path */
    private readonly local: string,
    private readonly joined: boolean,
  ) {}

  get localPath(): string {
    return this.joined ? `${this.local}/${this.name}` : this.local;
  }
}

/** Every field of a record in a plain object, which a spread of a packed record is not. */
export function recordFields(record: TransferRecord): TransferRecord {
  const fields: Partial<Record<keyof TransferRecord, unknown>> = {};
  for (const key of recordKeys) fields[key] = record[key];
  return fields as TransferRecord;
}

const samePlace = (a: RecordPlace, b: RecordPlace) => placeKeys.every((key) => a[key] === b[key]);

/**
 * Packs records, sharing the place and the local folder of the record packed just before
 * when they are the same: a run's files come one after the other, folder by folder.
 */
export class RecordPacker {
  private lastPlace: RecordPlace | null = null;
  private lastFolder: string | null = null;

  pack(fields: NewTransferRecord & Pick<TransferRecord, "id" | "startedAt" | "deviceSession">): TransferRecord {
    const place = this.placeOf(fields);
    const { name, localPath } = fields;
    // The folder is kept apart only where the path is exactly it, a "/" and the name.
    const folderLength = localPath.length - name.length - 1;
    const joined = folderLength > 0 && localPath.endsWith(name) && localPath[folderLength] === "/";
    const local = joined ? this.folderOf(localPath.slice(0, folderLength)) : localPath;
    return new PackedRecord(fields.id, fields.startedAt, name, fields.bytes, fields.status, fields.reason, place, local, joined);
  }

  /** Lets go of what the next record might have shared: the records it came from are gone. */
  forget(): void {
    this.lastPlace = null;
    this.lastFolder = null;
  }

  private placeOf(fields: RecordPlace): RecordPlace {
    if (this.lastPlace && samePlace(this.lastPlace, fields)) return this.lastPlace;
    const place: Partial<Record<PlaceKey, unknown>> = {};
    for (const key of placeKeys) place[key] = fields[key];
    this.lastPlace = place as RecordPlace;
    return this.lastPlace;
  }

  private folderOf(folder: string): string {
    if (folder !== this.lastFolder) this.lastFolder = folder;
    return this.lastFolder;
  }
}
