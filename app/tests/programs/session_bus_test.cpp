// Whether a start has a session bus to use, and that one without a bus is kept from
// starting one: the address named wins, else a socket at the runtime folder's bus; a
// file that is no socket, an empty address or runtime folder are no bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "programs/session_bus.hpp"

namespace porvale::app::shell::gtk {
namespace {

namespace fs = std::filesystem;

enum class Runtime { kUnset, kEmpty, kNoBus, kBusSocket, kBusFile };

struct Case {
  const char* name;
  const char* address;
  Runtime runtime;
  bool no_bus;
};

// A runtime folder as each case needs it, with a listening socket named bus or a plain file.
class SessionBusTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("porvale-session-bus-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const fs::path bus = dir_ / "bus";
    if (GetParam().runtime == Runtime::kBusFile) std::ofstream(bus) << "not a socket";
    if (GetParam().runtime == Runtime::kBusSocket) {
      listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      bus.native().copy(addr.sun_path, sizeof(addr.sun_path) - 1);
      ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
      ASSERT_EQ(::listen(listener_, 1), 0);
    }
  }
  void TearDown() override {
    if (listener_ >= 0) ::close(listener_);
    fs::remove_all(dir_);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("NO_AT_BRIDGE");
  }
  const char* runtime_dir() const {
    switch (GetParam().runtime) {
      case Runtime::kUnset: return nullptr;
      case Runtime::kEmpty: return "";
      default: return dir_.c_str();
    }
  }
  static std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  fs::path dir_;
  int listener_ = -1;
};

TEST_P(SessionBusTest, TellsWhetherThereIsNone) {
  EXPECT_EQ(no_session_bus(GetParam().address, runtime_dir()), GetParam().no_bus);
}

// Without a bus the process's environment names one nobody can start; with one it stays as it was.
TEST_P(SessionBusTest, KeepsAStartWithoutOneFromStartingOne) {
  const Case& c = GetParam();
  if (c.address) ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1); else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (runtime_dir()) ::setenv("XDG_RUNTIME_DIR", runtime_dir(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("NO_AT_BRIDGE");
  keep_off_absent_session_bus();
  if (c.no_bus) {
    EXPECT_EQ(env("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    EXPECT_EQ(env("NO_AT_BRIDGE"), "1");
  } else {
    EXPECT_EQ(env("DBUS_SESSION_BUS_ADDRESS"), c.address ? std::optional<std::string>(c.address) : std::nullopt);
    EXPECT_EQ(env("NO_AT_BRIDGE"), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SessionBusTest,
    ::testing::Values(Case{"nothing_set", nullptr, Runtime::kUnset, true},
                      Case{"empty_address_empty_runtime", "", Runtime::kEmpty, true},
                      Case{"runtime_without_bus", nullptr, Runtime::kNoBus, true},
                      Case{"bus_that_is_no_socket", nullptr, Runtime::kBusFile, true},
                      Case{"bus_socket_in_runtime", nullptr, Runtime::kBusSocket, false},
                      Case{"empty_address_bus_socket", "", Runtime::kBusSocket, false},
                      Case{"address_named", "unix:path=/run/user/1000/bus", Runtime::kUnset, false},
                      Case{"address_named_runtime_without_bus", "unix:abstract=/tmp/dbus-x", Runtime::kNoBus, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace porvale::app::shell::gtk
