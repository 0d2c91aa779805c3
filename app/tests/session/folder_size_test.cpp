// "folder_size": bytes and files at any depth, the refusal when an Object below will not
// be described, the debug line, the argument rule and the 30 s storage deadline.
#include <future>

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "running_app.hpp"

namespace porvale::app::session {
namespace {

using testing::SessionFixture;

// Content of exactly n bytes, so the sizes a test gives its files can be summed by hand against
// the measured total.
std::shared_ptr<const sim::Content> bytes_of(std::size_t n) { return sim::text_content(std::string(n, 'x')); }

TEST(FolderSize, AddsUpTheFilesAtEveryDepth) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  // A folder with nothing below it measures as zero bytes and zero files; it is not an error.
  const std::uint32_t empty = *f.port->add_folder(f.storage, std::nullopt, "empty");
  const std::uint32_t mixed = *f.port->add_folder(f.storage, std::nullopt, "mixed");
  (void)*f.port->add_file(f.storage, mixed, "a", bytes_of(10));
  (void)*f.port->add_file(f.storage, mixed, "b", bytes_of(20));
  const std::uint32_t sub = *f.port->add_folder(f.storage, mixed, "sub");
  (void)*f.port->add_file(f.storage, sub, "c", bytes_of(5));
  // Three folders lie below this one, on two levels, and no file. A measurement that counted
  // folders as files would answer 3 here instead of 0.
  const std::uint32_t hollow = *f.port->add_folder(f.storage, std::nullopt, "hollow");
  const std::uint32_t inner = *f.port->add_folder(f.storage, hollow, "inner");
  (void)*f.port->add_folder(f.storage, inner, "deeper");
  (void)*f.port->add_folder(f.storage, hollow, "beside");
  struct Case {
    const char* label;
    std::uint32_t folder;
    shell::Json answer;
  };
  // The answer is a pair, bytes first and files second. For "mixed" that is 10 + 20 + 5 = 35 bytes
  // over 3 files: "c" is counted through "sub", while "sub" itself adds to neither number.
  for (const auto& c : {Case{"empty", empty, shell::Json::array({0, 0})}, Case{"files_and_subfolder", mixed, shell::Json::array({35, 3})},
                        Case{"only_empty_subfolders", hollow, shell::Json::array({0, 0})}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(folder_size(f.handle(), f.state, f.storage, c.folder), shell::CommandResult(c.answer));
  }
}

TEST(FolderSize, LogsTheMeasurementAtDebug) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t folder = *f.port->add_folder(f.storage, std::nullopt, "f");
  (void)*f.port->add_file(f.storage, folder, "a", bytes_of(7));
  // Each listing takes 4 ms of virtual time.
  ASSERT_TRUE(f.port->add_fault({{"fault", "latency"}, {"op", "list"}, {"ms", 4}}));
  // Cleared after the setup, because the check below compares the whole list of debug messages and
  // must see the measurement's alone.
  f.logger->clear();
  ASSERT_TRUE(folder_size(f.handle(), f.state, f.storage, folder));
  // The folder has no subfolder, so it takes one listing, and the 4 ms of that listing are the
  // whole duration in the message.
  EXPECT_EQ(f.logger->messages(engine::Level::Debug),
            std::vector<std::string>{"measured folder: 7 bytes across 1 files in 4ms"});
}

TEST(FolderSize, AnUndescribedObjectDeepDownFailsTheWholeMeasurement) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t top = *f.port->add_folder(f.storage, std::nullopt, "top");
  (void)*f.port->add_file(f.storage, top, "a", bytes_of(10));
  // The chain top, one, two, three puts the undescribed file four levels below the measured
  // folder, so the refusal has to travel up through every level.
  const std::uint32_t one = *f.port->add_folder(f.storage, top, "one");
  const std::uint32_t two = *f.port->add_folder(f.storage, one, "two");
  const std::uint32_t three = *f.port->add_folder(f.storage, two, "three");
  const std::uint32_t bad = *f.port->add_file(f.storage, three, "bad", bytes_of(1));
  // The fault is tied to this one handle, so "a" is still described normally.
  ASSERT_TRUE(f.port->add_fault({{"fault", "undescribed"}, {"handle", bad}}));
  f.logger->clear();
  // The 10 bytes of "a" could be counted, yet the answer is an error and not a partial sum, which
  // would pass for the folder's real size.
  auto answer = folder_size(f.handle(), f.state, f.storage, top);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "this Device would not describe 1 Object(s) inside that folder, so its size cannot be added up");
  // An undescribed Object is no transport failure: the session stays, the page hears nothing, and
  // the line that reports a finished measurement is not logged.
  EXPECT_TRUE(f.has_session());
  EXPECT_TRUE(f.shell->events().empty());
  EXPECT_TRUE(f.logger->messages(engine::Level::Debug).empty());
}

TEST(FolderSize, WithoutASessionNothingReachesTheDevice) {
  SessionFixture f;
  // The handle 1 names nothing that was added here. It does not matter, since the missing session
  // is noticed before any request is made.
  auto answer = folder_size(f.handle(), f.state, f.storage, 1);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No device connected");
  EXPECT_TRUE(f.port->requests().empty());
}

TEST(FolderSize, AStorageLookupUnansweredFor30SecondsEndsTheSession) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t top = *f.port->add_folder(f.storage, std::nullopt, "top");
  (void)*f.port->add_folder(f.storage, top, "sub");
  // The second folder's lookup hangs.
  ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "storage"}, {"call", 2}}));
  // The call blocks in the hung lookup, so it runs on a thread of its own while this one moves the
  // virtual clock towards the deadline.
  auto measuring = std::async(std::launch::async, [&] { return folder_size(f.handle(), f.state, f.storage, top); });
  // The start time is read only once the lookup is known to hang; read earlier, it could include
  // time that does not belong to the wait.
  ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
  const engine::TimePoint stalled = f.clock->now();
  while (measuring.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    ASSERT_LT(f.clock->now() - stalled, std::chrono::seconds(60)) << "the deadline never passed";
    f.clock->advance(std::chrono::milliseconds(50));
  }
  // The clock moves in 50 ms steps, so the exact moment is not fixed. This lower bound catches a
  // deadline that ends the lookup too early.
  EXPECT_GE(f.clock->now() - stalled, std::chrono::seconds(30));
  auto answer = measuring.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "MTP error: operation timed out");
  // Unlike an undescribed Object, a lookup that times out costs the session, and the page is told
  // with a single event.
  EXPECT_FALSE(f.has_session());
  EXPECT_EQ(f.event_names(), std::vector<std::string>{"device:disconnected"});
}

TEST(FolderSize, ANullHandleIsRefusedByTheDispatcher) {
  testing::RunningApp app;
  ASSERT_TRUE(app.started());
  // The outer result says whether an answer came at all, the inner one whether the command
  // succeeded; here an answer must come and be an error.
  auto answer = app.call("folder_size", {{"storageId", 65537u}, {"objectHandle", nullptr}});
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  // The check asks only that the message names the offending argument, so its wording may change
  // freely.
  EXPECT_NE(answer->error().find("objectHandle"), std::string::npos) << answer->error();
  EXPECT_EQ(app.port().count_requests("storage"), 0u);
}

}  // namespace
}  // namespace porvale::app::session
