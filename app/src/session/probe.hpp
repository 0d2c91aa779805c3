// The start-up probe: while no session is open, nobody is connecting and the user has not
// ejected, it tries one open every 3 s; a device that answers is closed again at once and
// announced with "device:connected", a listed device that does not answer with
// "device:unreachable", once until a trial succeeds again. A device that refuses with a
// reason the user can act on (no MTP interface, held, access denied) is only logged.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "porvale/engine/clock.hpp"
#include "frame/application.hpp"

namespace porvale::app::session {

inline constexpr engine::Duration kProbePeriod = std::chrono::seconds(3);

// Waits `d`; false when `stop` was requested first.
using ProbeSleep = std::function<bool(engine::Duration d, std::stop_token stop)>;

// Waits on `clock` until `d` has passed on it. A watcher waits for time to pass rather
// than moving it: on a ManualClock it returns only once the test has advanced the clock.
[[nodiscard]] ProbeSleep clock_sleep(std::shared_ptr<engine::Clock> clock);

// The probe's loop (what device_probe_task runs on clock_sleep of the application's
// clock): sleep, one cycle, sleep, ... until `stop`.
void run_device_probe(const frame::AppHandle& app, const ProbeSleep& sleep, std::stop_token stop);

}  // namespace porvale::app::session
