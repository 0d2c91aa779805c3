// "connect_device", "eject_device" and "list_devices".
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "session_fixture.hpp"

namespace porvale::app::session {
namespace {

using engine::Level;
using testing::SessionFixture;

enum class Start { Idle, Open, Ejected };
enum class Action { Connect, ConnectUnplugged, Eject };

struct StateCase {
  const char* label;
  Start start;
  Action action;
  bool ok;
  bool session_after;
  bool ejected_after;
  std::uint64_t epoch_raise;
  std::vector<std::string> requests;  // what the device received, in order
};

TEST(ConnectEject, StateTable) {
  const std::vector<std::string> one_open{"open"};
  const std::vector<std::string> five_opens(5, "open");
  const StateCase cases[] = {
      {"idle_connect", Start::Idle, Action::Connect, true, true, false, 1, one_open},
      {"idle_connect_fails", Start::Idle, Action::ConnectUnplugged, false, false, false, 0, five_opens},
      {"open_connect_closes_first", Start::Open, Action::Connect, true, true, false, 1, {"close", "open"}},
      {"open_connect_fails_leaves_none", Start::Open, Action::ConnectUnplugged, false, false, false, 0,
       {"close", "open", "open", "open", "open", "open"}},
      {"open_eject", Start::Open, Action::Eject, true, false, true, 0, {"close"}},
      {"idle_eject", Start::Idle, Action::Eject, true, false, true, 0, {}},
      {"ejected_eject_again", Start::Ejected, Action::Eject, true, false, true, 0, {}},
      {"ejected_connect", Start::Ejected, Action::Connect, true, true, false, 1, one_open},
      {"ejected_connect_fails", Start::Ejected, Action::ConnectUnplugged, false, false, false, 0, five_opens},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    if (c.start != Start::Idle) {
      ASSERT_TRUE(f.connect());
    }
    if (c.start == Start::Ejected) {
      ASSERT_TRUE(f.eject());
    }
    const std::uint64_t epoch_before = f.epoch->value.load();
    f.port->clear_requests();
    f.shell->clear_events();

    shell::CommandResult r;
    switch (c.action) {
      case Action::Connect: r = f.connect(); break;
      case Action::ConnectUnplugged:
        f.port->unplug();
        r = f.connect();
        break;
      case Action::Eject: r = f.eject(); break;
    }
    EXPECT_EQ(r.has_value(), c.ok) << (r ? r->dump() : r.error());
    if (c.action == Action::Eject) {
      EXPECT_EQ(r.value_or(shell::Json("not null")), shell::Json(nullptr));
    }
    if (c.action == Action::ConnectUnplugged) {
      EXPECT_EQ(r.error(), "MTP error: no device found");
    }
    EXPECT_EQ(f.has_session(), c.session_after);
    EXPECT_EQ(f.ejected->value.load(), c.ejected_after);
    EXPECT_EQ(f.connecting->count(), 0u);
    EXPECT_EQ(f.epoch->value.load(), epoch_before + c.epoch_raise);
    EXPECT_EQ(f.port->requests(), c.requests);
    // None of the three announces a lost device.
    EXPECT_TRUE(f.shell->events().empty());
  }
}

TEST(Connect, RepliesWithTheDeviceInfoInOrderAndLogsIt) {
  SessionFixture f;
  f.port->set_device_info({"", "Pixel 9", "SER123", "15"});
  f.port->set_capabilities({.move = false, .rename = true, .partial = sim::PartialReads::None});
  auto r = f.connect();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->dump(),
            R"({"manufacturer":"","model":"Pixel 9","serial_number":"SER123","device_version":"15","can_move":false,"epoch":1})");
  EXPECT_EQ(f.logger->messages(Level::Info), (std::vector<std::string>{"connected to  Pixel 9", "Device capabilities"}));
  auto caps = f.logger->with_message("Device capabilities");
  ASSERT_EQ(caps.size(), 1u);
  ASSERT_EQ(caps[0].fields.size(), 3u);
  const char* names[] = {"partial_download", "rename", "move_object"};
  const bool values[] = {false, true, false};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(caps[0].fields[i].name, names[i]);
    EXPECT_EQ(std::get<bool>(caps[0].fields[i].value), values[i]);
  }
}

