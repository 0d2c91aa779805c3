// Showing a path in the file manager opens exactly one window: the D-Bus file manager's,
// or, only when no file manager takes the call, the parent folder through xdg-open. A
// private session bus (dbus-daemon) carries a fake org.freedesktop.FileManager1 that can
// answer, refuse, or stay silent past the caller's limit and answer late.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <mutex>
#include <thread>

#include "window/reveal.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Runs reveal_in_file_manager against a private bus and checks both ways a window could open:
// ShowItems calls reaching FakeFileManager, and commands passed to the recording spawn function.
// The fixture keeps one bus for the suite and a client connection per test, while each fake has
// its own connection, main context and thread. A fake must own its bus name before the call under
// test starts, and calls() has to be used before judging what arrived. The last test checks by
// itself how D-Bus errors are sorted into "nobody took the call" and "perhaps somebody did".
enum class Behaviour { Answer, Refuse, Silent };

// GDBus checks incoming calls against this description, so ShowItems must arrive with an array of
// strings and one string to reach on_call.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// The fake file manager: owns the name on its own connection and serves calls on a
// thread of its own (the caller blocks while it waits for the answer).
class FakeFileManager {
 public:
  FakeFileManager(const std::string& address, Behaviour behaviour) : behaviour_(behaviour) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      // GDBus delivers calls on the context that is the thread's default when the object is
      // registered, so this push has to come before serve(); otherwise on_call would not run on
      // this loop.
      g_main_context_push_thread_default(context_);
      serve(address);
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    // Waiting here keeps a test from calling before the name is owned, which would look like a
    // desktop with no file manager.
    started.wait();
  }
  ~FakeFileManager() {
    // The quit is queued on the fake's context instead of called directly. A direct quit that came
    // before g_main_loop_run would be lost, and the join below would then wait forever.
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                          loop_);
    thread_.join();
    if (held_ != nullptr) g_object_unref(held_);
    // The bus frees the name when its owner's connection closes, which lets a later case run with
    // no file manager or with a new fake.
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (info_ != nullptr) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The URIs of each call received, in order, once `count` calls have come (a silent
  // fake's caller may give up before its call is delivered) or a generous limit passed.
  std::vector<std::vector<std::string>> calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A count of 0 returns at once. After the time limit the calls so far are returned, so the
    // test fails on the number instead of hanging.
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= count; });
    return calls_;
  }

  // Answers a call held back by a silent fake (after its caller has given up).
  void answer_late() {
    // held_ is used on the loop's thread only, until the destructor has joined it. calls() can
    // return before on_call has stored held_, but this queued function cannot run until on_call
    // has finished. Fakes that already answered have nothing held, so nothing is sent.
    g_main_context_invoke(context_, [](gpointer self) {
      auto* fake = static_cast<FakeFileManager*>(self);
      if (fake->held_ != nullptr) g_dbus_method_invocation_return_value(fake->held_, nullptr);
      fake->held_ = nullptr;
      return G_SOURCE_REMOVE;
    }, this);
  }

 private:
  void serve(const std::string& address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // A failed assertion leaves only serve(), so the constructor's wait still ends; the destructor
    // checks for null because later members may then be unset.
    ASSERT_NE(connection_, nullptr);
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeFileManager::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a caller that finds the name also
    // finds the method behind it.
    ASSERT_GT(g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", info_->interfaces[0],
                                                &vtable, this, nullptr, nullptr),
              0u);
    GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    // This format borrows the strings from parameters and allocates only the array. The strings
    // are therefore copied before use elsewhere, and g_free releases the array alone.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
    std::vector<std::string> got;
    for (const gchar** u = uris; u != nullptr && *u != nullptr; ++u) got.emplace_back(*u);
    g_free(uris);
    {
      // The call is recorded before any answer goes out, so a caller that has its reply will find
      // the call in calls_. The lock ends before the notify, so the woken thread need not wait for
      // it.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(got));
    }
    self->arrived_.notify_all();
    switch (self->behaviour_) {
      case Behaviour::Answer:
        g_dbus_method_invocation_return_value(invocation, nullptr);
        break;
      case Behaviour::Refuse:
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "cannot show");
        break;
      case Behaviour::Silent:
        self->held_ = G_DBUS_METHOD_INVOCATION(g_object_ref(invocation));
        break;
    }
  }

  Behaviour behaviour_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GDBusMethodInvocation* held_ = nullptr;
  // Started in the constructor's body, when the mutex, condition variable and list declared below
  // already exist.
  std::thread thread_;
  // Guards calls_, which the loop's thread fills and the test's thread reads.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::string>> calls_;
};

class RevealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  void SetUp() override {
    // A connection of the test's own, apart from the fake's, so the call really crosses the bus.
    client_ = g_dbus_connection_new_for_address_sync(
        address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    g_dbus_connection_close_sync(client_, nullptr, nullptr);
    g_object_unref(client_);
  }

  static std::string address() { return g_test_dbus_get_bus_address(bus_); }

