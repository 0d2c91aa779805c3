// The boundary between the engine and an MTP initiator library. The engine needs these
// operations of the library, by role; two implementations exist: LibmtpPort (libmtp over
// libusb, the real devices) and SimPort (an in-memory device for tests and the demo).
//
// A Session is not required to be safe for concurrent calls: the engine serialises every
// call of one session behind that session's mutex (see engine/device.hpp). Ports may lock
// as well. No library type appears here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "porvale/engine/error.hpp"
#include "porvale/engine/records.hpp"
#include "porvale/engine/root_folder.hpp"

namespace porvale::mtp {

using engine::DeviceListing;
using engine::MtpError;
using engine::MtpErrorKind;

template <class T>
using MtpResult = tl::expected<T, MtpError>;
using MtpStatus = MtpResult<void>;

inline tl::unexpected<MtpError> mtp_fail(MtpErrorKind kind, std::string detail = {}) {
  return tl::unexpected<MtpError>(MtpError{kind, std::move(detail)});
}

// Object formats the engine cares about.
inline constexpr std::uint16_t kFormatUndefined = 0x3000;
inline constexpr std::uint16_t kFormatAssociation = 0x3001;
inline constexpr std::uint16_t kAssociationGenericFolder = 0x0001;

// Read-write AccessCapability of a storage (0x0001 and 0x0002 are the read-only kinds).
inline constexpr std::uint16_t kAccessReadWrite = 0x0000;

struct DeviceInfo {
  std::string manufacturer;
  std::string model;
  std::string serial_number;
  std::string device_version;
};

// Derived once when the session opens, from the DeviceInfo's OperationsSupported list.
struct Capabilities {
  bool move = false;          // MoveObject (0x1019)
  bool rename = false;        // SetObjectPropValue (0x9804)
  bool partial_read = false;  // GetPartialObject (0x101B) or GetPartialObject64 (0x95C1)
  bool partial_read_64 = false;  // GetPartialObject64: offsets beyond 4 GiB
};

struct StorageInfo {
  std::uint32_t id = 0;
  std::string description;
  std::uint64_t max_capacity = 0;
  std::uint64_t free_space = 0;
  std::uint16_t access_capability = kAccessReadWrite;
};

// One Object's ObjectInfo, as much of it as the engine keeps.
struct ObjectInfo {
  std::uint32_t handle = 0;
  std::uint32_t parent = 0;  // ParentObject exactly as the device reports it
  std::uint32_t storage_id = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint16_t format = kFormatUndefined;
  std::uint16_t association_type = 0;

  [[nodiscard]] bool is_folder() const {
    return format == kFormatAssociation || association_type == kAssociationGenericFolder;
  }
};

// One item of a folder listing: a description, or an Object the device would not describe.
struct Undescribed {
  std::uint32_t handle = 0;
  MtpError reason;
};
using ListItem = std::variant<ObjectInfo, Undescribed>;

// A streamed folder listing: the handle count first, then one item per handle.
class Listing {
 public:
  virtual ~Listing() = default;
  [[nodiscard]] virtual std::uint64_t total() const = 0;
  // The next item; nullopt at the end; an error ends the listing.
  virtual MtpResult<std::optional<ListItem>> next() = 0;
};

// Bytes of a local file handed to an upload. Returns the bytes read (0 at the end).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual MtpResult<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

// Called with the bytes sent so far; returning false stops the upload.
using UploadProgress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

// Called with each chunk of a whole-object read; returning false stops the read, which
// then fails with OperationCancelled.
using ChunkSink = std::function<bool(std::span<const std::uint8_t> chunk)>;

struct UploadFailure {
  MtpError error;
  std::optional<std::uint32_t> created;  // the Object's handle when it had been created
};

struct NewObject {
  std::string name;
  std::uint64_t size = 0;
  std::uint16_t format = kFormatUndefined;
};

// A window's length as a partial read asks it: the buffer's size, at most 4 GiB - 1.
inline std::uint32_t window_length(std::span<const std::uint8_t> into) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(into.size(), 0xFFFFFFFFu));
}

// Copies a window's bytes into the caller's buffer; the count copied. Bytes beyond what was
// asked (a device answering more) are left for the next window to read again, at its offset.
inline std::size_t copy_window(std::span<const std::uint8_t> got, std::span<std::uint8_t> into) {
  const std::size_t n = std::min<std::size_t>({got.size(), into.size(), 0xFFFFFFFFu});
  if (n > 0) std::memcpy(into.data(), got.data(), n);
  return n;
}

