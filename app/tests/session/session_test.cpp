// The session slot, closing with its time limit, and the transport-failure rule.
#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "frame/events.hpp"
#include "session_fixture.hpp"

namespace porvale::app::session {
namespace {

using engine::EngineError;
using engine::Level;
using engine::MtpErrorKind;
using testing::SessionFixture;

// The fixture is built without a connect, so the slot holds no device. The refusal comes from the
// slot alone: the port sees no request and the shell no event.
TEST(CurrentDevice, EmptySlotAnswersNoDeviceConnectedAndTouchesNothing) {
  SessionFixture f;
  auto handle = current_device(*f.state);
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error(), "No device connected");
  EXPECT_TRUE(f.port->requests().empty());
  EXPECT_TRUE(f.shell->events().empty());
}

// A handle shares the open session but has its own cancel, so cancelling one piece of work does
// not stop the next one that asks for the device.
TEST(CurrentDevice, GivesAHandleOfTheOpenSessionWithAFreshCancel) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  {
    // Cancels the token of the device kept in the slot. If current_device passed that same token
    // on, the new handle would be cancelled before its first use.
    std::lock_guard lk(f.state->mu);
    f.state->device->cancel().cancel();
  }
  auto handle = current_device(*f.state);
  ASSERT_TRUE(handle.has_value());
  EXPECT_FALSE(handle->device.cancel().is_cancelled());
  // Two handles are the one in the slot and the one just taken. The equal core addresses below
  // show that both stand on the same session and no second one was opened.
  EXPECT_EQ(handle->device.handles_outstanding(), 2u);
  EXPECT_EQ(&handle->device.core(), &f.state->device->core());
  // The first connect of a new fixture gives epoch 1. The handle carries this number so that a
  // later failure can be matched to the session it ran on.
  EXPECT_EQ(handle->epoch, 1u);
  EXPECT_EQ(handle->epoch, f.epoch->value.load());
}

// The epoch of the session open now.
std::uint64_t open_epoch(const SessionFixture& f) {
  // Reads the slot under its mutex. The number describes an open session, so the tests call this
  // after a connect and before anything ends that session.
  std::lock_guard lk(f.state->mu);
  return f.state->epoch;
}

// What one error must do to an open session. With drops, the session leaves the slot, is closed
// and is announced as disconnected. With taken, "device:taken" follows as well; in the table it is
// set only on rows that also drop.
struct FailureCase {
  const char* label;
  EngineError error;
  bool drops;
  bool taken;
};

TEST(Wire, TransportFailureTable) {
  // The I/O rows show that the kind alone does not decide. "pipe stall" and 0xe00002ed only drop
  // the session, while a text holding 0xE00002C5 also counts as taken. HeldExclusively counts as
  // taken without any text. Errors such as Busy or StaleHandle come from a device that still
  // answers, so they leave the session open.
  const FailureCase cases[] = {
      {"held_exclusively", EngineError::mtp(MtpErrorKind::HeldExclusively), true, true},
      {"disconnected", EngineError::mtp(MtpErrorKind::Disconnected), true, false},
      {"device_reset", EngineError::mtp(MtpErrorKind::DeviceReset), true, false},
      {"timed_out", EngineError::mtp(MtpErrorKind::TimedOut), true, false},
      {"io", EngineError::mtp(MtpErrorKind::Io, "pipe stall"), true, false},
      {"io_interface_taken", EngineError::mtp(MtpErrorKind::Io, "USB error 0xE00002C5"), true, true},
      {"io_not_responding", EngineError::mtp(MtpErrorKind::Io, "0xe00002ed"), true, false},
      {"stale_handle", EngineError::mtp(MtpErrorKind::StaleHandle), false, false},
      {"not_found", EngineError::mtp(MtpErrorKind::NotFound), false, false},
      {"busy", EngineError::mtp(MtpErrorKind::Busy), false, false},
      {"no_device_found", EngineError::mtp(MtpErrorKind::NoDeviceFound), false, false},
      {"no_mtp_interface", EngineError::mtp(MtpErrorKind::NoMtpInterface), false, false},
      {"device_error", EngineError::mtp(MtpErrorKind::DeviceError, "bad"), false, false},
      {"cancelled", EngineError::Cancelled{}, false, false},
      {"local_io", EngineError::io(EIO), false, false},
      {"other", EngineError::other("something else"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fixture for each row, because a dropping row leaves the slot empty. It also keeps the
    // epoch at 1, which the payload check below relies on.
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    // Forgets whatever the connect left in the shell, the log and the port, so that the exact
    // lists and counts below describe wire alone.
    f.shell->clear_events();
    f.logger->clear();
    f.port->clear_requests();

    // The value type plays no part for a failure. The caller gets the error's plain text whether
    // or not the session is dropped.
    auto answered = wire(f.handle(), *f.state, open_epoch(f), engine::Result<int>(engine::fail(c.error)));
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error(), c.error.plain());
    EXPECT_EQ(f.has_session(), !c.drops);

    std::vector<std::string> expected_events;
    std::vector<std::string> expected_warnings;
    // Order matters, since the lists are compared element by element: the disconnect comes first,
    // then the taken notice. For held_exclusively that makes two events and two warnings; for
    // timed_out, one of each.
    if (c.drops) {
      expected_events.emplace_back("device:disconnected");
      expected_warnings.emplace_back("transport failure, treating the session as dead");
    }
    if (c.taken) {
      expected_events.emplace_back("device:taken");
      expected_warnings.emplace_back("another app holds the Device's USB interface");
    }
    EXPECT_EQ(f.event_names(), expected_events);
    // The disconnect carries the failure's words and the session's epoch; "device:taken" carries nothing.
    for (const auto& e : f.shell->events()) {
      if (e.name == "device:disconnected") EXPECT_EQ(e.payload, (shell::Json{{"reason", c.error.plain()}, {"epoch", 1}}));
      else EXPECT_TRUE(e.payload.is_null()) << e.name;
    }
    EXPECT_EQ(f.logger->messages(Level::Warn), expected_warnings);
    // A dropped session is still closed with one CloseSession request, even after an error such as
    // Disconnected. A kept session gets none.
    EXPECT_EQ(f.port->count_requests("close"), c.drops ? 1u : 0u);
    if (c.drops) {
      auto warn = f.logger->with_message("transport failure, treating the session as dead");
      ASSERT_EQ(warn.size(), 1u);
      ASSERT_EQ(warn[0].fields.size(), 1u);
      EXPECT_EQ(warn[0].fields[0].name, "detail");
      EXPECT_EQ(std::get<std::string>(warn[0].fields[0].value), c.error.plain());
    }
  }
}

// The lower-case code is recognised here, as the upper-case one is in the table. Only the end of
// the text is compared, so the error's own words may come before it.
TEST(Wire, InterfaceTakenTextEndsWithThePlainSentence) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  auto answered = wire(f.handle(), *f.state, open_epoch(f),
                       engine::Status(engine::fail(EngineError::mtp(MtpErrorKind::Io, "claim failed 0xe00002c5"))));
  ASSERT_FALSE(answered.has_value());
  const std::string tail = "(another app has taken the Device's USB connection)";
  // Has to stop the test when the text is too short: the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(answered.error().size(), tail.size());
  EXPECT_EQ(answered.error().substr(answered.error().size() - tail.size()), tail);
}

