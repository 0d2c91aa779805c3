// One open libmtp device as the engine's Session. Every call holds the session's mutex
// (libmtp is not thread-safe and PTP runs one transaction at a time), starts from a clear
// error stack, and turns a failure into an error kind through take_error.
#include <libmtp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error_map.hpp"
#include "filetypes.hpp"
#include "transfer_callbacks.hpp"
#include "library.hpp"
#include "usb.hpp"
#include "usb_ids.hpp"

namespace porvale::mtp::libmtp_detail {

static_assert(static_cast<int>(StackNumber::General) == LIBMTP_ERROR_GENERAL);
static_assert(static_cast<int>(StackNumber::PtpLayer) == LIBMTP_ERROR_PTP_LAYER);
static_assert(static_cast<int>(StackNumber::UsbLayer) == LIBMTP_ERROR_USB_LAYER);
static_assert(static_cast<int>(StackNumber::NoDeviceAttached) == LIBMTP_ERROR_NO_DEVICE_ATTACHED);
static_assert(static_cast<int>(StackNumber::StorageFull) == LIBMTP_ERROR_STORAGE_FULL);
static_assert(static_cast<int>(StackNumber::Connecting) == LIBMTP_ERROR_CONNECTING);
static_assert(static_cast<int>(StackNumber::Cancelled) == LIBMTP_ERROR_CANCELLED);
static_assert(kRootHandle == LIBMTP_FILES_AND_FOLDERS_ROOT);

namespace {

// How long a device must go on answering after a failed request to count as still there
// (a device that is leaving can answer for a moment after its transfers failed).
constexpr std::chrono::milliseconds kSettleAfterFailure{500};

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, Free>;

std::string take_string(char* s) {
  Malloced<char> owned(s);
  return s ? std::string(s) : std::string();
}

// libmtp takes names as mutable C strings (it may strip them for 7-bit devices).
std::vector<char> c_name(const std::string& name) {
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  return buf;
}

ObjectInfo to_object_info(const LIBMTP_file_t& f) {
  ObjectInfo info;
  info.handle = f.item_id;
  info.parent = f.parent_id;
  info.storage_id = f.storage_id;
  info.name = f.filename ? f.filename : "";
  info.size = f.filesize;
  if (f.filetype == LIBMTP_FILETYPE_FOLDER) {
    info.format = kFormatAssociation;
    info.association_type = kAssociationGenericFolder;
  } else {
    info.format = format_for_filetype(f.filetype);
  }
  return info;
}

StorageInfo to_storage_info(const LIBMTP_devicestorage_t& s) {
  return StorageInfo{s.id, s.StorageDescription ? s.StorageDescription : "", s.MaxCapacity, s.FreeSpaceInBytes,
                     s.AccessCapability};
}

bool mentions(const std::vector<StackEntry>& stack, std::string_view needle) {
  for (const auto& e : stack) {
    if (e.text.find(needle) != std::string::npos) return true;
  }
  return false;
}

// A listing served from the Objects libmtp described (see the README: libmtp leaves out
// the Objects it could not describe, so the count is of the described ones).
class CollectedListing final : public Listing {
 public:
  explicit CollectedListing(std::vector<ListItem> items) : items_(std::move(items)) {}
  [[nodiscard]] std::uint64_t total() const override { return items_.size(); }
  MtpResult<std::optional<ListItem>> next() override {
    if (at_ == items_.size()) return std::optional<ListItem>{};
    return std::optional<ListItem>(std::move(items_[at_++]));
  }

 private:
  std::vector<ListItem> items_;
  std::size_t at_ = 0;
};

class LibmtpSession final : public Session {
 public:
  LibmtpSession(LIBMTP_mtpdevice_t* device, UsbAddress where);
  ~LibmtpSession() override;

  [[nodiscard]] const DeviceInfo& device_info() const override { return info_; }
  [[nodiscard]] Capabilities capabilities() const override { return caps_; }

