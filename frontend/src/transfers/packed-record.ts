// A record as the page keeps it: a long page load holds hundreds of thousands, so a record
// keeps only its own figures and points at what the files of its run share (the direction,
// the From and To labels, the Device folder and session) and at its local folder, which
// the files of one folder share; its local path is put together when it is read. The
// fields read as those of a `TransferRecord`.
import type { NewTransferRecord, PathStep, TransferDirection, TransferRecord, TransferStatus } from "./types";

/** What the records of one run have in common. */
interface RecordPlace {
  readonly direction: TransferDirection;
  readonly from: string;
  readonly to: string;
  readonly verified: boolean;
  readonly deviceStorageId: number;
  readonly devicePath: PathStep[];
  readonly deviceSession: number;
}

class PackedRecord implements TransferRecord {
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

  get direction(): TransferDirection {
    return this.place.direction;
  }
  get from(): string {
    return this.place.from;
  }
  get to(): string {
    return this.place.to;
  }
  get verified(): boolean {
    return this.place.verified;
  }
  get deviceStorageId(): number {
    return this.place.deviceStorageId;
  }
  get devicePath(): PathStep[] {
    return this.place.devicePath;
  }
  get deviceSession(): number {
    return this.place.deviceSession;
  }
  get localPath(): string {
    return this.joined ? `${this.local}/${this.name}` : this.local;
  }
}

/** Every field of a record in a plain object, which a spread of a packed record is not. */
export function recordFields(record: TransferRecord): TransferRecord {
  const { id, startedAt, direction, name, from, to, bytes, verified, status, deviceStorageId, devicePath, localPath, deviceSession, reason } = record;
  return { id, startedAt, direction, name, from, to, bytes, verified, status, deviceStorageId, devicePath, localPath, deviceSession, reason };
}

const samePlace = (a: RecordPlace, b: RecordPlace) =>
  a.direction === b.direction &&
  a.from === b.from &&
  a.to === b.to &&
  a.verified === b.verified &&
  a.deviceStorageId === b.deviceStorageId &&
  a.devicePath === b.devicePath &&
  a.deviceSession === b.deviceSession;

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
    const { direction, from, to, verified, deviceStorageId, devicePath, deviceSession } = fields;
    this.lastPlace = { direction, from, to, verified, deviceStorageId, devicePath, deviceSession };
    return this.lastPlace;
  }

  private folderOf(folder: string): string {
    if (folder !== this.lastFolder) this.lastFolder = folder;
    return this.lastFolder;
  }
}