  // The desktop of one call: the test bus (or none) and a spawn that records its argv.
  RevealDesktop desktop(bool with_bus, ShellStatus spawn_result = {}) {
    RevealDesktop d;
    d.bus = with_bus ? client_ : nullptr;
    // The recorder notes the command and starts no process; spawn_result decides whether the
    // fallback appears to succeed.
    d.spawn = [this, spawn_result](const std::vector<std::string>& argv) {
      spawned_.push_back(argv);
      return spawn_result;
    };
    // Short enough to keep the silent case quick, since that case has to wait out the whole limit.
    d.timeout_ms = 500;
    return d;
  }

  static inline GTestDBus* bus_ = nullptr;
  GDBusConnection* client_ = nullptr;
  std::vector<std::vector<std::string>> spawned_;
};

const std::vector<std::string> kOpenParent{"xdg-open", "/home/user/Downloads"};
constexpr const char* kPath = "/home/user/Downloads/photo 1.jpg";
// The file manager receives a URI, so the space in kPath becomes %20, while xdg-open gets the
// folder as a plain path.
constexpr const char* kUri = "file:///home/user/Downloads/photo%201.jpg";

struct Case {
  const char* name;
  std::optional<Behaviour> file_manager;  // none: nobody owns the name
  bool with_bus;
  RevealOutcome outcome;
  bool opens_folder;
  std::size_t calls;  // ShowItems calls the file manager saw
};

// Silence differs from refusal: a file manager that has the call may still open its window, so
// opening the folder too could give two. A refusal settles that no window comes, so the folder is
// opened.
constexpr Case kCases[] = {
    {"file manager answers: its window only", Behaviour::Answer, true, RevealOutcome::Shown, false, 1},
    {"no file manager on the bus: the folder only", std::nullopt, true, RevealOutcome::OpenedFolder, true, 0},
    {"file manager refuses: the folder only", Behaviour::Refuse, true, RevealOutcome::OpenedFolder, true, 1},
    {"file manager silent past the limit: nothing more", Behaviour::Silent, true, RevealOutcome::Unanswered, false, 1},
    {"no session bus: the folder only", std::nullopt, false, RevealOutcome::OpenedFolder, true, 0},
};

TEST_F(RevealTest, OpensExactlyOneWindow) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    spawned_.clear();
    std::optional<FakeFileManager> fake;
    // Built in place because its thread and mutex cannot be copied. It is destroyed at the end of
    // each round, which gives up the name.
    if (c.file_manager) fake.emplace(address(), *c.file_manager);
    auto outcome = reveal_in_file_manager(kPath, desktop(c.with_bus));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, c.outcome);
    if (c.opens_folder) {
      EXPECT_EQ(spawned_, std::vector<std::vector<std::string>>{kOpenParent});
    } else {
      EXPECT_TRUE(spawned_.empty());
    }
    if (fake) {
      const auto calls = fake->calls(c.calls);
      ASSERT_EQ(calls.size(), c.calls);
      for (const auto& uris : calls) EXPECT_EQ(uris, std::vector<std::string>{kUri});
      // A late answer to a call given up on changes nothing.
      fake->answer_late();
    }
    EXPECT_EQ(spawned_.size(), c.opens_folder ? 1u : 0u);
  }
}

TEST_F(RevealTest, AFallbackThatCannotStartIsAFailure) {
  // No fake runs here, so the name has no owner and the call falls through to the spawn function.
  // Its error comes back unchanged, and the single recorded command shows there was no second
  // attempt.
  auto outcome = reveal_in_file_manager(kPath, desktop(true, tl::unexpected(std::string("could not start xdg-open"))));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "could not start xdg-open");
  EXPECT_EQ(spawned_, std::vector<std::vector<std::string>>{kOpenParent});
}

TEST(FileManagerAbsent, OnlyAnUndeliveredOrRefusedCallCounts) {
  struct Row {
    GQuark domain;
    int code;
    bool absent;
  };
  // The true rows are errors that settle the matter: no owner, a service that failed to start, or
  // a refusal like the one the Refuse fake sends. The false rows are timeouts and missing replies,
  // where the call may have been delivered. Timeouts come from two error domains, and codes are
  // only meaningful within their own domain.
  const Row rows[] = {
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, true},
      {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, true},
      {G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, true},
      {G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, true},
      {G_DBUS_ERROR, G_DBUS_ERROR_FAILED, true},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, false},
      {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, false},
      {G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT, false},
      {G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT, false},
  };
  for (const Row& r : rows) {
    GError* error = g_error_new_literal(r.domain, r.code, "x");
    EXPECT_EQ(file_manager_absent(error), r.absent) << g_quark_to_string(r.domain) << " " << r.code;
    g_error_free(error);
  }
  // No error at all does not count as an absent file manager.
  EXPECT_FALSE(file_manager_absent(nullptr));
}

}  // namespace
}  // namespace porvale::app::shell::gtk
