// The argument records of the transfer commands and of a dragged Object, read strictly
// from the page's JSON: an object (members visited in byte order of their keys, unknown
// keys skipped, absent fields taking their defaults or naming the first missing one) or
// an array of the fields in declared order. The complaint texts follow the wording of
// the other argument readers ("invalid type: {found}, expected ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/arg_readers.hpp"
#include "porvale/engine/tree_collision.hpp"
#include "shell/shell.hpp"

namespace porvale::app::transfers {

// Fields in declared order (which is also the array form's order).
struct DownloadArgs {
  std::uint64_t storage_id = 0;
  std::uint64_t object_handle = 0;
  std::string local_path;
  std::uint64_t transfer_id = 0;
  bool delete_source = false;
  bool verify_checksum = false;
  bool overwrite = false;  // absent: false
  friend bool operator==(const DownloadArgs&, const DownloadArgs&) = default;
};

struct DownloadFolderArgs {
  std::uint64_t storage_id = 0;
  std::uint64_t object_handle = 0;
  std::string name;
  std::string local_dir;
  std::uint64_t transfer_id = 0;
  bool verify_checksum = false;
  bool include_hidden = false;
  friend bool operator==(const DownloadFolderArgs&, const DownloadFolderArgs&) = default;
};

struct UploadArgs {
  std::uint64_t storage_id = 0;
  std::string local_path;
  std::optional<std::uint64_t> parent_handle;  // none (absent or null): the storage's root
  std::uint64_t transfer_id = 0;
  bool delete_source = false;
  bool verify_checksum = false;
  bool overwrite = false;  // absent: false
  friend bool operator==(const UploadArgs&, const UploadArgs&) = default;
};

struct UploadFolderArgs {
  std::uint64_t storage_id = 0;
  std::string local_dir;
  std::optional<std::uint64_t> parent_handle;  // none (absent or null): the storage's root
  std::uint64_t transfer_id = 0;
  bool verify_checksum = false;
  bool include_hidden = false;
  engine::TreeCollision collision = engine::TreeCollision::Refuse;  // absent: Refuse
  friend bool operator==(const UploadFolderArgs&, const UploadFolderArgs&) = default;
};

struct DragObject {
  std::uint64_t storage_id = 0;
  std::uint64_t object_handle = 0;
  std::string name;
  bool is_folder = false;
  std::uint64_t transfer_id = 0;
  bool verify_checksum = false;
  std::uint64_t epoch = 0;  // absent: 0; set by "start_drag_out"
  friend bool operator==(const DragObject&, const DragObject&) = default;
};

// Key tables: the field's place (0 to 6) for an exact, case-sensitive key; none otherwise.
std::optional<std::size_t> download_args_field_ident(std::string_view key);
std::optional<std::size_t> download_folder_args_field_ident(std::string_view key);
std::optional<std::size_t> upload_args_field_ident(std::string_view key);
std::optional<std::size_t> upload_folder_args_field_ident(std::string_view key);
std::optional<std::size_t> drag_object_field_ident(std::string_view key);

// Object forms (the value must be a JSON object).
frame::Read<DownloadArgs> download_args_from_map(const shell::Json& object);
frame::Read<DownloadFolderArgs> download_folder_args_from_map(const shell::Json& object);
frame::Read<UploadArgs> upload_args_from_map(const shell::Json& object);
frame::Read<UploadFolderArgs> upload_folder_args_from_map(const shell::Json& object);
frame::Read<DragObject> drag_object_from_map(const shell::Json& object);

// Array forms (the value must be a JSON array).
frame::Read<DownloadArgs> download_args_from_seq(const shell::Json& array);
frame::Read<DownloadFolderArgs> download_folder_args_from_seq(const shell::Json& array);
frame::Read<UploadArgs> upload_args_from_seq(const shell::Json& array);
frame::Read<UploadFolderArgs> upload_folder_args_from_seq(const shell::Json& array);
frame::Read<DragObject> drag_object_from_seq(const shell::Json& array);

// Either form; any other value fails with "invalid type: {}, expected struct <Record>".
frame::Read<DownloadArgs> read_download_args(const shell::Json& value);
frame::Read<DownloadFolderArgs> read_download_folder_args(const shell::Json& value);
frame::Read<UploadArgs> read_upload_args(const shell::Json& value);
frame::Read<UploadFolderArgs> read_upload_folder_args(const shell::Json& value);
frame::Read<DragObject> read_drag_object(const shell::Json& value);
// The list `objects` of "start_drag_out": an array of DragObject records, read whole.
frame::Read<std::vector<DragObject>> read_drag_objects(const shell::Json& value);

// The collision rule from a JSON value: a variant name or a single-key object.
frame::Read<engine::TreeCollision> deserialize_tree_collision(const shell::Json& value);

}  // namespace porvale::app::transfers
