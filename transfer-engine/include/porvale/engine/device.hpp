// Device: the engine's handle on the one open MTP session. All handles of a session
// share one SessionCore (the port's session behind its mutex); each handle has its own
// Cancel; a shared counter tells how many handles are alive.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "porvale/engine/cancel.hpp"
#include "porvale/engine/clock.hpp"
#include "porvale/engine/error.hpp"
#include "porvale/engine/folder_locks.hpp"
#include "porvale/engine/folder_names.hpp"
#include "porvale/engine/log.hpp"
#include "porvale/engine/records.hpp"
#include "porvale/engine/request_line.hpp"
#include "porvale/engine/local_leftovers.hpp"
#include "porvale/engine/staged_files.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

// What the engine runs on: the MTP library, the clock and the logger.
struct Env {
  std::shared_ptr<mtp::Port> port;
  std::shared_ptr<Clock> clock = system_clock();
  std::shared_ptr<Logger> logger;  // null: nothing is logged
  // The local scratch files of the downloads running on this Env, for an exit that
  // cannot wait for them.
  std::shared_ptr<StagedFiles> staged_files = std::make_shared<StagedFiles>();
  // What the downloads on this Env found in the local folders they write into, left by
  // downloads that died (each folder is read for that once).
  std::shared_ptr<LocalLeftovers> local_leftovers = std::make_shared<LocalLeftovers>();
  [[nodiscard]] Logger& log() const { return logger ? *logger : null_logger(); }
};

// One open session, shared by every Device handle of it. Every call into the port's
// session goes through `run`, which holds the session's turn for the call (the MTP library
// serves one request at a time), or through the request line, which takes the same turn
// on its own thread for the requests under the deadline. Once the session has ended
// (`end`), requests still waiting for their turn, and any made later, fail at once with
// Disconnected instead of waiting behind a request the device may never answer; only
// CloseSession still takes its turn.
class SessionCore {
 public:
  SessionCore(Env env, std::shared_ptr<mtp::Session> session);

  template <class F>
  auto run(F&& f) -> decltype(f(std::declval<mtp::Session&>())) {
    using R = decltype(f(std::declval<mtp::Session&>()));
    // Only a request that can answer a failure is refused once the session has ended.
    Turn turn(*this, !can_fail<R>);
    if constexpr (can_fail<R>) {
      if (!turn.held) return ended_failure<R>();
    }
    return f(*access_->session);
  }
  // CloseSession's turn: it waits for the request in progress, also once the session has ended.
  template <class F>
  auto run_closing(F&& f) -> decltype(f(std::declval<mtp::Session&>())) {
    Turn turn(*this, true);
    return f(*access_->session);
  }
  // Ends the session for every request that has not got its turn yet; a pool worker held
  // in the session's call gives up its seat in its pool (task_pool.hpp).
  void end();
  [[nodiscard]] bool ended() const;
  // The session's side that runs the requests under the deadline (deadline.hpp).
  [[nodiscard]] RequestLine& request_line() { return line_; }

  [[nodiscard]] const Env& env() const { return env_; }
  [[nodiscard]] const mtp::DeviceInfo& info() const { return info_; }
  [[nodiscard]] const mtp::Capabilities& caps() const { return caps_; }
  // The uploads' turns on device folders, shared by every handle of the session.
  [[nodiscard]] FolderLocks& folder_locks() { return folder_locks_; }
  // The names kept of the folders the session uploads into, read under their turns.
  [[nodiscard]] FolderNames& folder_names() { return folder_names_; }

 private:
  // The session's turn, held for one request; `held` is false when the session ended first.
  struct Turn {
    Turn(SessionCore& core, bool closing) : access(*core.access_), held(access.take_turn(closing)) {}
    ~Turn() {
      if (held) access.give_turn_back();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    SessionAccess& access;
    bool held = false;
  };

  template <class R>
  static constexpr bool can_fail = requires { typename R::error_type; };

  // What a request of an ended session answers, in the error type the request returns.
  template <class R>
  static R ended_failure() {
    using E = typename R::error_type;
    const MtpError error{MtpErrorKind::Disconnected, std::string(kSessionEndedText)};
    if constexpr (std::is_same_v<E, MtpError>) {
      return R(tl::unexpect, error);
    } else if constexpr (std::is_same_v<E, mtp::UploadFailure>) {
      return R(tl::unexpect, mtp::UploadFailure{error, std::nullopt});
    } else {
      return R(tl::unexpect, EngineError::mtp(error.kind, error.detail));
    }
  }