  MtpResult<std::vector<StorageInfo>> storages() override;
  MtpResult<StorageInfo> storage(std::uint32_t storage_id) override;
  MtpResult<std::unique_ptr<Listing>> list(std::uint32_t storage_id, std::optional<std::uint32_t> parent) override;
  MtpResult<ObjectInfo> object_info(std::uint32_t handle) override;
  MtpStatus read_whole(std::uint32_t handle, const ChunkSink& sink) override;
  MtpResult<std::vector<std::uint8_t>> read_partial(std::uint32_t handle, std::uint64_t offset,
                                                    std::uint32_t length) override;
  MtpResult<std::size_t> read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                           std::span<std::uint8_t> into) override;
  MtpResult<WindowBytes> read_window(std::uint32_t handle, std::uint64_t offset,
                                     std::span<std::uint8_t> scratch) override;
  tl::expected<std::uint32_t, UploadFailure> send_object(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                         const NewObject& object, ByteSource& source,
                                                         const UploadProgress& progress) override;
  MtpResult<std::uint32_t> create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                         const std::string& name) override;
  MtpStatus delete_object(std::uint32_t handle) override;
  MtpStatus rename_object(std::uint32_t handle, const std::string& new_name) override;
  MtpStatus move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) override;
  MtpResult<std::vector<std::uint8_t>> thumbnail(std::uint32_t handle) override;
  MtpStatus close() override;

 private:
  // Copies the error stack out of libmtp and clears it.
  std::vector<StackEntry> drain_stack();
  // The error of a failed call: the stack (drained here) mapped to an error kind.
  MtpError take_error(std::string_view what) { return to_error(drain_stack(), what); }
  MtpError to_error(const std::vector<StackEntry>& stack, std::string_view what);
  // Null (and the stack cleared) while the session is open; Disconnected once closed.
  std::optional<MtpError> begin_call();
  [[nodiscard]] bool reads_past_4gib();
  // One GetPartialObject; the bytes stay in libmtp's buffer. Holds no lock itself.
  MtpResult<std::pair<Malloced<unsigned char>, std::size_t>> partial(std::uint32_t handle, std::uint64_t offset,
                                                                     std::uint32_t length);

  std::mutex mu_;
  LIBMTP_mtpdevice_t* device_;
  UsbAddress where_;
  DeviceInfo info_;
  Capabilities caps_;
};

LibmtpSession::LibmtpSession(LIBMTP_mtpdevice_t* device, UsbAddress where) : device_(device), where_(where) {
  info_.manufacturer = take_string(LIBMTP_Get_Manufacturername(device));
  info_.model = take_string(LIBMTP_Get_Modelname(device));
  info_.serial_number = take_string(LIBMTP_Get_Serialnumber(device));
  info_.device_version = take_string(LIBMTP_Get_Deviceversion(device));
  caps_.move = LIBMTP_Check_Capability(device, LIBMTP_DEVICECAP_MoveObject) != 0;
  // libmtp's GetPartialObject capability is true for GetPartialObject or GetPartialObject64.
  caps_.partial_read = LIBMTP_Check_Capability(device, LIBMTP_DEVICECAP_GetPartialObject) != 0;
  caps_.partial_read_64 = caps_.partial_read && reads_past_4gib();
  // No capability bit tells SetObjectPropValue (see the README): rename is claimed for
  // devices that show Android's MTP extensions, which always include it.
  bool android = LIBMTP_Check_Capability(device, LIBMTP_DEVICECAP_EditObjects) != 0;
  for (auto* ext = device->extensions; ext && !android; ext = ext->next) {
    android = ext->name && std::strcmp(ext->name, "android.com") == 0;
  }
  caps_.rename = android;
  drain_stack();
}

LibmtpSession::~LibmtpSession() {
  std::lock_guard lk(mu_);
  // libmtp 1.1.20 cannot release the interface without sending CloseSession first; to a
  // device that has left, that request fails at once (see the README).
  if (device_) LIBMTP_Release_Device(device_);
}