// A window's bytes: either left in the caller's scratch buffer, or in a buffer the library
// filled and handed over, which goes back to the allocator with this.
class WindowBytes {
 public:
  // Bytes in a buffer somebody else keeps alive (the caller's scratch).
  static WindowBytes borrowed(std::span<const std::uint8_t> bytes) { return WindowBytes(nullptr, bytes); }
  // Bytes in a buffer from malloc, of which `size` are the window's; freed with this.
  static WindowBytes malloced(std::uint8_t* data, std::size_t size) {
    return WindowBytes(data, std::span<const std::uint8_t>(data, data ? size : 0));
  }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  WindowBytes(std::uint8_t* owned, std::span<const std::uint8_t> bytes) : owned_(owned), bytes_(bytes) {}

  std::unique_ptr<std::uint8_t, Free> owned_;
  std::span<const std::uint8_t> bytes_;
};

class Session {
 public:
  virtual ~Session() = default;

  [[nodiscard]] virtual const DeviceInfo& device_info() const = 0;
  [[nodiscard]] virtual Capabilities capabilities() const = 0;

  virtual MtpResult<std::vector<StorageInfo>> storages() = 0;
  virtual MtpResult<StorageInfo> storage(std::uint32_t storage_id) = 0;

  // Folder listing of `parent` (nullopt = the storage's top level).
  virtual MtpResult<std::unique_ptr<Listing>> list(std::uint32_t storage_id, std::optional<std::uint32_t> parent) = 0;
  virtual MtpResult<ObjectInfo> object_info(std::uint32_t handle) = 0;

  // The whole Object as a stream of chunks of the library's choosing.
  virtual MtpStatus read_whole(std::uint32_t handle, const ChunkSink& sink) = 0;
  // At most `length` bytes at `offset` (GetPartialObject / GetPartialObject64).
  virtual MtpResult<std::vector<std::uint8_t>> read_partial(std::uint32_t handle, std::uint64_t offset,
                                                            std::uint32_t length) = 0;
  // The same read into the caller's buffer (at most `into.size()` bytes); the count read. A
  // long read keeps one buffer from window to window instead of a fresh one per window. A
  // port whose library hands out its own buffer overrides this to copy it just once.
  virtual MtpResult<std::size_t> read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                                   std::span<std::uint8_t> into) {
    auto bytes = read_partial(handle, offset, window_length(into));
    if (!bytes) return tl::unexpected(bytes.error());
    return copy_window(*bytes, into);
  }
  // The same read, its bytes left where they are cheapest to reach (at most `scratch.size()`
  // of them): by default read into `scratch`, which must outlive the result; a port whose
  // library fills a buffer of its own hands that buffer over instead of copying it.
  virtual MtpResult<WindowBytes> read_window(std::uint32_t handle, std::uint64_t offset,
                                             std::span<std::uint8_t> scratch) {
    auto n = read_partial_into(handle, offset, scratch);
    if (!n) return tl::unexpected(n.error());
    return WindowBytes::borrowed(scratch.first(std::min(*n, scratch.size())));
  }

  // Creates the Object under `parent` (nullopt = the storage root) and sends its bytes.
  virtual tl::expected<std::uint32_t, UploadFailure> send_object(std::uint32_t storage_id,
                                                                 std::optional<std::uint32_t> parent,
                                                                 const NewObject& object, ByteSource& source,
                                                                 const UploadProgress& progress) = 0;
  virtual MtpResult<std::uint32_t> create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                 const std::string& name) = 0;
  virtual MtpStatus delete_object(std::uint32_t handle) = 0;
  virtual MtpStatus rename_object(std::uint32_t handle, const std::string& new_name) = 0;
  // MoveObject; dest_parent 0 means the destination storage's root.
  virtual MtpStatus move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) = 0;
  virtual MtpResult<std::vector<std::uint8_t>> thumbnail(std::uint32_t handle) = 0;

  // CloseSession. The Session object stays valid (calls then fail) until destroyed;
  // destroying it releases the USB interface without sending anything.
  virtual MtpStatus close() = 0;
};

struct OpenOptions {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> extra_devices;  // none
  std::optional<std::uint32_t> session_id;                             // none: the library uses 1
  std::uint32_t request_timeout_ms = 120'000;
  std::uint8_t flags = 0;
};

class Port {
 public:
  virtual ~Port() = default;
  // The attached MTP devices, in the library's order; empty when none.
  virtual MtpResult<std::vector<DeviceListing>> enumerate() = 0;
  // Opens the first attached MTP device.
  virtual MtpResult<std::shared_ptr<Session>> open(const OpenOptions& options) = 0;
};

// The object format derived from a name's extension (lower-cased), 0x3000 without one.
std::uint16_t format_for_name(const std::string& name);

}  // namespace porvale::mtp
