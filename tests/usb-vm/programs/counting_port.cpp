/*
 * Wraps a port so that reads made through its sessions can be counted. CountingPort::open asks the
 * inner port for a session and returns it inside a CountingSession, which forwards calls unchanged
 * and bumps a counter before the four read methods. The counters sit in one ReadCounts shared by
 * the port and its sessions, so a program can reset and read them through the port while the
 * engine holds the session. They count calls made, not bytes or successes.
 */
#include "counting_port.hpp"

namespace usbvm {

namespace mtp = porvale::mtp;

namespace {

class CountingSession final : public mtp::Session {
 public:
  // Shared ownership of the counters keeps them alive for a session that outlasts the port which
  // opened it.
  CountingSession(std::shared_ptr<mtp::Session> inner, std::shared_ptr<ReadCounts> counts)
      : inner_(std::move(inner)), counts_(std::move(counts)) {}

  const mtp::DeviceInfo& device_info() const override { return inner_->device_info(); }
  mtp::Capabilities capabilities() const override { return inner_->capabilities(); }
  mtp::MtpResult<std::vector<mtp::StorageInfo>> storages() override { return inner_->storages(); }
  mtp::MtpResult<mtp::StorageInfo> storage(std::uint32_t id) override { return inner_->storage(id); }
  mtp::MtpResult<std::unique_ptr<mtp::Listing>> list(std::uint32_t storage_id,
                                                     std::optional<std::uint32_t> parent) override {
    return inner_->list(storage_id, parent);
  }
  mtp::MtpResult<mtp::ObjectInfo> object_info(std::uint32_t handle) override { return inner_->object_info(handle); }
  mtp::MtpStatus read_whole(std::uint32_t handle, const mtp::ChunkSink& sink) override {
    ++counts_->whole;
    return inner_->read_whole(handle, sink);
  }
  mtp::MtpResult<std::vector<std::uint8_t>> read_partial(std::uint32_t handle, std::uint64_t offset,
                                                         std::uint32_t length) override {
    ++counts_->partial;
    // Counted in addition to partial, by the start offset alone: 4294967295 adds to partial only,
    // 4294967296 adds to both. A read that starts below the limit and runs across it does not
    // count as above.
    if (offset >= (std::uint64_t{1} << 32)) ++counts_->partial_above_4g;
    return inner_->read_partial(handle, offset, length);
  }
  mtp::MtpResult<std::size_t> read_partial_into(std::uint32_t handle, std::uint64_t offset,
                                                std::span<std::uint8_t> into) override {
    ++counts_->partial;
    if (offset >= (std::uint64_t{1} << 32)) ++counts_->partial_above_4g;
    return inner_->read_partial_into(handle, offset, into);
  }
  // One call counts as one partial read whatever the inner session does to serve it, because calls
  // it makes on itself do not pass through this wrapper.
  mtp::MtpResult<mtp::WindowBytes> read_window(std::uint32_t handle, std::uint64_t offset,
                                               std::span<std::uint8_t> scratch) override {
    ++counts_->partial;
    if (offset >= (std::uint64_t{1} << 32)) ++counts_->partial_above_4g;
    return inner_->read_window(handle, offset, scratch);
  }
  tl::expected<std::uint32_t, mtp::UploadFailure> send_object(std::uint32_t storage_id,
                                                              std::optional<std::uint32_t> parent,
                                                              const mtp::NewObject& object, mtp::ByteSource& source,
                                                              const mtp::UploadProgress& progress) override {
    return inner_->send_object(storage_id, parent, object, source, progress);
  }
  mtp::MtpResult<std::uint32_t> create_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                              const std::string& name) override {
    return inner_->create_folder(storage_id, parent, name);
  }
  mtp::MtpStatus delete_object(std::uint32_t handle) override { return inner_->delete_object(handle); }
  mtp::MtpStatus rename_object(std::uint32_t handle, const std::string& new_name) override {
    return inner_->rename_object(handle, new_name);
  }
  mtp::MtpStatus move_object(std::uint32_t handle, std::uint32_t dest_storage, std::uint32_t dest_parent) override {
    return inner_->move_object(handle, dest_storage, dest_parent);
  }
  mtp::MtpResult<std::vector<std::uint8_t>> thumbnail(std::uint32_t handle) override {
    return inner_->thumbnail(handle);
  }
  mtp::MtpStatus close() override { return inner_->close(); }

 private:
  std::shared_ptr<mtp::Session> inner_;
  std::shared_ptr<ReadCounts> counts_;
};

}  // namespace

mtp::MtpResult<std::vector<mtp::DeviceListing>> CountingPort::enumerate() { return inner_->enumerate(); }

mtp::MtpResult<std::shared_ptr<mtp::Session>> CountingPort::open(const mtp::OpenOptions& options) {
  auto session = inner_->open(options);
  // A failed open passes the inner port's error on as it is, and no wrapper is made.
  if (!session) return tl::unexpected(session.error());
  // Each open gets a new wrapper around the same counters, so the reads of successive sessions add
  // up until reset() is called.
  return std::shared_ptr<mtp::Session>(std::make_shared<CountingSession>(std::move(*session), counts_));
}

}  // namespace usbvm
