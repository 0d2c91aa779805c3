// The plain listing records that carry what the device reports to the rest of the
// program: attached devices, storages and folder entries. JSON forms in records_json.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace porvale::engine {

struct FileEntry {
  std::string name;
  std::uint64_t size = 0;
  bool is_folder = false;
  std::uint64_t handle = 0;
  std::uint64_t parent = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct StorageListing {
  std::uint64_t id = 0;
  std::string description;
  std::uint64_t total_capacity = 0;
  std::uint64_t free_space = 0;
  bool is_writable = false;
  friend bool operator==(const StorageListing&, const StorageListing&) = default;
};

struct DeviceListing {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> product;
  std::optional<std::string> serial;
  std::uint64_t location_id = 0;
  friend bool operator==(const DeviceListing&, const DeviceListing&) = default;
};

}  // namespace porvale::engine