// With a success, wire hands the value through unchanged and leaves the slot alone, even though it
// was given the epoch of the open session.
TEST(Wire, SuccessPassesTheValueAndChangesNothing) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  f.shell->clear_events();
  auto answered = wire(f.handle(), *f.state, open_epoch(f), engine::Result<std::string>(std::string("value")));
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(*answered, "value");
  EXPECT_TRUE(f.has_session());
  EXPECT_TRUE(f.shell->events().empty());
}

// A transport failure belongs to the session its command ran on: once that session has
// ended (an eject, a reconnect, an earlier failure), its failures end nothing and
// announce nothing, whatever the slot holds now.
TEST(Wire, AFailureOfASessionThatHasEndedChangesNothing) {
  struct Case {
    const char* label;
    // What happens after the command took its handle, before its failure reaches `wire`.
    void (*meanwhile)(SessionFixture&);
    bool session_after;
    std::size_t closes;  // CloseSession requests after the command took its handle
  };
  // Each row makes one close. A reconnect closes the session it replaces. After an eject the slot
  // is already empty, so the connect that follows adds no second close.
  const Case cases[] = {
      {"ejected", [](SessionFixture& f) { ASSERT_TRUE(f.eject()); }, false, 1},
      {"reconnected", [](SessionFixture& f) { ASSERT_TRUE(f.connect()); }, true, 1},
      {"ejected_and_reconnected",
       [](SessionFixture& f) {
         ASSERT_TRUE(f.eject());
         ASSERT_TRUE(f.connect());
       },
       true, 1},
      {"ended_by_an_earlier_failure",
       [](SessionFixture& f) {
         (void)wire(f.handle(), *f.state, open_epoch(f), engine::Status(engine::fail(EngineError::mtp(MtpErrorKind::Io))));
       },
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    // This handle stays alive through the steps below, like a command still running while its
    // session is ended elsewhere.
    auto old = current_device(*f.state);
    ASSERT_TRUE(old.has_value());
    // Kept from before the change. After a reconnect the slot holds another epoch, and that
    // difference is what tells wire the failure is an old one.
    const std::uint64_t old_epoch = old->epoch;
    // Cleared before the change, so closes_before counts only what the change itself sent. The
    // same count after the failures proves that wire added nothing.
    f.port->clear_requests();
    c.meanwhile(f);
    f.shell->clear_events();
    f.logger->clear();
    const std::size_t closes_before = f.port->count_requests("close");

    // These kinds would each drop a live session, and HeldExclusively would also announce
    // "device:taken". The caller still gets the error text for its own command.
    for (const auto kind : {MtpErrorKind::Disconnected, MtpErrorKind::HeldExclusively, MtpErrorKind::TimedOut}) {
      auto answered = wire(f.handle(), *f.state, old_epoch, engine::Status(engine::fail(EngineError::mtp(kind))));
      ASSERT_FALSE(answered.has_value());
      EXPECT_EQ(answered.error(), EngineError::mtp(kind).plain());
    }
    EXPECT_EQ(f.has_session(), c.session_after);
    EXPECT_TRUE(f.shell->events().empty()) << f.event_names().size() << " events";
    EXPECT_TRUE(f.logger->messages(Level::Warn).empty());
    EXPECT_EQ(f.port->count_requests("close"), closes_before);
    EXPECT_EQ(closes_before, c.closes);
    if (c.session_after) {
      // The session open now still answers.
      auto listed = list_storages(f.handle(), f.state);
      EXPECT_TRUE(listed.has_value()) << listed.error();
    }
  }
}

// Whichever call reaches the slot second finds its session already gone and only returns its text.
// The overlap is not forced, but the counts must hold in either order.
TEST(Wire, TwoFailuresAtOnceCloseOnceAndAnnounceOnce) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  f.port->clear_requests();
  // Read once, before the threads start. Both failures must name the same session, as two commands
  // begun on it would.
  const std::uint64_t epoch = open_epoch(f);
  auto fail_once = [&] {
    return wire(f.handle(), *f.state, epoch, engine::Status(engine::fail(EngineError::mtp(MtpErrorKind::DeviceReset))));
  };
  auto a = std::async(std::launch::async, fail_once);
  auto b = std::async(std::launch::async, fail_once);
  EXPECT_FALSE(a.get().has_value());
  EXPECT_FALSE(b.get().has_value());
  EXPECT_EQ(f.port->count_requests("close"), 1u);
  EXPECT_EQ(f.shell->events_named("device:disconnected").size(), 1u);
}

