// SimPort: an in-memory MTP device behind the port interface, for tests, the harness and
// the demo. It holds storages and an Object tree, answers every Session call the way a
// phone does (top-level Objects report parent 0, handles grow, folders are Associations),
// can be unplugged and plugged again, scripts faults (see sim/README.md for their JSON
// form) and records every request it receives while its record is on.
//
// Thread safety: the device state sits behind one mutex, so plug/unplug/add_fault and the
// inspection calls may come from any thread while sessions run. Sleeps, stalls, content
// reads, byte sources, progress callbacks and chunk sinks all run without that mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/mtp/port.hpp"
#include "porvale/sim/content.hpp"

namespace porvale::sim {

namespace detail {
struct DeviceState;
}

enum class PartialReads {
  Bits64,  // GetPartialObject64: any offset
  Bits32,  // GetPartialObject only: offsets beyond 4 GiB fail NotSupported
  None,    // no partial reads: read_partial fails NotSupported
};

struct SimCapabilities {
  bool move = true;
  bool rename = true;
  PartialReads partial = PartialReads::Bits64;
  // The device types a new Object from the name it is created under, whatever format was
  // sent (as umtprd and Android's media indexing do); a rename does not type it again.
  bool types_by_name = false;
  // A partial read hands its window over in a buffer of the library's own, as libmtp does,
  // instead of reading into the caller's; with `window_surplus` bytes past what was asked
  // (a library that hands over more than the window).
  bool library_windows = false;
  std::size_t window_surplus = 0;
  // The USB interface is claimed by one session at a time, as libmtp claims it: open()
  // fails HeldExclusively while another session is open (neither closed, cut nor destroyed).
  bool exclusive_claim = false;
};

struct SimStorageSpec {
  std::uint32_t id = 0;  // 0: the next free id (0x00010001, 0x00020001, ...)
  std::string description = "Internal storage";
  std::uint64_t capacity = 64ull << 30;
  std::uint64_t free = 32ull << 30;  // 0: unknown; never enforced nor changed
  std::uint16_t access = mtp::kAccessReadWrite;
};

// The bytes chunk size of read_whole.
inline constexpr std::size_t kWholeReadChunk = 1u << 20;

class SimPort final : public mtp::Port {
 public:
  // Latency and stalls run on `clock`.
  explicit SimPort(std::shared_ptr<engine::Clock> clock = engine::system_clock());
  ~SimPort() override;
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  // The port.
  mtp::MtpResult<std::vector<engine::DeviceListing>> enumerate() override;
  mtp::MtpResult<std::shared_ptr<mtp::Session>> open(const mtp::OpenOptions& options) override;

  // Device set-up. Sessions opened later see the changes to info and capabilities.
  void set_device_info(mtp::DeviceInfo info);
  void set_listing(engine::DeviceListing listing);
  // Further devices that enumerate() reports after this one (open() still opens this one).
  void add_attached(engine::DeviceListing listing);
  void set_capabilities(SimCapabilities capabilities);
  [[nodiscard]] mtp::DeviceInfo device_info() const;

  engine::Result<std::uint32_t> add_storage(const SimStorageSpec& spec);
  // `parent` nullopt: the storage's top level. The new Object's handle.
  engine::Result<std::uint32_t> add_folder(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                           const std::string& name);
  engine::Result<std::uint32_t> add_file(std::uint32_t storage_id, std::optional<std::uint32_t> parent,
                                         const std::string& name, std::shared_ptr<const Content> content,
                                         std::optional<std::uint16_t> format = std::nullopt);
  engine::Status set_thumbnail(std::uint32_t handle, std::vector<std::uint8_t> bytes);

  // Inspection. Paths are "/<storage description>/DCIM/a.jpg", or relative to a storage
  // ("DCIM/a.jpg"); the first Object of a name in handle order is taken.
  [[nodiscard]] std::optional<mtp::ObjectInfo> find(const std::string& path) const;
  [[nodiscard]] std::optional<mtp::ObjectInfo> find(std::uint32_t storage_id, const std::string& path) const;
  [[nodiscard]] std::optional<mtp::ObjectInfo> object(std::uint32_t handle) const;
  [[nodiscard]] std::vector<mtp::ObjectInfo> children(std::uint32_t storage_id,
                                                      std::optional<std::uint32_t> parent) const;
  [[nodiscard]] std::vector<mtp::StorageInfo> storages() const;
  [[nodiscard]] std::size_t object_count() const;
  // The Object's stored bytes (for verifying uploads); not for huge Objects.
  [[nodiscard]] engine::Result<std::vector<std::uint8_t>> content(std::uint32_t handle) const;
  [[nodiscard]] engine::Result<std::vector<std::uint8_t>> content(const std::string& path) const;

  // Plug state. unplug() cuts every open session for good; plug() lets new ones open.
  void unplug();
  void plug();
  [[nodiscard]] bool plugged() const;
  // Told of every change of the plug state (an unplug, an "unplug" fault, a plug-in that
  // follows an unplug) with the listings enumerate() gives while plugged in. It runs under
  // the device's lock, so it must not call back into the port. The id removes it again.
  using PlugListener = std::function<void(bool plugged, const std::vector<engine::DeviceListing>& devices)>;
  std::uint64_t add_plug_listener(PlugListener listener);
  void remove_plug_listener(std::uint64_t id);
  // Sessions opened and neither closed nor cut by an unplug.
  [[nodiscard]] std::size_t open_sessions() const;

  // Scripted faults, as the JSON objects of sim/README.md.
  engine::Status add_fault(const nlohmann::json& fault);
  void clear_faults();
  // Lets every call blocked in a "hang" stall go on.
  void release_stalls();
  [[nodiscard]] std::size_t stalled_calls() const;
  // Waits (real time, for synchronising tests with a blocked thread) until at least n
  // calls are stalled; false when the timeout passes first.
  bool wait_for_stalled(std::size_t n, std::chrono::milliseconds timeout) const;

  // The request record: "read_partial 12 0 8388608", "list 65537 root", ... It is on from
  // the start, for the tests that read it; a long-lived program that never reads it turns
  // it off, since a line a call adds up to 60,000 lines a 20,000-file download. Turning it
  // off forgets what it held.
  void record_requests(bool on);
  [[nodiscard]] bool recording_requests() const;
  [[nodiscard]] std::vector<std::string> requests() const;
  // How many recorded requests start with `prefix` ("read_partial 12 " etc.).
  [[nodiscard]] std::size_t count_requests(std::string_view prefix) const;
  // Forgets the record and gives its memory back.
  void clear_requests();
  // The bytes the record holds: its list and the lines' own storage.
  [[nodiscard]] std::size_t request_record_bytes() const;

 private:
  std::shared_ptr<detail::DeviceState> state_;
};

}  // namespace porvale::sim
