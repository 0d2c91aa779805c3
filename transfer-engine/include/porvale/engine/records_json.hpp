// The JSON forms of the listing, progress and file records, as every command reply and
// event payload writes them: one object per record, keys in declaration order, numbers
// as exact integers, an absent text as null; and the conversions that build the
// listing records from the MTP library's own descriptions.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "porvale/engine/progress.hpp"
#include "porvale/engine/records.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

using Json = nlohmann::ordered_json;

// An Object's description as a folder entry (name, size, folder flag, handle, parent).
FileEntry to_file_entry(const mtp::ObjectInfo& info);
// A storage as a listing; writable exactly when its access capability is read-write.
StorageListing to_storage_listing(const mtp::StorageInfo& info);
// One record per item, in the input's order.
std::vector<FileEntry> to_file_entries(const std::vector<mtp::ObjectInfo>& infos);
std::vector<StorageListing> to_storage_listings(const std::vector<mtp::StorageInfo>& infos);

Json to_json(const FileEntry& e);
Json to_json(const StorageListing& s);
Json to_json(const DeviceListing& d);
Json to_json(const TransferProgress& p);
Json to_json(const TransferredFile& f);
Json to_json(const FailedFolder& f);
Json to_json(const TreeTransferResult& r);

// The compact text of a JSON value. A string that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes instead of failing the whole reply.
std::string dump_compact(const Json& j);

// A JSON array of the records, in list order.
template <class T>
Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace porvale::engine