bool LibmtpSession::reads_past_4gib() {
  // With only the 32-bit GetPartialObject, libmtp refuses an offset past 4 GiB itself,
  // before asking the device; with GetPartialObject64 it sends the request, here for
  // handle 0, which names no Object, so the device only refuses it.
  drain_stack();
  unsigned char* data = nullptr;
  unsigned int size = 0;
  LIBMTP_GetPartialObject(device_, 0, 1ull << 32, 1, &data, &size);
  std::free(data);
  const auto stack = drain_stack();
  return !mentions(stack, "32bit") && !mentions(stack, "not supported");
}

std::vector<StackEntry> LibmtpSession::drain_stack() {
  std::vector<StackEntry> out;
  for (LIBMTP_error_t* e = LIBMTP_Get_Errorstack(device_); e; e = e->next) {
    out.push_back({static_cast<StackNumber>(e->errornumber), e->error_text ? e->error_text : ""});
  }
  LIBMTP_Clear_Errorstack(device_);
  return out;
}

MtpError LibmtpSession::to_error(const std::vector<StackEntry>& stack, std::string_view what) {
  return map_error_stack(stack, [this] { return !usb_present(where_, kSettleAfterFailure); }, what);
}

std::optional<MtpError> LibmtpSession::begin_call() {
  if (!device_) return MtpError{MtpErrorKind::Disconnected, "the session is closed"};
  LIBMTP_Clear_Errorstack(device_);
  return std::nullopt;
}

MtpResult<std::vector<StorageInfo>> LibmtpSession::storages() {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  // 1 is a partial success: the storage ids are there, their StorageInfo is not.
  const int got = LIBMTP_Get_Storage(device_, LIBMTP_STORAGE_SORTBY_NOTSORTED);
  if (got < 0) {
    // libmtp also fails, without a word, for a device that reports no storage at all.
    auto stack = drain_stack();
    if (!stack.empty() || !usb_present(where_, kSettleAfterFailure)) return tl::unexpected(to_error(stack, "the storages could not be read"));
    return std::vector<StorageInfo>{};
  }
  // libmtp answers a device that left after the storage ids as a partial success too.
  if (got > 0 && !usb_present(where_, kSettleAfterFailure)) {
    drain_stack();
    return mtp_fail(MtpErrorKind::Disconnected, "the device left while its storages were read");
  }
  std::vector<StorageInfo> out;
  for (auto* s = device_->storage; s; s = s->next) out.push_back(to_storage_info(*s));
  drain_stack();
  return out;
}

MtpResult<StorageInfo> LibmtpSession::storage(std::uint32_t storage_id) {
  auto all = storages();
  if (!all) return tl::unexpected(all.error());
  for (auto& s : *all) {
    if (s.id == storage_id) return std::move(s);
  }
  return mtp_fail(MtpErrorKind::NotFound, fmt::format("the device has no storage {}", storage_id));
}

MtpResult<std::unique_ptr<Listing>> LibmtpSession::list(std::uint32_t storage_id, std::optional<std::uint32_t> parent) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(device_, storage_id, listing_parent(parent));
  std::vector<ListItem> items;
  while (files) {
    LIBMTP_file_t* next = files->next;
    items.emplace_back(to_object_info(*files));
    LIBMTP_destroy_file_t(files);
    files = next;
  }
  auto stack = drain_stack();
  // libmtp skips an Object it cannot describe without a word, and also every Object after
  // the device has gone: a device that left during the listing ends it.
  if (!usb_present(where_)) return mtp_fail(MtpErrorKind::Disconnected, "the device left during the listing");
  if (!stack.empty()) {
    MtpError error = to_error(stack, "the folder could not be listed");
    // Nothing listed and a complaint: the handle list itself was refused.
    if (items.empty() || !concerns_one_object(error)) return tl::unexpected(std::move(error));
    // Something was not described, and libmtp does not say which: one item without a
    // handle stands for it, so the listing counts as incomplete.
    items.emplace_back(Undescribed{0, std::move(error)});
  }
  return std::unique_ptr<Listing>(std::make_unique<CollectedListing>(std::move(items)));
}

