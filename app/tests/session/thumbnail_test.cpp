// "thumbnail": the data URL's type and Base64 text, the empty answer, and the failures
// that keep or end the session (the 30 s deadline on virtual time).
#include <future>

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "session/base64.hpp"

namespace porvale::app::session {
namespace {

using testing::SessionFixture;
using Bytes = std::vector<std::uint8_t>;

// The lengths cover each padding case. "f" is 01100110, split into 011001 (25, "Z") and 10 filled
// up to 100000 (32, "g"), then "==" completes the group of four. Two bytes left over need one "=",
// three need none.
TEST(Base64, EncodesTheRfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(base64_encode(Bytes(plain.begin(), plain.end())), encoded);
  }
  // The whole alphabet, "+" and "/" included, on one line.
  EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
  // 600 bytes give 800 characters, far past the 76 at which MIME encoders break a line. A line
  // break would not belong in a data URL.
  EXPECT_EQ(base64_encode(Bytes(600, 0)).find('\n'), std::string::npos);
}

TEST(Thumbnail, AnswersADataUrlTypedByTheFirstFourBytes) {
  struct Case {
    const char* label;
    Bytes bytes;
    std::string url;
  };
  // PNG needs its four starting bytes; anything else is called JPEG, even a start cut short. With
  // 0x47 present, "iVBO" continues with "Rw==" and the type is PNG; without it the same "iVBO" is
  // typed JPEG. Bytes after the fourth do not change the type.
  const std::vector<Case> cases = {
      {"png_start", {0x89, 0x50, 0x4E, 0x47}, "data:image/png;base64,iVBORw=="},
      {"png_start_then_anything", {0x89, 0x50, 0x4E, 0x47, 0x00, 0x01}, "data:image/png;base64,iVBORwAB"},
      {"three_png_bytes", {0x89, 0x50, 0x4E}, "data:image/jpeg;base64,iVBO"},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, "data:image/jpeg;base64,/9j/4A=="},
      {"one_byte", {0x89}, "data:image/jpeg;base64,iQ=="},
  };
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The file's content plays no part in the answer, which is built from the thumbnail bytes set
    // on the next line.
    const std::uint32_t object = *f.port->add_file(f.storage, std::nullopt, c.label, sim::text_content("x"));
    ASSERT_TRUE(f.port->set_thumbnail(object, c.bytes));
    EXPECT_EQ(thumbnail(f.handle(), f.state, f.storage, object), shell::CommandResult(shell::Json(c.url)));
  }
}

TEST(Thumbnail, FailuresThatKeepTheSession) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t empty = *f.port->add_file(f.storage, std::nullopt, "empty", sim::text_content("x"));
  ASSERT_TRUE(f.port->set_thumbnail(empty, {}));
  const std::uint32_t none = *f.port->add_file(f.storage, std::nullopt, "none", sim::text_content("x"));
  struct Case {
    const char* label;
    std::uint64_t storage;
    std::uint32_t object;
    std::string text;
  };
  // The last row names an object that exists, but under a storage that does not. It fails with
  // "not found" and not with the empty-thumbnail text, so the storage is looked up first.
  const std::vector<Case> cases = {
      {"empty_thumbnail", f.storage, empty, "the Device returned an empty thumbnail"},
      {"no_thumbnail", f.storage, none, "MTP error: device error: no thumbnail present"},
      {"unknown_storage", 0x7777, empty, "MTP error: not found"},
  };
  // The rows share one session, so each pass also shows that the failure before it left the
  // session usable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = thumbnail(f.handle(), f.state, c.storage, c.object);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_TRUE(f.has_session());
  }
  EXPECT_TRUE(f.shell->events().empty());
}

// The slot is checked before the ids are used, so object 1 need not exist.
TEST(Thumbnail, WithoutASessionNothingReachesTheDevice) {
  SessionFixture f;
  auto answer = thumbnail(f.handle(), f.state, f.storage, 1);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No device connected");
  EXPECT_TRUE(f.port->requests().empty());
  EXPECT_TRUE(f.shell->events().empty());
}

// Each of the two requests has its own 30 s deadline; the one that hangs ends the session.
TEST(Thumbnail, ARequestUnansweredFor30SecondsEndsTheSession) {
  for (const char* op : {"storage", "thumbnail"}) {
    SCOPED_TRACE(op);
    // A new fixture for each request, since the hang ends the session. In the "thumbnail" round
    // the storage request is answered first, so the hang meets the second request.
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    const std::uint32_t object = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
    ASSERT_TRUE(f.port->set_thumbnail(object, {1, 2, 3}));
    ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", op}}));
    auto fetching = std::async(std::launch::async, [&] { return thumbnail(f.handle(), f.state, f.storage, object); });
    ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
    const engine::TimePoint stalled = f.clock->now();
    // One millisecond short of the limit. The call must still be waiting, and the 20 ms of real
    // time below give its thread a chance to end too early.
    f.clock->advance(std::chrono::milliseconds(29'999));
    EXPECT_EQ(fetching.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Then past the deadline, and on past the 3 s the close of the dead session may take.
    while (fetching.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      // Virtual time is bounded too: 30 s for the deadline and 3 s for the close fit well within
      // 60 s.
      ASSERT_LT(f.clock->now() - stalled, std::chrono::seconds(60)) << "the deadline never passed";
      f.clock->advance(std::chrono::milliseconds(50));
    }
    auto answer = fetching.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "MTP error: operation timed out");
    EXPECT_FALSE(f.has_session());
    // A timeout drops the session but does not mean another app took the device, so no
    // "device:taken" follows.
    EXPECT_EQ(f.event_names(), std::vector<std::string>{"device:disconnected"});
  }
}

}  // namespace
}  // namespace porvale::app::session
