/*
 * Builds the engine's records from the device's object and storage infos, and turns records into
 * JSON. Device data passes through to_file_entry or to_storage_listing, singly or as a list in the
 * same order; the to_json overloads then write a record as an object under fixed keys, and
 * dump_compact makes text of a JSON value. No state is kept between calls.
 */
#include "porvale/engine/records_json.hpp"

namespace porvale::engine {
namespace {

// Absent text becomes null, so the key is still there for the reader to find.
Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

const char* folder_kind_text(FailedFolderKind kind) {
  switch (kind) {
    case FailedFolderKind::NotMade: return "not_made";
    case FailedFolderKind::ChosenUnusable: return "chosen_unusable";
    case FailedFolderKind::ChosenNotAFolder: return "chosen_not_a_folder";
  }
  // Reached only by a value outside the cases above; without a default label, compilers can still
  // warn about an enumerator left out.
  return "not_made";
}

}  // namespace

FileEntry to_file_entry(const mtp::ObjectInfo& info) {
  return FileEntry{info.name, info.size, info.is_folder(), info.handle, info.parent};
}

StorageListing to_storage_listing(const mtp::StorageInfo& info) {
  // Access other than exactly read-write, such as read-only with deletion, is listed as not
  // writable.
  return StorageListing{info.id, info.description, info.max_capacity, info.free_space,
                        info.access_capability == mtp::kAccessReadWrite};
}

std::vector<FileEntry> to_file_entries(const std::vector<mtp::ObjectInfo>& infos) {
  std::vector<FileEntry> out;
  out.reserve(infos.size());
  for (const auto& i : infos) out.push_back(to_file_entry(i));
  return out;
}

std::vector<StorageListing> to_storage_listings(const std::vector<mtp::StorageInfo>& infos) {
  std::vector<StorageListing> out;
  out.reserve(infos.size());
  for (const auto& i : infos) out.push_back(to_storage_listing(i));
  return out;
}

// Indent -1 puts everything on one line, and false leaves non-ASCII text as UTF-8. With the
// replace handler, invalid UTF-8 in a name becomes U+FFFD; the default handler would throw.
std::string dump_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json to_json(const FileEntry& e) {
  Json j = Json::object();
  j["name"] = e.name;
  j["size"] = e.size;
  j["is_folder"] = e.is_folder;
  j["handle"] = e.handle;
  j["parent"] = e.parent;
  return j;
}

Json to_json(const StorageListing& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["description"] = s.description;
  j["total_capacity"] = s.total_capacity;
  j["free_space"] = s.free_space;
  j["is_writable"] = s.is_writable;
  return j;
}

Json to_json(const DeviceListing& d) {
  Json j = Json::object();
  j["vendor_id"] = d.vendor_id;
  j["product_id"] = d.product_id;
  j["product"] = optional_text(d.product);
  j["serial"] = optional_text(d.serial);
  j["location_id"] = d.location_id;
  return j;
}

Json to_json(const TransferProgress& p) {
  Json j = Json::object();
  j["transfer_id"] = p.transfer_id;
  j["filename"] = p.filename;
  j["bytes_transferred"] = p.bytes_transferred;
  j["total_bytes"] = p.total_bytes;
  j["speed_bps"] = p.speed_bps;
  j["elapsed_ms"] = p.elapsed_ms;
  return j;
}

Json to_json(const TransferredFile& f) {
  Json j = Json::object();
  j["transfer_id"] = f.transfer_id;
  j["name"] = f.name;
  j["bytes"] = f.bytes;
  j["local_path"] = f.local_path;
  return j;
}

Json to_json(const FailedFolder& f) {
  Json j = Json::object();
  j["name"] = f.name;
  j["local_path"] = f.local_path;
  j["cause"] = f.cause;
  // Written as text, so reordering the enumerators does not change the JSON.
  j["kind"] = folder_kind_text(f.kind);
  return j;
}

Json to_json(const TreeTransferResult& r) {
  Json j = Json::object();
  j["files"] = r.files;
  j["skipped"] = r.skipped;
  j["next_transfer_id"] = r.next_transfer_id;
  j["root_path"] = r.root_path;
  return j;
}

}  // namespace porvale::engine
