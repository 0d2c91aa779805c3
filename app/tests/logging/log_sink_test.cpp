/*
 * Exercises the sink that takes finished lines: a write puts the line into a ring of 2000, sends
 * it to the emitter if one is attached, and then appends it to the selected file if one is open.
 * Because the file comes last, a line that cannot be written is still in the ring and sent.
 * set_log_destination moves the sink between no file, the session file and the persistent file,
 * and of these only the persistent one is rotated. Copies of a LogSink share one state, which lets
 * an emitter hold its own.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
#include "logging/log_sink.hpp"

namespace porvale::app::logging {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RecordingEmitter;
using testing::TempFolder;
using testing::write_file;

// The members are built in the order written: both paths need tmp, and sink needs both paths. The
// folders of the two logs are not created here, so a test can tell what the sink makes by itself.
class LogSinkTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  fs::path session = tmp.path() / "tmp" / "porvale-session-1.log";
  fs::path persistent = tmp.path() / "state" / "porvale" / "porvale.log";
  LogSink sink{LogPaths::fixed(session, persistent)};
};

// One line more than the ring holds, so exactly the oldest is gone.
TEST_F(LogSinkTest, RingKeepsTheLast2000Lines) {
  for (int i = 1; i <= 2001; ++i) ASSERT_TRUE(sink.write("line " + std::to_string(i) + "\n"));
  const auto lines = sink.backlog();
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front(), "line 2\n");
  EXPECT_EQ(lines.back(), "line 2001\n");
}

// No destination is set, so this is also the state a new sink starts in. The parent folders are
// checked because even an empty one would be a trace on disk.
TEST_F(LogSinkTest, OffTouchesNoDisk) {
  ASSERT_TRUE(sink.write("a\n"));
  EXPECT_FALSE(sink.file_open());
  EXPECT_FALSE(fs::exists(session.parent_path()));
  EXPECT_FALSE(fs::exists(persistent.parent_path()));
}

TEST_F(LogSinkTest, EventsOnlyAfterAttachAndOutsideTheLock) {
  ASSERT_TRUE(sink.write("before\n"));
  // An emitter that reads the backlog while emitting: this would deadlock were the
  // sink's lock still held.
  class BacklogReadingEmitter final : public EventEmitter {
   public:
    explicit BacklogReadingEmitter(LogSink s) : sink(std::move(s)) {}
    bool emit(std::string_view event, const nlohmann::json& payload) override {
      seen.emplace_back(std::string(event), payload.get<std::string>(), sink.backlog().size());
      return false;  // a failed emit is ignored
    }
    LogSink sink;
    std::vector<std::tuple<std::string, std::string, std::size_t>> seen;
  };
  auto emitter = std::make_shared<BacklogReadingEmitter>(sink);
  sink.attach_app_handle(emitter);
  ASSERT_TRUE(sink.write("after\n"));
  // The line written before the attach is not sent afterwards. The size 2 seen during the emit
  // shows that a line is in the ring before its event goes out.
  ASSERT_EQ(emitter->seen.size(), 1u);
  EXPECT_EQ(emitter->seen[0], std::make_tuple(std::string("log:line"), std::string("after\n"), std::size_t{2}));
  EXPECT_EQ(sink.backlog(), (std::vector<std::string>{"before\n", "after\n"}));
  sink.attach_app_handle(nullptr);  // breaks the cycle emitter -> sink -> emitter
}

TEST_F(LogSinkTest, InvalidUtf8IsRepairedForRingAndPageButRawInTheFile) {
  auto emitter = std::make_shared<RecordingEmitter>();
  sink.attach_app_handle(emitter);
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  const std::string raw = "bad \xff\xc3 end \xe2\x82\n";
  ASSERT_TRUE(sink.write(raw));
  // The bytes ff and c3 each become one U+FFFD, while e2 82, the start of a three-byte character,
  // becomes a single one for both bytes. The repair matters for the emitter because JSON text has
  // to be valid UTF-8; the file keeps the bytes as they came.
  const std::string repaired = "bad \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd\n";
  EXPECT_EQ(sink.backlog().back(), repaired);
  ASSERT_EQ(emitter->events().size(), 1u);
  EXPECT_EQ(emitter->events()[0].second.get<std::string>(), repaired);
  EXPECT_EQ(read_file(session), raw);
}

TEST_F(LogSinkTest, SessionOffSessionAppendsToTheSameFile) {
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  EXPECT_EQ(sink.log_path(), session);
  ASSERT_TRUE(sink.write("one\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Off));
  EXPECT_FALSE(sink.file_open());
  EXPECT_EQ(sink.log_path(), std::nullopt);
  ASSERT_TRUE(sink.write("unfiled\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  // written() starts from the size of the reopened file, here the four bytes of "one\n". The line
  // written while Off reached no file and is not counted.
  EXPECT_EQ(sink.written(), 4u);
  ASSERT_TRUE(sink.write("two\n"));
  EXPECT_EQ(read_file(session), "one\ntwo\n");
  EXPECT_EQ(sink.written(), 8u);
  // Created private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(session.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogSinkTest, SwitchesBetweenSessionAndPersistent) {
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Persistent));
  ASSERT_TRUE(sink.write("p1\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  ASSERT_TRUE(sink.write("s1\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Persistent));
  ASSERT_TRUE(sink.write("p2\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Persistent));  // reopens the same file
  ASSERT_TRUE(sink.write("p3\n"));
  EXPECT_EQ(read_file(persistent), "p1\np2\np3\n");
  EXPECT_EQ(read_file(session), "s1\n");
  EXPECT_EQ(sink.destination(), LogDestination::Persistent);
  struct stat st {};
  ASSERT_EQ(::stat(persistent.parent_path().c_str(), &st), 0);
  // The folder must give nothing to group and others; the owner's bits are not checked.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Rotation needs a size above kRotateAbove and is checked at two moments. A file of kRotateAbove +
// 1 bytes is moved away on the switch, before anything is written. One of exactly kRotateAbove
// bytes stays until the 8 bytes of "crosses\n" take it over the limit.
TEST_F(LogSinkTest, PersistentRotationAtTheBoundary) {
  struct Case {
    const char* label;
    std::uint64_t size;
    bool rotated_on_switch;
  };
  const Case cases[] = {{"exactly 5 MiB", kRotateAbove + 1, true}, {"one byte less", kRotateAbove, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directories(persistent.parent_path());
    fs::remove(rotated_log_path(persistent));
    write_file(rotated_log_path(persistent), "older rotation\n");
    write_file(persistent, "");
    // Only the length counts, so the file is stretched and not filled.
    fs::resize_file(persistent, c.size);
    // In the second round the sink still has the file of the first one open. Selecting Persistent
    // again opens the path anew and measures it, so the new size is seen.
    ASSERT_TRUE(set_log_destination(sink, LogDestination::Persistent));
    if (c.rotated_on_switch) {
      EXPECT_EQ(fs::file_size(rotated_log_path(persistent)), c.size);  // replaced the older one
      EXPECT_EQ(fs::file_size(persistent), 0u);
      EXPECT_EQ(sink.written(), 0u);
    } else {
      EXPECT_EQ(sink.written(), c.size);
      ASSERT_TRUE(sink.write("crosses\n"));  // the line that crosses the limit is the old file's last
      EXPECT_EQ(fs::file_size(rotated_log_path(persistent)), c.size + 8);
      EXPECT_EQ(fs::file_size(persistent), 0u);
      EXPECT_EQ(sink.written(), 0u);
    }
    ASSERT_TRUE(sink.write("next\n"));
    EXPECT_EQ(read_file(persistent), "next\n");
  }
}

// The file starts 80 bytes short of kRotateAbove + 1 and gets a line of 100, 99 letters and the
// line feed. The line is not split between two files, so the old one ends 20 bytes past that size.
TEST_F(LogSinkTest, LineThatCrossesTheLimitEndsTheOldFile) {
  fs::create_directories(persistent.parent_path());
  write_file(persistent, "");
  fs::resize_file(persistent, kRotateAbove + 1 - 80);
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Persistent));
  const std::string hundred(99, 'x');
  ASSERT_TRUE(sink.write(hundred + "\n"));
  EXPECT_EQ(fs::file_size(rotated_log_path(persistent)), kRotateAbove + 1 + 20);
  // Accepts both a missing and an empty new file at this point.
  EXPECT_FALSE(fs::exists(persistent) && fs::file_size(persistent) > 0);
  ASSERT_TRUE(sink.write("fresh\n"));
  EXPECT_EQ(read_file(persistent), "fresh\n");
}

// The file is over the limit both at the switch and after the write, the two moments at which a
// persistent log would be rotated. The 10 extra bytes and the 5 of "more\n" make 15.
TEST_F(LogSinkTest, SessionFileIsNeverRotated) {
  fs::create_directories(session.parent_path());
  write_file(session, "");
  fs::resize_file(session, kRotateAbove + 10);
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  ASSERT_TRUE(sink.write("more\n"));
  EXPECT_EQ(fs::file_size(session), kRotateAbove + 15);
  EXPECT_FALSE(fs::exists(rotated_log_path(session)));
}

// Session is selected first so that a file is open when the next switch fails. That file must be
// closed, or lines would go on into the session log although Persistent is selected. The failed
// choice remains the destination, and writes succeed with the ring alone.
TEST_F(LogSinkTest, NoHomeLeavesNoFileOpen) {
  LogSink homeless{LogPaths{[&] { return engine::Result<fs::path>(session); },
                            [] { return persistent_log_path_from(std::nullopt, std::nullopt); }}};
  ASSERT_TRUE(set_log_destination(homeless, LogDestination::Session));
  const auto r = set_log_destination(homeless, LogDestination::Persistent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "no HOME");
  EXPECT_FALSE(homeless.file_open());
  EXPECT_EQ(homeless.destination(), LogDestination::Persistent);
  ASSERT_TRUE(homeless.write("ring only\n"));
  EXPECT_EQ(homeless.backlog().back(), "ring only\n");
}

TEST_F(LogSinkTest, RefusesToFollowALinkAtTheLogPath) {
  fs::create_directories(session.parent_path());
  const auto target = tmp.path() / "elsewhere.txt";
  write_file(target, "keep\n");
  fs::create_symlink(target, session);
  // The target is a regular file of this user, so it is the link itself that causes the refusal.
  EXPECT_FALSE(set_log_destination(sink, LogDestination::Session));
  EXPECT_FALSE(sink.file_open());
  EXPECT_EQ(read_file(target), "keep\n");
}

// A file that takes at most `chunk` bytes per call, and can be told to fail.
struct StingyFile final : LogFile {
  // The pointers are borrowed: the sink owns the file object, while the test owns the text and the
  // flag and can read one and flip the other during the run. Both must outlive the sink.
  std::string* contents;
  std::size_t chunk;
  bool* fail;
  StingyFile(std::string* c, std::size_t n, bool* f) : contents(c), chunk(n), fail(f) {}
  engine::Result<std::size_t> write(std::string_view bytes) override {
    if (*fail) return engine::fail(engine::EngineError::io(ENOSPC));
    // Returning fewer bytes than offered is no error; the caller has to come back with the rest.
    const auto n = std::min(chunk, bytes.size());
    contents->append(bytes.substr(0, n));
    return n;
  }
  [[nodiscard]] std::optional<std::uint64_t> size() const override { return contents->size(); }
};

// At 3 bytes a call the 22 bytes take eight calls, seven full ones and one for the last byte. The
// repeats concern the file alone, so the line is still stored and sent once.
TEST_F(LogSinkTest, ShortWritesFinishTheLineWithOneRingEntryAndOneEvent) {
  std::string contents;
  bool fail = false;
  // This function replaces the real opening of a file and ignores the path, so nothing is created
  // on disk.
  LogSink stingy{LogPaths::fixed(session, persistent), [&](const fs::path&) -> engine::Result<std::unique_ptr<LogFile>> {
                   return std::make_unique<StingyFile>(&contents, 3, &fail);
                 }};
  auto emitter = std::make_shared<RecordingEmitter>();
  stingy.attach_app_handle(emitter);
  ASSERT_TRUE(set_log_destination(stingy, LogDestination::Session));
  ASSERT_TRUE(stingy.write("a line of some length\n"));
  EXPECT_EQ(contents, "a line of some length\n");
  EXPECT_EQ(stingy.backlog(), std::vector<std::string>{"a line of some length\n"});
  EXPECT_EQ(emitter->events().size(), 1u);
  EXPECT_EQ(stingy.written(), 22u);

  fail = true;
  const auto r = stingy.write("lost\n");
  ASSERT_FALSE(r);
  // The count follows the bytes the file took, so a failed write leaves it unchanged.
  EXPECT_EQ(stingy.written(), 22u);
  EXPECT_EQ(stingy.backlog().back(), "lost\n");  // already in the ring and sent
  EXPECT_EQ(emitter->events().size(), 2u);
  fail = false;
  EXPECT_TRUE(stingy.write("b\n"));
  EXPECT_EQ(contents, "a line of some length\nb\n");  // the file stayed open
}

TEST(LogDestinationText, Forms) {
  EXPECT_EQ(fmt_log_destination(LogDestination::Off), "Off");
  EXPECT_EQ(fmt_log_destination(LogDestination::Session), "Session");
  EXPECT_EQ(fmt_log_destination(LogDestination::Persistent), "Persistent");
}

}  // namespace
}  // namespace porvale::app::logging
