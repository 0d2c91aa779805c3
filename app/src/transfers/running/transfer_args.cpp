/*
 * Reads the JSON arguments of transfer commands into typed records. Each record has one constant
 * table whose rows pair a key with the reader that stores that field, and generic code walks the
 * table for both the object form and the array form. read_record chooses the form from the JSON
 * type, and the first field that cannot be read ends the whole read with that field's error text.
 * The exported functions at the end only bind a table to this generic code.
 */
#include "transfers/running/transfer_args.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace porvale::app::transfers {
namespace {

// Shared by all the tables. A table with fewer rows would still compile, but its last rows would
// have an empty key and a null reader, which the array form would call.
constexpr std::size_t kFields = 7;

using Filled = tl::expected<void, std::string>;

template <class R>
struct FieldSpec {
  std::string_view key;
  bool required;  // false: an absent member leaves the record's default (object form)
  // A plain function pointer: the record type and the member are template arguments of the reader,
  // so a row needs no captured state.
  Filled (*read)(const shell::Json& value, R& record);
};

template <class R>
struct RecordSpec {
  std::string_view name;  // "DownloadArgs"
  // Row order is also element order in the array form, so swapping two rows changes which element
  // fills which field.
  std::array<FieldSpec<R>, kFields> fields;
  // Separate from `required`, which only the object form looks at.
  bool last_has_default;  // the array form may leave out the last field
};

// The member to fill is fixed at compile time by the pointer-to-member argument. The record is
// written only after the value has been read, so a failure leaves the field as it was.
template <class R, std::uint64_t R::*Member>
Filled u64_field(const shell::Json& value, R& record) {
  auto read = frame::read_u64(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  record.*Member = *read;
  return {};
}

// An explicit null is accepted and stores no value; anything else has to read as an unsigned
// number.
template <class R, std::optional<std::uint64_t> R::*Member>
Filled optional_u64_field(const shell::Json& value, R& record) {
  if (value.is_null()) {
    record.*Member = std::nullopt;
    return {};
  }
  auto read = frame::read_u64(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  record.*Member = *read;
  return {};
}

template <class R, bool R::*Member>
Filled bool_field(const shell::Json& value, R& record) {
  auto read = frame::read_bool(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  record.*Member = *read;
  return {};
}

template <class R, std::string R::*Member>
Filled text_field(const shell::Json& value, R& record) {
  auto read = frame::read_text(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  record.*Member = std::move(*read);
  return {};
}

template <class R, engine::TreeCollision R::*Member>
Filled collision_field(const shell::Json& value, R& record) {
  auto read = deserialize_tree_collision(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  record.*Member = *read;
  return {};
}

// An array of six elements is accepted and leaves `overwrite` at the record's default.
const RecordSpec<DownloadArgs> kDownloadArgs{
    "DownloadArgs",
    {{
        {"storage_id", true, u64_field<DownloadArgs, &DownloadArgs::storage_id>},
        {"object_handle", true, u64_field<DownloadArgs, &DownloadArgs::object_handle>},
        {"local_path", true, text_field<DownloadArgs, &DownloadArgs::local_path>},
        {"transfer_id", true, u64_field<DownloadArgs, &DownloadArgs::transfer_id>},
        {"delete_source", true, bool_field<DownloadArgs, &DownloadArgs::delete_source>},
        {"verify_checksum", true, bool_field<DownloadArgs, &DownloadArgs::verify_checksum>},
        {"overwrite", false, bool_field<DownloadArgs, &DownloadArgs::overwrite>},
    }},
    true,
};

// Nothing may be left out here: the object form needs all seven keys and the array form exactly
// seven elements.
const RecordSpec<DownloadFolderArgs> kDownloadFolderArgs{
    "DownloadFolderArgs",
    {{
        {"storage_id", true, u64_field<DownloadFolderArgs, &DownloadFolderArgs::storage_id>},
        {"object_handle", true, u64_field<DownloadFolderArgs, &DownloadFolderArgs::object_handle>},
        {"name", true, text_field<DownloadFolderArgs, &DownloadFolderArgs::name>},
        {"local_dir", true, text_field<DownloadFolderArgs, &DownloadFolderArgs::local_dir>},
        {"transfer_id", true, u64_field<DownloadFolderArgs, &DownloadFolderArgs::transfer_id>},
        {"verify_checksum", true, bool_field<DownloadFolderArgs, &DownloadFolderArgs::verify_checksum>},
        {"include_hidden", true, bool_field<DownloadFolderArgs, &DownloadFolderArgs::include_hidden>},
    }},
    false,
};

// An object may omit `parent_handle`, but an array cannot skip its third place and has to hold
// null there when there is no parent.
const RecordSpec<UploadArgs> kUploadArgs{
    "UploadArgs",
    {{
        {"storage_id", true, u64_field<UploadArgs, &UploadArgs::storage_id>},
        {"local_path", true, text_field<UploadArgs, &UploadArgs::local_path>},
        {"parent_handle", false, optional_u64_field<UploadArgs, &UploadArgs::parent_handle>},
        {"transfer_id", true, u64_field<UploadArgs, &UploadArgs::transfer_id>},
        {"delete_source", true, bool_field<UploadArgs, &UploadArgs::delete_source>},
        {"verify_checksum", true, bool_field<UploadArgs, &UploadArgs::verify_checksum>},
        {"overwrite", false, bool_field<UploadArgs, &UploadArgs::overwrite>},
    }},
    true,
};

// Two fields are optional in the object form, yet only `collision` can be dropped from an array,
// because it is the last one.
const RecordSpec<UploadFolderArgs> kUploadFolderArgs{
    "UploadFolderArgs",
    {{
        {"storage_id", true, u64_field<UploadFolderArgs, &UploadFolderArgs::storage_id>},
        {"local_dir", true, text_field<UploadFolderArgs, &UploadFolderArgs::local_dir>},
        {"parent_handle", false, optional_u64_field<UploadFolderArgs, &UploadFolderArgs::parent_handle>},
        {"transfer_id", true, u64_field<UploadFolderArgs, &UploadFolderArgs::transfer_id>},
        {"verify_checksum", true, bool_field<UploadFolderArgs, &UploadFolderArgs::verify_checksum>},
        {"include_hidden", true, bool_field<UploadFolderArgs, &UploadFolderArgs::include_hidden>},
        {"collision", false, collision_field<UploadFolderArgs, &UploadFolderArgs::collision>},
    }},
    true,
};

// Without `epoch`, in either form, the record keeps its default epoch.
const RecordSpec<DragObject> kDragObject{
    "DragObject",
    {{
        {"storage_id", true, u64_field<DragObject, &DragObject::storage_id>},
        {"object_handle", true, u64_field<DragObject, &DragObject::object_handle>},
        {"name", true, text_field<DragObject, &DragObject::name>},
        {"is_folder", true, bool_field<DragObject, &DragObject::is_folder>},
        {"transfer_id", true, u64_field<DragObject, &DragObject::transfer_id>},
        {"verify_checksum", true, bool_field<DragObject, &DragObject::verify_checksum>},
        {"epoch", false, u64_field<DragObject, &DragObject::epoch>},
    }},
    true,
};

// Gives the row index of a key, which from_map also uses as the index into its `set` flags. An
// unknown key gives none.
template <class R>
std::optional<std::size_t> field_ident(const RecordSpec<R>& spec, std::string_view key) {
  for (std::size_t i = 0; i < kFields; ++i) {
    if (spec.fields[i].key == key) return i;
  }
  return std::nullopt;
}

// Fills the record from the members that are present, then checks for required ones that are not.
// A bad value is therefore reported ahead of a missing field.
template <class R>
frame::Read<R> from_map(const RecordSpec<R>& spec, const shell::Json& object) {
  // Members in ascending byte order of their keys, whatever order the text had.
  std::vector<std::pair<const std::string*, const shell::Json*>> members;
  members.reserve(object.size());
  // The pairs point into `object` and copy neither keys nor values.
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(&it.key(), &it.value());
  // The order decides which error is returned when several members are bad: if both `storage_id`
  // and `name` fail, `name` is read first and its text is the answer.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });

  R record{};
  std::array<bool, kFields> set{};
  for (const auto& [key, value] : members) {
    const auto place = field_ident(spec, *key);
    // Unknown members are skipped without looking at their values.
    if (!place) continue;
    if (auto filled = spec.fields[*place].read(*value, record); !filled) return tl::unexpected(filled.error());
    set[*place] = true;
  }
  for (std::size_t i = 0; i < kFields; ++i) {
    // Missing fields are searched in table order, so an empty object read as DownloadArgs gives
    // "missing field `storage_id`".
    if (!set[i] && spec.fields[i].required) return tl::unexpected(fmt::format("missing field `{}`", spec.fields[i].key));
  }
  return record;
}

// Fills the fields by position. For DownloadArgs, six elements stop at the last row and succeed,
// while five fail at index 5 with "invalid length 5, expected struct DownloadArgs with 7
// elements".
template <class R>
frame::Read<R> from_seq(const RecordSpec<R>& spec, const shell::Json& array) {
  const std::size_t length = array.size();
  R record{};
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i >= length) {
      if (i == kFields - 1 && spec.last_has_default) break;
      return tl::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", length, spec.name, kFields));
    }
    if (auto filled = spec.fields[i].read(array[i], record); !filled) return tl::unexpected(filled.error());
  }
  // Checked after the seven fields have been read, so a bad element among them is reported before
  // the excess length.
  if (length > kFields) return tl::unexpected(fmt::format("invalid length {}, expected fewer elements in array", length));
  return record;
}

// Null, text, numbers and booleans are refused here, so from_map sees only objects and from_seq
// only arrays when called this way.
template <class R>
frame::Read<R> read_record(const RecordSpec<R>& spec, const shell::Json& value) {
  if (value.is_object()) return from_map(spec, value);
  if (value.is_array()) return from_seq(spec, value);
  return tl::unexpected(fmt::format("invalid type: {}, expected struct {}", frame::describe_json(value), spec.name));
}

}  // namespace

// The index is the row's place in the table: `storage_id` gives 0 and `overwrite` gives 6.
std::optional<std::size_t> download_args_field_ident(std::string_view key) { return field_ident(kDownloadArgs, key); }
std::optional<std::size_t> download_folder_args_field_ident(std::string_view key) {
  return field_ident(kDownloadFolderArgs, key);
}
std::optional<std::size_t> upload_args_field_ident(std::string_view key) { return field_ident(kUploadArgs, key); }
std::optional<std::size_t> upload_folder_args_field_ident(std::string_view key) {
  return field_ident(kUploadFolderArgs, key);
}
std::optional<std::size_t> drag_object_field_ident(std::string_view key) { return field_ident(kDragObject, key); }

// The from_map functions go straight to the object form without checking the value's type; the
// read functions below make that check first.
frame::Read<DownloadArgs> download_args_from_map(const shell::Json& object) { return from_map(kDownloadArgs, object); }
frame::Read<DownloadFolderArgs> download_folder_args_from_map(const shell::Json& object) {
  return from_map(kDownloadFolderArgs, object);
}
frame::Read<UploadArgs> upload_args_from_map(const shell::Json& object) { return from_map(kUploadArgs, object); }
frame::Read<UploadFolderArgs> upload_folder_args_from_map(const shell::Json& object) { return from_map(kUploadFolderArgs, object); }
frame::Read<DragObject> drag_object_from_map(const shell::Json& object) { return from_map(kDragObject, object); }

// Likewise for the array form, where the caller has to know that the value is an array.
frame::Read<DownloadArgs> download_args_from_seq(const shell::Json& array) { return from_seq(kDownloadArgs, array); }
frame::Read<DownloadFolderArgs> download_folder_args_from_seq(const shell::Json& array) {
  return from_seq(kDownloadFolderArgs, array);
}
frame::Read<UploadArgs> upload_args_from_seq(const shell::Json& array) { return from_seq(kUploadArgs, array); }
frame::Read<UploadFolderArgs> upload_folder_args_from_seq(const shell::Json& array) { return from_seq(kUploadFolderArgs, array); }
frame::Read<DragObject> drag_object_from_seq(const shell::Json& array) { return from_seq(kDragObject, array); }

frame::Read<DownloadArgs> read_download_args(const shell::Json& value) { return read_record(kDownloadArgs, value); }
frame::Read<DownloadFolderArgs> read_download_folder_args(const shell::Json& value) {
  return read_record(kDownloadFolderArgs, value);
}
frame::Read<UploadArgs> read_upload_args(const shell::Json& value) { return read_record(kUploadArgs, value); }
frame::Read<UploadFolderArgs> read_upload_folder_args(const shell::Json& value) { return read_record(kUploadFolderArgs, value); }
frame::Read<DragObject> read_drag_object(const shell::Json& value) { return read_record(kDragObject, value); }

// Each element may be in object or array form, independently of the others. An empty array gives
// an empty list.
frame::Read<std::vector<DragObject>> read_drag_objects(const shell::Json& value) {
  if (!value.is_array()) {
    return tl::unexpected(fmt::format("invalid type: {}, expected a sequence", frame::describe_json(value)));
  }
  std::vector<DragObject> objects;
  objects.reserve(value.size());
  for (const auto& element : value) {
    auto object = read_drag_object(element);
    // One bad element discards the objects already read, and the error text does not say which
    // element it was.
    if (!object) return tl::unexpected(std::move(object.error()));
    objects.push_back(std::move(*object));
  }
  return objects;
}

// Hands describe_json to the engine's reader and passes its error text on unchanged. The engine::
// qualifier matters, since this function has the same name.
frame::Read<engine::TreeCollision> deserialize_tree_collision(const shell::Json& value) {
  auto rule = engine::deserialize_tree_collision(value, frame::describe_json);
  if (!rule) return tl::unexpected(std::move(rule.error()));
  return *rule;
}

}  // namespace porvale::app::transfers
