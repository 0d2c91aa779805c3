// Every native command the page may call: its name, the keys of its argument
// object and what it answers. The names and keys are those the native side
// registers; a misspelt name or key is a compile error at the call site.
import type {
  ConnectedDevice,
  DeviceListing,
  DownloadArgs,
  DownloadFolderArgs,
  DownloadResult,
  DragObjectArgs,
  StorageListing,
  TreeTransferResult,
  UploadArgs,
  UploadFolderArgs,
  WalkListing,
  WalkSummary,
} from "./records";
import type { PageLine } from "./transport";

/** A command that takes no arguments: only `{}` may be sent. */
type NoArgs = Record<string, never>;

/** A command that addresses one Object of a storage. */
interface ObjectArgs {
  storageId: number;
  objectHandle: number;
}

/** A folder of a storage: no handle (or null) at the storage's root. */
interface FolderArgs {
  storageId: number;
  parentHandle?: number | null;
}

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

export interface Commands {
  // the device session and browsing
  list_devices: Command<NoArgs, DeviceListing[]>;
  connect_device: Command<NoArgs, ConnectedDevice>;
  eject_device: Command<NoArgs, null>;
  list_storages: Command<NoArgs, StorageListing[]>;
  walk: Command<FolderArgs, WalkListing>;
  walk_streaming: Command<FolderArgs & { tabId: string }, WalkSummary>;
  /** bytes and files below the folder */
  folder_size: Command<ObjectArgs, [number, number]>;
  /** a data URL */
  thumbnail: Command<ObjectArgs, string>;
  /** the new folder's handle */
  create_folder: Command<{ storageId: number; name: string; parentHandle?: number | null }, number>;
  delete_object: Command<ObjectArgs, null>;
  /** the name the Object now has */
  rename_object: Command<ObjectArgs & { newName: string }, string>;
  /** how many Objects were moved */
  move_objects: Command<
    { storageId: number; objectHandles: number[]; destStorageId: number; destParentHandle?: number | null },
    number
  >;
  // transfers and drag-out
  download: Command<{ args: DownloadArgs }, DownloadResult>;
  download_folder: Command<{ args: DownloadFolderArgs }, TreeTransferResult>;
  /** the bytes sent */
  upload: Command<{ args: UploadArgs }, number>;
  upload_folder: Command<{ args: UploadFolderArgs }, TreeTransferResult>;
  /** for each path, whether it is a folder */
  local_dirs: Command<{ paths: string[] }, boolean[]>;
  /** the index of the chosen button */
  ask_three: Command<{ title: string; message: string; buttons: string[] }, number>;
  reveal_in_finder: Command<{ path: string }, null>;
  cancel_transfer: Command<NoArgs, null>;
  start_drag_out: Command<{ objects: DragObjectArgs[] }, null>;
  // the native log
  export_log: Command<{ path: string; contents: string; redact: boolean }, null>;
  log_backlog: Command<NoArgs, string[]>;
  log_from_frontend: Command<{ lines: PageLine[] }, null>;
  // the page's memory: a hint, answered with whether the window had a collection run
  release_memory: Command<NoArgs, { collected: boolean }>;
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];

/** The argument object may be left out only where every key is optional. */
export type CommandArgsParam<C extends CommandName> = {} extends CommandArgs<C>
  ? [args?: CommandArgs<C>]
  : [args: CommandArgs<C>];