MtpResult<ObjectInfo> LibmtpSession::object_info(std::uint32_t handle) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  LIBMTP_file_t* file = LIBMTP_Get_Filemetadata(device_, handle);
  if (!file) return tl::unexpected(take_error(fmt::format("the device would not describe Object {}", handle)));
  ObjectInfo info = to_object_info(*file);
  LIBMTP_destroy_file_t(file);
  drain_stack();
  return info;
}

MtpStatus LibmtpSession::read_whole(std::uint32_t handle, const ChunkSink& sink) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  Drain drain{&sink};
  const int rc = LIBMTP_Get_File_To_Handler(device_, handle, drain_chunk, &drain, nullptr, nullptr);
  if (drain.stopped) {
    drain_stack();
    return mtp_fail(MtpErrorKind::OperationCancelled);
  }
  if (rc != 0) return tl::unexpected(take_error(fmt::format("reading Object {} failed", handle)));
  drain_stack();
  return {};
}

MtpResult<std::pair<Malloced<unsigned char>, std::size_t>> LibmtpSession::partial(std::uint32_t handle,
                                                                                  std::uint64_t offset,
                                                                                  std::uint32_t length) {
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  if (!caps_.partial_read) {
    return mtp_fail(MtpErrorKind::NotSupported, "this device cannot read part of an Object (no GetPartialObject)");
  }
  if (offset > 0xFFFFFFFFull && !caps_.partial_read_64) {
    return mtp_fail(MtpErrorKind::NotSupported,
                    fmt::format("this device reads parts of an Object only within its first 4 GiB (it has "
                                "GetPartialObject with 32-bit offsets, not GetPartialObject64), so offset {} "
                                "cannot be read",
                                offset));
  }
  unsigned char* raw = nullptr;
  unsigned int size = 0;
  const int rc = LIBMTP_GetPartialObject(device_, handle, offset, length, &raw, &size);
  Malloced<unsigned char> data(raw);
  if (rc != 0) {
    return tl::unexpected(
        take_error(fmt::format("reading {} bytes at offset {} of Object {} failed", length, offset, handle)));
  }
  drain_stack();
  return std::pair{std::move(data), static_cast<std::size_t>(raw ? size : 0)};
}

MtpResult<std::vector<std::uint8_t>> LibmtpSession::read_partial(std::uint32_t handle, std::uint64_t offset,
                                                                 std::uint32_t length) {
  std::lock_guard lk(mu_);
  auto got = partial(handle, offset, length);
  if (!got) return tl::unexpected(got.error());
  const unsigned char* raw = got->first.get();
  return std::vector<std::uint8_t>(raw, raw + got->second);
}

// libmtp gathers the window in a buffer of its own: copied once, into the caller's.
MtpResult<std::size_t> LibmtpSession::read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                                        std::span<std::uint8_t> into) {
  std::lock_guard lk(mu_);
  auto got = partial(handle, offset, window_length(into));
  if (!got) return tl::unexpected(got.error());
  return copy_window(std::span<const std::uint8_t>(got->first.get(), got->second), into);
}

// libmtp's buffer handed over as it is: a copy of every byte into the scratch buffer costs
// a download a few per cent where the CPU is what limits it (the USB guest).
MtpResult<WindowBytes> LibmtpSession::read_window(std::uint32_t handle, std::uint64_t offset,
                                                  std::span<std::uint8_t> scratch) {
  std::lock_guard lk(mu_);
  auto got = partial(handle, offset, window_length(scratch));
  if (!got) return tl::unexpected(got.error());
  // Bytes beyond what was asked are left for the next window, as copy_window leaves them.
  const std::size_t n = std::min<std::size_t>(got->second, window_length(scratch));
  return WindowBytes::malloced(got->first.release(), n);
}