TEST(Connect, FailureAnswersTheDisplayTextAfterTheRetries) {
  struct Case {
    const char* label;
    nlohmann::json fault;
    std::string text;
    // Another program holds the interface: the connect says so once while it keeps trying.
    bool taken = false;
  };
  const Case cases[] = {
      {"held_exclusively", {{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"from_call", 1}},
       "MTP error: device is held exclusively by another process", true},
      // The holder the USB code found reaches the page, which names it in its advice.
      {"held_by_a_named_process",
       {{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"detail", "held by gvfsd-mtp (pid 4242)"}, {"from_call", 1}},
       "MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242)", true},
      // The display text, without the plain sentence the USB code would add.
      {"io_with_usb_code", {{"fault", "error"}, {"op", "open"}, {"kind", "Io"}, {"detail", "0xe00002c5"}, {"from_call", 1}},
       "MTP error: I/O error: 0xe00002c5", true},
      // A phone that is only charging: the page shows its "choose File transfer" hint on these words.
      {"no_mtp_interface", {{"fault", "error"}, {"op", "open"}, {"kind", "NoMtpInterface"}, {"from_call", 1}},
       "MTP error: No MTP interface found on device"},
      // This user may not open the USB connection: the text says how to get access.
      {"usb_permission_denied",
       {{"fault", "error"}, {"op", "open"}, {"kind", "PermissionDenied"}, {"from_call", 1}},
       "MTP error: permission denied accessing the device. On Debian, the user logged in at the computer "
       "gets access to a Device that libmtp's udev rules recognise; for a Device libmtp does not list, the "
       "rules need mtp-probe (package libmtp-runtime): install it, then unplug the Device and plug it back "
       "in."},
      // The Device itself refusing (a locked phone) is not about USB access: no such hint.
      {"device_access_denied", {{"fault", "error"}, {"op", "open"}, {"kind", "AccessDenied"}, {"from_call", 1}},
       "MTP error: access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    ASSERT_TRUE(f.port->add_fault(c.fault));
    auto r = f.connect();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
    std::vector<std::string> warnings;
    if (c.taken) warnings.emplace_back("another app holds the Device's USB interface; the connect waits for it");
    warnings.push_back("could not claim the Device: " + c.text);
    EXPECT_EQ(f.logger->messages(Level::Warn), warnings);
    EXPECT_EQ(f.epoch->value.load(), 0u);
    EXPECT_FALSE(f.has_session());
    EXPECT_EQ(f.event_names(), c.taken ? std::vector<std::string>{"device:taken"} : std::vector<std::string>{});
  }
}

TEST(Connect, HoldsConnectingAndClearsEjectedWhileItRuns) {
  SessionFixture f;
  f.ejected->value = true;
  ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "open"}}));
  auto connecting = std::async(std::launch::async, [&] { return f.connect(); });
  ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
  EXPECT_EQ(f.connecting->count(), 1u);
  EXPECT_FALSE(f.ejected->value.load());
  EXPECT_FALSE(f.has_session());
  EXPECT_EQ(current_device(*f.state).error(), "No device connected");
  f.port->release_stalls();
  EXPECT_TRUE(connecting.get().has_value());
  EXPECT_EQ(f.connecting->count(), 0u);
  EXPECT_TRUE(f.has_session());
}