TEST(CloseSession, WarnsWithTheNumberOfOtherHandles) {
  struct Case {
    const char* label;
    int others;
  };
  for (const Case c : {Case{"only_handle", 0}, Case{"two_others", 2}}) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    std::vector<engine::Device> held;
    // Moves the device out of each temporary answer, so the vector keeps that many extra handles
    // alive during the close.
    for (int i = 0; i < c.others; ++i) held.push_back(std::move(current_device(*f.state)->device));
    // take_device empties the slot and hands its device over. Dereferencing the result needs a
    // session to be open, which the connect above ensures.
    close_session(*f.state, *take_device(*f.state));
    auto warnings = f.logger->with_message(
        "closing the session while commands still hold the Device; the USB interface stays claimed until they "
        "finish, and reconnects until then will report it as held by another process");
    if (c.others == 0) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      ASSERT_EQ(warnings[0].fields.size(), 1u);
      EXPECT_EQ(warnings[0].fields[0].name, "outstanding");
      // The count leaves out the handle being closed: two held here give 2, not 3. With none held,
      // there is no warning at all.
      EXPECT_EQ(std::get<std::uint64_t>(warnings[0].fields[0].value), static_cast<std::uint64_t>(c.others));
    }
    // Handles still held do not hold back the request: it is sent once and the port has no open
    // session afterwards.
    EXPECT_EQ(f.port->count_requests("close"), 1u);
    EXPECT_EQ(f.port->open_sessions(), 0u);
  }
}

// close_session returns nothing to its caller, so a refusal shows up only as a warning that ends
// with the device's own words.
TEST(CloseSession, RefusalIsOnlyLogged) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  ASSERT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", "close"}, {"kind", "DeviceError"}, {"detail", "busy now"}}));
  close_session(*f.state, *take_device(*f.state));
  EXPECT_EQ(f.logger->messages(Level::Warn),
            std::vector<std::string>{"the Device refused CloseSession: MTP error: device error: busy now"});
}

TEST(CloseSession, SilentDeviceDelaysTheCallerByTheLimitOnly) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "close"}}));
  const engine::TimePoint start = f.clock->now();
  // Runs on its own thread because the call blocks until virtual time passes, and this thread is
  // the one that moves the clock.
  auto closing = std::async(std::launch::async, [&] { close_session(*f.state, *take_device(*f.state)); });
  // Time must not move before the close request is hanging in the port, or the measured wait would
  // not be the wait for the device.
  ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
  // Virtual time moves in small steps until the caller gives up.
  while (closing.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    ASSERT_LT(f.clock->now() - start, std::chrono::seconds(10)) << "close_session did not give up";
    f.clock->advance(std::chrono::milliseconds(50));
  }
  // The lower bound: giving up earlier than 3 s would fail here. At 50 ms a step that takes about
  // 60 steps, well inside the loop's 10 s bound.
  EXPECT_GE(f.clock->now() - start, std::chrono::seconds(3));
  EXPECT_EQ(f.logger->messages(Level::Warn),
            std::vector<std::string>{"the Device did not answer CloseSession within 3s; no longer waiting for it: "
                                     "the USB interface stays claimed until the close ends or the program exits"});
  // The caller has given up, but the request itself still hangs in the port. This lets it end.
  f.port->release_stalls();
}

}  // namespace
}  // namespace porvale::app::session