tl::expected<std::uint32_t, UploadFailure> LibmtpSession::send_object(std::uint32_t storage_id,
                                                                      std::optional<std::uint32_t> parent,
                                                                      const NewObject& object, ByteSource& source,
                                                                      const UploadProgress& progress) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(UploadFailure{*closed, std::nullopt});
  LIBMTP_file_t* file = LIBMTP_new_file_t();
  file->filename = strdup(object.name.c_str());
  file->filesize = object.size;
  file->filetype = static_cast<LIBMTP_filetype_t>(filetype_for_format(object.format));
  file->parent_id = creation_parent(parent);
  file->storage_id = storage_id;
  file->item_id = 0;
  Feed feed{&source, object.size, std::nullopt};
  Progress report{&progress, object.size};
  const int rc = LIBMTP_Send_File_From_Handler(device_, feed_chunk, &feed, file, report_progress, &report);
  // libmtp writes the new handle into the file once the ObjectInfo is accepted: a handle
  // there means the create-object phase is over and the failure is of the data phase.
  const std::uint32_t created = file->item_id;
  LIBMTP_destroy_file_t(file);
  auto stack = drain_stack();
  if (rc == 0) return created;
  // libmtp re-reads the new Object's metadata after the data phase and fails the call
  // when that read fails: the bytes are on the device, so that is a success.
  if (created != 0 && mentions(stack, "Could not retrieve updated metadata") &&
      !mentions(stack, "Could not send object")) {
    return created;
  }
  const std::optional<std::uint32_t> made = created != 0 ? std::optional<std::uint32_t>(created) : std::nullopt;
  if (feed.failure) return tl::unexpected(UploadFailure{std::move(*feed.failure), made});
  return tl::unexpected(UploadFailure{to_error(stack, fmt::format("sending {} failed", object.name)), made});
}

MtpResult<std::uint32_t> LibmtpSession::create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                                      const std::string& name) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  auto buf = c_name(name);
  const std::uint32_t id = LIBMTP_Create_Folder(device_, buf.data(), creation_parent(parent), storage_id);
  if (id == 0) return tl::unexpected(take_error(fmt::format("creating the folder {} failed", name)));
  drain_stack();
  return id;
}

MtpStatus LibmtpSession::delete_object(std::uint32_t handle) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  if (LIBMTP_Delete_Object(device_, handle) != 0) {
    return tl::unexpected(take_error(fmt::format("deleting Object {} failed", handle)));
  }
  drain_stack();
  return {};
}

MtpStatus LibmtpSession::rename_object(std::uint32_t handle, const std::string& new_name) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  auto buf = c_name(new_name);
  if (LIBMTP_Set_Object_Filename(device_, handle, buf.data()) != 0) {
    return tl::unexpected(take_error(fmt::format("renaming Object {} failed", handle)));
  }
  drain_stack();
  return {};
}

MtpStatus LibmtpSession::move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  if (LIBMTP_Move_Object(device_, handle, dest_storage, move_parent(dest_parent)) != 0) {
    return tl::unexpected(take_error(fmt::format("moving Object {} failed", handle)));
  }
  drain_stack();
  return {};
}

MtpResult<std::vector<std::uint8_t>> LibmtpSession::thumbnail(std::uint32_t handle) {
  std::lock_guard lk(mu_);
  if (auto closed = begin_call()) return tl::unexpected(*closed);
  unsigned char* raw = nullptr;
  unsigned int size = 0;
  const int rc = LIBMTP_Get_Thumbnail(device_, handle, &raw, &size);
  Malloced<unsigned char> data(raw);
  if (rc != 0) return tl::unexpected(take_error(fmt::format("the thumbnail of Object {} could not be read", handle)));
  drain_stack();
  return std::vector<std::uint8_t>(raw, raw + (raw ? size : 0));
}

MtpStatus LibmtpSession::close() {
  std::lock_guard lk(mu_);
  if (!device_) return {};
  // CloseSession, then the interface is released. libmtp reports no outcome of either.
  LIBMTP_Release_Device(device_);
  device_ = nullptr;
  return {};
}

}  // namespace

std::shared_ptr<Session> make_session(LIBMTP_mtpdevice_struct* device, UsbAddress where) {
  return std::make_shared<LibmtpSession>(device, where);
}

}  // namespace porvale::mtp::libmtp_detail