  Env env_;
  std::shared_ptr<SessionAccess> access_;
  mtp::DeviceInfo info_;
  mtp::Capabilities caps_;
  FolderLocks folder_locks_;
  FolderNames folder_names_;
  RequestLine line_;  // last: it ends first
};

// A folder listed whole: the described Objects and how many the device would not describe.
struct CountedWalk {
  std::vector<FileEntry> entries;
  std::uint64_t undescribed = 0;
};

// The result of a streamed walk: the folder's Object count and how many were not described.
struct StreamedWalk {
  std::uint64_t total = 0;
  std::uint64_t skipped = 0;
  friend bool operator==(const StreamedWalk&, const StreamedWalk&) = default;
};

// The bytes and the number of files below a folder, at any depth.
struct FolderSize {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  friend bool operator==(const FolderSize&, const FolderSize&) = default;
};

// Receives each batch of a streamed walk with the folder's total, on the walk's thread.
using WalkSink = std::function<void(std::vector<FileEntry> batch, std::uint64_t total)>;

class Device {
 public:
  Device(Device&&) noexcept = default;
  // Gives back the unit of the count held by the handle it replaces.
  Device& operator=(Device&& other) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  static Result<Device> open(const Env& env);
  // Called with each failure that would be retried, before the pause that follows it;
  // answering false ends the tries there, with that failure.
  using RetryObserver = std::function<bool(const EngineError&)>;
  static Result<Device> open_with_retry(const Env& env, const RetryObserver& on_retry = {});
  static Result<Device> open_once(const Env& env);
  static Device from_inner(Env env, std::shared_ptr<mtp::Session> session);
  static Result<std::vector<DeviceListing>> list_devices(const Env& env);

  [[nodiscard]] Device clone_handle() const;
  [[nodiscard]] std::uint64_t handles_outstanding() const;
  [[nodiscard]] const mtp::DeviceInfo& device_info() const { return core_->info(); }
  [[nodiscard]] bool supports_move() const { return core_->caps().move; }
  [[nodiscard]] bool supports_rename() const { return core_->caps().rename; }
  [[nodiscard]] bool supports_partial_download() const { return core_->caps().partial_read; }

  // CloseSession; consumes the handle.
  static Status close(Device device);

  // The Object's thumbnail bytes as the device sends them; the storage lookup and the
  // thumbnail request each run under their own 30 s deadline.
  [[nodiscard]] Result<std::vector<std::uint8_t>> thumbnail(std::uint64_t storage_id, std::uint64_t handle) const;

  // Listings (listings.cpp). None of them writes anything or looks at the Cancel flag.
  // The storages under the 30 s deadline, in the library's order.
  [[nodiscard]] Result<std::vector<StorageListing>> storages() const;
  // One folder (nullopt = the storage's top level), whole.
  [[nodiscard]] Result<CountedWalk> walk_counted(std::uint64_t storage_id, std::optional<std::uint64_t> parent) const;
  // One folder handed to `sink` in batches of at most chunk_size (never empty) entries.
  [[nodiscard]] Result<StreamedWalk> walk_streaming(std::uint64_t storage_id, std::optional<std::uint64_t> parent,
                                                    std::size_t chunk_size, const WalkSink& sink) const;
  // Bytes and files below a folder; an incomplete listing anywhere below it is an error.
  [[nodiscard]] Result<FolderSize> folder_size(std::uint64_t storage_id, std::uint64_t folder) const;

  [[nodiscard]] const Cancel& cancel() const { return cancel_; }
  [[nodiscard]] SessionCore& core() const { return *core_; }
  // The session core shared, for requests that may outlive their caller (deadlines).
  [[nodiscard]] std::shared_ptr<SessionCore> shared_core() const { return core_; }
  [[nodiscard]] const Env& env() const { return core_->env(); }

 private:
  Device(std::shared_ptr<SessionCore> core, std::shared_ptr<std::atomic<std::uint64_t>> handles);
  std::shared_ptr<SessionCore> core_;
  Cancel cancel_;
  std::shared_ptr<std::atomic<std::uint64_t>> handles_;
};

// The storage by id (its StorageInfo), under the 30 s request deadline. Every engine
// operation on Objects starts from it.
[[nodiscard]] Result<mtp::StorageInfo> timed_storage(const Device& device, std::uint64_t storage_id);

// The raw descriptions of one folder (nullopt = top level) for a name check; refuses to
// answer when the device would not describe every Object of the folder.
[[nodiscard]] Result<std::vector<mtp::ObjectInfo>> list_for_name_check(const Device& device,
                                                                      const mtp::StorageInfo& storage,
                                                                      std::optional<std::uint64_t> folder);

}  // namespace porvale::engine
