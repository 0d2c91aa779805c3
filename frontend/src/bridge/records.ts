// The records that cross the bridge: the replies, event payloads and argument
// records of the native commands. Their keys are fixed by the native side; the
// page's own records live beside the code that keeps them.

/** One Object of a folder listing. */
export interface FileEntry {
  name: string;
  size: number;
  is_folder: boolean;
  handle: number;
  parent: number;
}

/** One storage of the connected device. */
export interface StorageListing {
  id: number;
  description: string;
  total_capacity: number;
  free_space: number;
  is_writable: boolean;
}

/** One attached MTP device, before a session is opened. */
export interface DeviceListing {
  vendor_id: number;
  product_id: number;
  product: string | null;
  serial: string | null;
  location_id: number;
}

/** The reply of "connect_device". */
export interface ConnectedDevice {
  manufacturer: string;
  model: string;
  serial_number: string;
  device_version: string;
  can_move: boolean;
  /** The session's epoch: the "device:disconnected" that ends this session carries the same. */
  epoch?: number;
}

/** The reply of "walk". */
export interface WalkListing {
  entries: FileEntry[];
  skipped: number;
}

/** The reply of "walk_streaming"; the entries come as "walk:chunk" events. */
export interface WalkSummary {
  total: number;
  skipped: number;
}

/** Payload of "walk:chunk". */
export interface WalkChunk {
  tab_id: string;
  entries: FileEntry[];
  total: number;
  done: boolean;
}

/** The arguments of "download" (under the key `args`). */
export interface DownloadArgs {
  storage_id: number;
  object_handle: number;
  local_path: string;
  transfer_id: number;
  delete_source: boolean;
  verify_checksum: boolean;
  /** left out: the native side writes under a free name when the path is taken */
  overwrite?: boolean;
}

/** The arguments of "download_folder" (under the key `args`). */
export interface DownloadFolderArgs {
  storage_id: number;
  object_handle: number;
  name: string;
  local_dir: string;
  transfer_id: number;
  verify_checksum: boolean;
  include_hidden: boolean;
}

/** The arguments of "upload" (under the key `args`); no parent handle at a storage root. */
export interface UploadArgs {
  storage_id: number;
  local_path: string;
  parent_handle?: number | null;
  transfer_id: number;
  delete_source: boolean;
  verify_checksum: boolean;
  overwrite?: boolean;
}

/** What a folder upload does when the folder's name is taken on the device. */
export type TreeCollision = "Refuse" | "Merge" | "Rename";

/** The arguments of "upload_folder" (under the key `args`). */
export interface UploadFolderArgs {
  storage_id: number;
  local_dir: string;
  parent_handle?: number | null;
  transfer_id: number;
  verify_checksum: boolean;
  include_hidden: boolean;
  collision?: TreeCollision;
}

/** One dragged Object as the page sends it; the native side stamps the session epoch itself. */
export interface DragObjectArgs {
  storage_id: number;
  object_handle: number;
  name: string;
  is_folder: boolean;
  transfer_id: number;
  verify_checksum: boolean;
}

/** Reply of "download". */
export interface DownloadResult {
  bytes: number;
  local_path: string;
}

/** Reply of "download_folder" and "upload_folder". */
export interface TreeTransferResult {
  files: number;
  skipped: number;
  next_transfer_id: number;
  root_path: string;
}

/** Payload of "transfer:progress". */
export interface TransferProgress {
  transfer_id: number;
  filename: string;
  bytes_transferred: number;
  total_bytes: number;
  speed_bps: number;
  elapsed_ms: number;
}

/** Payload of "transfer:file" and "transfer:dragged-file". */
export interface TransferredFile {
  transfer_id: number;
  name: string;
  bytes: number;
  local_path: string;
}

/**
 * Which folder a folder transfer could not use: one of the tree it makes ("not_made"), or the
 * folder chosen to receive a download, which could not be made or opened ("chosen_unusable")
 * or is no folder: a file stands at its path or on the way to it ("chosen_not_a_folder").
 */
export type FailedFolderKind = "not_made" | "chosen_unusable" | "chosen_not_a_folder";

/**
 * A folder a folder transfer could not make or use: the name it was to get (the chosen
 * folder's own name), its local path (the folder being copied for an upload, where it was to
 * be made for a download, the chosen path itself), the failure's own words without the words
 * of its kind ("access denied"), and which folder it was.
 */
export interface FailedFolder {
  name: string;
  local_path: string;
  cause: string;
  kind: FailedFolderKind;
}

/**
 * Payload of "transfer:folder-failed": a folder transfer (first file id `transfer_id`) that
 * failed, sent before its answer: the files it finished, the whole answer it failed with,
 * and the file whose copy, or the folder whose creation, ended it, when one did. A folder
 * upload's also names the attempt's `collision` rule (its attempts share the first id),
 * in `part_left`, the name on the Device under which part of the failed file may stand, and
 * in `unchecked_file`, a finished file (counted in `files`) that is on the Device under its
 * name with all its bytes but whose check could not be made.
 */
export interface FolderFailure {
  transfer_id: number;
  files: number;
  reason: string;
  failed_file: TransferredFile | null;
  failed_folder?: FailedFolder | null;
  unchecked_file?: TransferredFile | null;
  collision?: TreeCollision | null;
  part_left?: string | null;
}

/** Payload of "dragout:run". */
export interface DragRun {
  transfer_id: number;
  name: string;
  running: boolean;
  error: string | null;
  note: string | null;
}
