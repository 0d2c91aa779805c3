// SimSession: one open session on the simulated device.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device_state.hpp"

namespace porvale::sim::detail {

// The start of every call: records `request`, checks that the session (when one is given)
// is open and connected, runs the latency and stall faults of `op` without holding the
// lock, and gives the faults that act on the rest of the call, or the error it fails with.
mtp::MtpResult<Triggered> begin_call(DeviceState& s, const SessionLife* life, std::string_view op,
                                     std::optional<std::string> request, std::optional<std::uint32_t> handle);

class SimSession final : public mtp::Session {
 public:
  SimSession(std::shared_ptr<DeviceState> state, std::uint64_t epoch);
  ~SimSession() override;

  [[nodiscard]] const mtp::DeviceInfo& device_info() const override { return info_; }
  [[nodiscard]] mtp::Capabilities capabilities() const override { return caps_; }

  mtp::MtpResult<std::vector<mtp::StorageInfo>> storages() override;
  mtp::MtpResult<mtp::StorageInfo> storage(std::uint32_t storage_id) override;
  mtp::MtpResult<std::unique_ptr<mtp::Listing>> list(std::uint32_t storage_id,
                                                     std::optional<std::uint32_t> parent) override;
  mtp::MtpResult<mtp::ObjectInfo> object_info(std::uint32_t handle) override;
  mtp::MtpStatus read_whole(std::uint32_t handle, const mtp::ChunkSink& sink) override;
  mtp::MtpResult<std::vector<std::uint8_t>> read_partial(std::uint32_t handle, std::uint64_t offset,
                                                         std::uint32_t length) override;
  mtp::MtpResult<std::size_t> read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                                std::span<std::uint8_t> into) override;
  mtp::MtpResult<mtp::WindowBytes> read_window(std::uint32_t handle, std::uint64_t offset,
                                               std::span<std::uint8_t> scratch) override;
  tl::expected<std::uint32_t, mtp::UploadFailure> send_object(std::uint32_t storage_id,
                                                              std::optional<std::uint32_t> parent,
                                                              const mtp::NewObject& object, mtp::ByteSource& source,
                                                              const mtp::UploadProgress& progress) override;
  mtp::MtpResult<std::uint32_t> create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                              const std::string& name) override;
  mtp::MtpStatus delete_object(std::uint32_t handle) override;
  mtp::MtpStatus rename_object(std::uint32_t handle, const std::string& new_name) override;
  mtp::MtpStatus move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) override;
  mtp::MtpResult<std::vector<std::uint8_t>> thumbnail(std::uint32_t handle) override;
  mtp::MtpStatus close() override;

 private:
  // One partial read into the buffer `buffer` gives for the bytes there are; their count.
  mtp::MtpResult<std::size_t> partial(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                                      const std::function<std::span<std::uint8_t>(std::size_t)>& buffer);
  mtp::MtpResult<Triggered> begin(std::string_view op, std::string request, std::optional<std::uint32_t> handle) {
    return begin_call(*state_, life_.get(), op, std::move(request), handle);
  }
  // Where an upload or a new folder may go: the checks of the create phase (lock held).
  mtp::MtpStatus check_destination(std::uint32_t storage_id, std::uint32_t parent);

  std::shared_ptr<DeviceState> state_;
  std::shared_ptr<SessionLife> life_;
  mtp::DeviceInfo info_;
  mtp::Capabilities caps_;
  bool library_windows_ = false;
  std::size_t window_surplus_ = 0;
};

// The bytes [offset, offset + into.size()) of a read as the faults shape them: the
// content, then (long delivery) seeded bytes past its end, with corrupted ranges flipped.
mtp::MtpStatus fill_read(const Content& content, std::uint32_t handle, const Triggered& t, std::uint64_t offset,
                         std::span<std::uint8_t> into);

}  // namespace porvale::sim::detail