// An eject holds over a connect that was opening when it came: the connect closes what it
// opened and answers that the Device was ejected, whether its open was still hanging or
// already through; nothing is stored, nothing announced, and the probe stays idle.
TEST(Connect, AnEjectWhileTheOpenHangsHoldsOverTheConnect) {
  for (const bool second_eject : {false, true}) {
    SCOPED_TRACE(second_eject ? "ejected twice" : "ejected once");
    SessionFixture f;
    ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "open"}}));
    auto connecting = std::async(std::launch::async, [&] { return f.connect(); });
    ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
    ASSERT_TRUE(f.eject());
    if (second_eject) {
      ASSERT_TRUE(f.eject());
    }
    f.port->release_stalls();
    auto r = connecting.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "The Device was ejected before the connection opened");
    EXPECT_FALSE(f.has_session());
    EXPECT_TRUE(f.ejected->value.load());
    EXPECT_EQ(f.connecting->count(), 0u);
    // What the connect opened is closed again.
    EXPECT_EQ(f.port->open_sessions(), 0u);
    EXPECT_EQ(f.port->requests(), (std::vector<std::string>{"open", "close"}));
    EXPECT_TRUE(f.shell->events().empty());
    // The user's next Connect opens as ever.
    auto again = f.connect();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_FALSE(f.ejected->value.load());
    EXPECT_TRUE(f.has_session());
  }
}

// A connect waiting on a held interface says nothing more once an eject has come.
TEST(Connect, AnEjectSilencesTheHeldInterfaceNotice) {
  SessionFixture f;
  ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "open"}}));
  ASSERT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}, {"call", 1}}));
  auto connecting = std::async(std::launch::async, [&] { return f.connect(); });
  ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
  ASSERT_TRUE(f.eject());
  f.port->release_stalls();
  // The retry pauses run on the virtual clock.
  while (connecting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) f.clock->advance(std::chrono::milliseconds(50));
  auto r = connecting.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "The Device was ejected before the connection opened");
  EXPECT_TRUE(f.shell->events().empty());
  EXPECT_EQ(f.port->open_sessions(), 0u);
}

// An Eject that reaches its worker only after a connect asked for later has opened leaves
// that session alone: the user ejected before asking for it. An Eject asked for after the
// connect ends it as ever.
TEST(Connect, AnEjectAskedBeforeAConnectLeavesTheSessionThatConnectOpened) {
  SessionFixture f;
  const std::uint64_t early = f.handle().number_call();
  ASSERT_TRUE(f.connect());
  EXPECT_TRUE(eject_device(f.handle(), f.state, f.ejected, early));
  EXPECT_TRUE(f.has_session());
  EXPECT_FALSE(f.ejected->value.load());
  EXPECT_EQ(f.port->open_sessions(), 1u);

  ASSERT_TRUE(f.eject());
  EXPECT_FALSE(f.has_session());
  EXPECT_TRUE(f.ejected->value.load());
  EXPECT_EQ(f.port->open_sessions(), 0u);
}

TEST(Connect, OldSessionWithOutstandingHandlesIsClosedWithTheWarning) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  auto a = *current_device(*f.state);
  auto b = *current_device(*f.state);
  ASSERT_TRUE(f.connect());
  auto warnings = f.logger->with_message(
      "closing the session while commands still hold the Device; the USB interface stays claimed until they "
      "finish, and reconnects until then will report it as held by another process");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(std::get<std::uint64_t>(warnings[0].fields[0].value), 2u);
  EXPECT_EQ(f.epoch->value.load(), 2u);
}

TEST(ListDevices, AnswersTheAttachedDevicesInTheLibrarysOrder) {
  SessionFixture f;
  f.port->set_listing({0x18d1, 0x4ee1, "First", "S1", 0x14200000});
  f.port->add_attached({0x1234, 0x0001, "Second", std::nullopt, 0x14300000});
  auto r = list_devices(f.handle());
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]["product"], "First");
  EXPECT_EQ((*r)[1]["product"], "Second");
  EXPECT_TRUE((*r)[1]["serial"].is_null());

  f.port->unplug();
  auto none = list_devices(f.handle());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->dump(), "[]");
  EXPECT_TRUE(f.shell->events().empty());
}

TEST(ListDevices, EnumerationErrorIsTheDisplayText) {
  SessionFixture f;
  ASSERT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", "enumerate"}, {"kind", "Io"}, {"detail", "0xe00002c5"}}));
  auto r = list_devices(f.handle());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "MTP error: I/O error: 0xe00002c5");
  EXPECT_TRUE(f.shell->events().empty());
}

}  // namespace
}  // namespace porvale::app::session
