// The device handle: opening a session (once, or with the connect command's back-off),
// cloning and counting handles, closing, the storage lookup and the thumbnail fetch.
#include "porvale/engine/device.hpp"

#include <fmt/format.h>

#include "porvale/engine/deadline.hpp"
#include "porvale/engine/progress.hpp"
#include "port_ids.hpp"

namespace porvale::engine {
namespace {

// The waits double from here: 250 ms, 500 ms, 1 s, 2 s, then 4 s each time. Failures under the
// attempt limit stop after four waits, 3.75 s in all, so the 4 s cap matters only while the device
// is held exclusively.
constexpr Duration kFirstRetryDelay = std::chrono::milliseconds(250);
constexpr Duration kLongestRetryDelay = std::chrono::seconds(4);
constexpr Duration kHeldExclusivelyBudget = std::chrono::seconds(20);
constexpr std::uint64_t kMaxAttempts = 5;

// Whether the connect command stops retrying after this failure.
bool give_up(const EngineError& error, Duration elapsed, Duration delay, std::uint64_t retries) {
  // The wait about to start counts too, so none begins that would reach the 20 s budget. If
  // opening took no time, eight waits would use 19.75 s and the ninth failure would give up, as
  // 19.75 + 4 is past 20.
  if (error.is_mtp(MtpErrorKind::HeldExclusively)) return elapsed + delay >= kHeldExclusivelyBudget;
  // retries counts the waits already made, so the fifth failure arrives with 4 and ends the loop.
  // The latest error alone picks the rule: another kind of failure after four held ones gives up
  // at once.
  return retries + 1 >= kMaxAttempts;
}

std::string library_text(const EngineError& error) {
  const MtpError* m = error.mtp_error();
  return m ? m->text() : error.display();
}

}  // namespace

// The session is read for info_ and caps_ first and moved into access_ only in the body. Members
// are initialised in declaration order, so env_ and access_ have to be declared before line_,
// which uses both.
SessionCore::SessionCore(Env env, std::shared_ptr<mtp::Session> session)
    : env_(std::move(env)),
      access_(std::make_shared<SessionAccess>()),
      info_(session->device_info()),
      caps_(session->capabilities()),
      line_(access_, env_.clock) {
  access_->session = std::move(session);
}

void SessionCore::end() {
  if (access_->end() == SessionAccess::HeldWorker::KeptSeat)
    log(env_.log(), Level::Warn, kDeviceTarget,
        "a worker stays held by a request of the ended session: no stand-in could take its seat (its lane has as "
        "many stand-ins as workers, or the system refused a thread), so the lane runs with one worker fewer until "
        "the Device answers");
  line_.end();
}

bool SessionCore::ended() const { return access_->ended(); }

// Does not raise the count: whoever calls this has already counted the new handle, as from_inner
// (starting at 1) and clone_handle do.
Device::Device(std::shared_ptr<SessionCore> core, std::shared_ptr<std::atomic<std::uint64_t>> handles)
    : core_(std::move(core)), handles_(std::move(handles)) {}

Device::~Device() {
  // A moved-from handle holds no unit of the count.
  if (handles_) handles_->fetch_sub(1);
}

Device& Device::operator=(Device&& other) noexcept {
  if (this == &other) return *this;
  // The old unit goes back before handles_ is overwritten, since the destructor will see only the
  // new counter. The moved-from handle is left with a null counter, so the unit taken over is not
  // given back twice.
  if (handles_) handles_->fetch_sub(1);
  core_ = std::move(other.core_);
  cancel_ = std::move(other.cancel_);
  handles_ = std::move(other.handles_);
  return *this;
}

Device Device::from_inner(Env env, std::shared_ptr<mtp::Session> session) {
  auto core = std::make_shared<SessionCore>(std::move(env), std::move(session));
  return Device(std::move(core), std::make_shared<std::atomic<std::uint64_t>>(1));
}

Result<Device> Device::open(const Env& env) {
  auto session = env.port->open(mtp::OpenOptions{});
  if (!session) return fail(session.error());
  return from_inner(env, std::move(*session));
}

Result<Device> Device::open_once(const Env& env) { return open(env); }

Result<Device> Device::open_with_retry(const Env& env, const RetryObserver& on_retry) {
  Clock& clock = *env.clock;
  const TimePoint start = clock.now();
  Duration delay = kFirstRetryDelay;
  std::uint64_t retries = 0;
  for (;;) {
    auto device = open(env);
    if (device) return device;
    const EngineError& error = device.error();
    if (give_up(error, clock.now() - start, delay, retries)) return device;
    log(env.log(), Level::Debug, kDeviceTarget,
        fmt::format("Device open attempt {} failed: {}; retrying in {}", retries + 1, library_text(error),
                    format_duration(delay)));
    // The observer hears of a failure only when a retry would follow, and before the wait; by
    // answering false it ends the loop with that error.
    if (on_retry && !on_retry(error)) return device;
    clock.sleep_for(delay);
    ++retries;
    delay = std::min(delay * 2, kLongestRetryDelay);
  }
}

Result<std::vector<DeviceListing>> Device::list_devices(const Env& env) {
  auto devices = env.port->enumerate();
  if (!devices) return fail(devices.error());
  return std::move(*devices);
}

Device Device::clone_handle() const {
  handles_->fetch_add(1);
  return Device(core_, handles_);  // a fresh, untripped Cancel of its own
}

std::uint64_t Device::handles_outstanding() const { return handles_->load(); }

// The handle is taken by value, so its unit of the count goes back whether or not the session
// closed without error.
Status Device::close(Device device) {
  auto closed = device.core().run_closing([](mtp::Session& s) { return s.close(); });
  if (!closed) return fail(closed.error());
  return {};
}

Result<mtp::StorageInfo> timed_storage(const Device& device, std::uint64_t storage_id) {
  auto id = port_id(storage_id);
  if (!id) return fail(id.error());
  // The id is captured by value, so the request refers to nothing on this call's stack.
  return with_request_timeout<mtp::StorageInfo>(device.shared_core(), [sid = *id](mtp::Session& s) -> Result<mtp::StorageInfo> {
    auto info = s.storage(sid);
    if (!info) return fail(info.error());
    return std::move(*info);
  });
}

Result<std::vector<std::uint8_t>> Device::thumbnail(std::uint64_t storage_id, std::uint64_t handle) const {
  // Only the success of this lookup matters; the storage's details are not used for the thumbnail.
  auto storage = timed_storage(*this, storage_id);
  if (!storage) return fail(storage.error());
  auto object = port_id(handle);
  if (!object) return fail(object.error());
  // A deadline of its own, started only now.
  return with_request_timeout<std::vector<std::uint8_t>>(
      shared_core(), [h = *object](mtp::Session& s) -> Result<std::vector<std::uint8_t>> {
        auto bytes = s.thumbnail(h);
        if (!bytes) return fail(bytes.error());
        return std::move(*bytes);
      });
}

}  // namespace porvale::engine
