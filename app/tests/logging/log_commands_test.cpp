/*
 * Checks how page messages become log events and how the log is exported. The first tests pass
 * text and fields through log_from_frontend into a recording logger and look at the level, order,
 * quoting and length of the result. The export tests share a fixture with a temporary folder and a
 * target path: they call export_log, then compare the bytes on disk, the error text or the file's
 * mode and neighbours. One of them joins both halves, taking an event through format_line into a
 * redacted export. The last test reads a sink's lines back.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
#include "logging/line_format.hpp"
#include "logging/log_commands.hpp"
#include "logging/redact.hpp"

namespace porvale::app::logging {
namespace {

namespace fs = std::filesystem;
using engine::Level;
using nlohmann::json;
using testing::read_file;
using testing::RecordingLogger;
using testing::TempFolder;

// The exact lower-case words error, warn and debug have their own level; the other cases, among
// them trace, the empty text and other letter cases, count as info.
TEST(LogFromFrontend, LevelMapping) {
  const std::pair<const char*, Level> cases[] = {
      {"error", Level::Error}, {"warn", Level::Warn}, {"debug", Level::Debug}, {"info", Level::Info},
      {"trace", Level::Info},  {"", Level::Info},     {"Error", Level::Info},  {"WARN", Level::Info},
  };
  for (const auto& [text, level] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(frontend_level(text), level);
  }
}

TEST(LogFromFrontend, PairsSortedAsWholeTextsUnderTheUiTarget) {
  RecordingLogger logger;
  log_from_frontend(logger, "warn", "M", json{{"path", "/a b"}, {"dest", "x"}});
  // Whole "k=v" texts are compared: "a.b=1" sorts before "a=2" ('.' is 0x2e, '=' is 0x3d),
  // where sorting by key alone would put "a" first.
  log_from_frontend(logger, "info", "N", json{{"a", "2"}, {"a.b", "1"}, {"b", "\"q\""}});
  log_from_frontend(logger, "trace", "plain", json::object());
  ASSERT_EQ(logger.events.size(), 3u);
  EXPECT_EQ(logger.events[0].level, Level::Warn);
  EXPECT_EQ(logger.events[0].target, "ui");
  EXPECT_EQ(logger.events[0].message, "M dest=\"x\" path=\"/a b\"");
  // The pairs are written into the message text, so the event's own field list stays empty.
  EXPECT_TRUE(logger.events[0].fields.empty());
  EXPECT_EQ(logger.events[1].message, R"(N a.b="1" a="2" b="\"q\"")");
  EXPECT_EQ(logger.events[2].level, Level::Info);
  EXPECT_EQ(logger.events[2].message, "plain");
}

TEST(LogFromFrontend, DroppedByTheFilterSilently) {
  RecordingLogger logger;
  logger.max = Level::Warn;
  log_from_frontend(logger, "info", "quiet", json::object());
  EXPECT_TRUE(logger.events.empty());
}

TEST(LogFromFrontend, AHugeLineIsCutShort) {
  struct Case {
    const char* label;
    std::string message;
    json fields;
  };
  const Case cases[] = {
      {"long_message", std::string(1 << 20, 'm'), json::object()},
      {"long_field", "M", json{{"path", std::string(1 << 20, 'p')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingLogger logger;
    log_from_frontend(logger, "info", c.message, c.fields);
    ASSERT_EQ(logger.events.size(), 1u);
    const std::string logged = logger.events[0].message.value_or("");
    // Counts the uncut line: a space (1), path= (5) and two quotes (2) around the value. For the
    // long field that is 1 + 8 + 1048576 = 1048585 bytes, the number the tail reports.
    const std::size_t whole = c.message.size() +
                              (c.fields.empty() ? 0 : 1 + 5 + 2 + c.fields["path"].get<std::string>().size());
    const std::string tail = "… (" + std::to_string(whole) + " bytes)";
    // The limit covers the kept text alone; the tail comes on top of it.
    EXPECT_EQ(logged.size(), kMaxFrontendTextBytes + tail.size());
    EXPECT_TRUE(logged.ends_with(tail)) << logged.substr(logged.size() - 40);
  }
  RecordingLogger logger;
  // A text of exactly the limit is not cut and gets no tail.
  const std::string at_limit(kMaxFrontendTextBytes, 'k');
  log_from_frontend(logger, "info", at_limit, json::object());
  EXPECT_EQ(logger.events.at(0).message.value_or(""), at_limit);
}

class ExportLogTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  // Built from tmp, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string out = (tmp.path() / "export.log").string();
};

// A page line carrying hostile names goes through the line format and a redacted export as
// the log panel sends it: one line, the name hashed whole, nothing forged or left readable.
TEST_F(ExportLogTest, HostileNamesInAPageLineStayOneLineAndAreHashedWhole) {
  struct Case {
    const char* label;
    std::string message;
    json fields;
    std::string exported;                // the redacted line after the timestamp and level
    std::vector<std::string> never_seen;  // texts no export may show
  };
  // Written out raw, this name would break into three lines, two of which could pass for log
  // entries of their own.
  const std::string forged = "x\nFAKE1 ERROR forged\r\n2026-01-01T00:00:00Z ERROR FAKE2.jpg";
  // The hashes are taken over the escaped text, because redaction reads the finished line: a quote
  // in a name is hashed with its backslash in front. In the hostile key, characters that would
  // break the key=value form become underscores, so the line feed gives one, and the space, equals
  // sign and quote at the end give three. That key's value stays readable in the export.
  const Case cases[] = {
      {"line_breaks_in_a_name",
       "downloading",
       json{{"file", forged}},
       "downloading file=" + redacted_value(R"(x\nFAKE1 ERROR forged\r\n2026-01-01T00:00:00Z ERROR FAKE2.jpg)"),
       {"FAKE", "forged"}},
      {"a_key_inside_a_name",
       "uploading",
       json{{"file", "Party size=2 SECRETA1.jpg"}, {"folder", "Camera"}},
       "uploading file=" + redacted_value("Party size=2 SECRETA1.jpg") + " folder=" + redacted_value("Camera"),
       {"SECRETA1", "size=2", "Camera"}},
      {"quotes_and_backslashes_in_a_name",
       "renamed",
       json{{"file", "a\" dest=SECRET2 \\"}},
       "renamed file=" + redacted_value(R"(a\" dest=SECRET2 \\)"),
       {"SECRET2"}},
      // A quote of the message must not open a value that swallows the opening quote of a
      // field and leaves the field's name readable behind it.
      {"a_quote_in_the_message",
       "moved file=\"",
       json{{"path", "DCIM/SECRET3 x"}},
       R"(moved file=)" + redacted_value(R"(\")") + " path=" + redacted_value("DCIM/SECRET3 x"),
       {"SECRET3"}},
      {"line_breaks_in_the_message",
       "connected to x\nFAKE3 ERROR forged\r\n",
       json::object(),
       R"(connected to x\nFAKE3 ERROR forged\r\n)",
       {}},
      {"a_hostile_key",
       "deleted",
       json{{"k\nFAKE4 ERROR =\"", "v"}, {"file", "SECRET5 y"}},
       "deleted file=" + redacted_value("SECRET5 y") + R"( k_FAKE4_ERROR___="v")",
       {"SECRET5", "\nFAKE4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingLogger logger;
    log_from_frontend(logger, "info", c.message, c.fields);
    ASSERT_EQ(logger.events.size(), 1u);
    // The default time is the epoch, which makes the timestamp a constant that the expected text
    // can spell out.
    std::string line = format_line(logger.events[0], WallTime{});
    ASSERT_TRUE(line.ends_with('\n'));
    line.pop_back();  // the panel keeps its lines without their line feed
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;

    ASSERT_TRUE(export_log(out, line, true));
    const std::string exported = read_file(out);
    EXPECT_EQ(exported, "1970-01-01T00:00:00.000000Z  INFO " + c.exported);
    for (const auto& secret : c.never_seen) EXPECT_EQ(exported.find(secret), std::string::npos) << secret;
  }
}

// A relative path would land in whatever folder the process runs in; it is rejected as an invalid
// path and nothing appears there.
TEST_F(ExportLogTest, RelativePathFailsBeforeTouchingTheDisk) {
  const auto r = export_log("export.log", "x", false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<engine::EngineError::InvalidPath>());
  EXPECT_FALSE(fs::exists("export.log"));
}

TEST_F(ExportLogTest, UnredactedIsWrittenByteForByte) {
  ASSERT_TRUE(export_log(out, "a\nfile=x\r\nno final line feed", false));
  EXPECT_EQ(read_file(out), "a\nfile=x\r\nno final line feed");
  ASSERT_TRUE(export_log(out, "short", false));  // truncates
  EXPECT_EQ(read_file(out), "short");
}

// Redaction rewrites the line ends: the inner CR LF becomes a plain LF and the final one is
// dropped, unlike the unredacted export, which keeps the bytes as given.
TEST_F(ExportLogTest, RedactedUsesPlainLineFeedsAndAddsNoneAtTheEnd) {
  ASSERT_TRUE(export_log(out, "one path=/a\r\ntwo\r\n", true));
  EXPECT_EQ(read_file(out), "one path=" + redacted_value("/a") + "\ntwo");
}

// The missing folder is not created on the way; the system's error text follows the path.
TEST_F(ExportLogTest, WriteFailureNamesThePathAsSent) {
  const std::string missing = (tmp.path() / "no such folder" / "x.log").string();
  const auto r = export_log(missing, "x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Could not write " + missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(tmp.path() / "no such folder"));
}

TEST_F(ExportLogTest, DoesNotWriteThroughALink) {
  const auto target = tmp.path() / "target.txt";
  testing::write_file(target, "keep");
  fs::create_symlink(target, out);
  EXPECT_FALSE(export_log(out, "x", false));
  EXPECT_EQ(read_file(target), "keep");
}

TEST_F(ExportLogTest, ReplacesAnExistingFileWholeAndKeepsItsMode) {
  testing::write_file(out, "the old export, longer than the new one");
  // This mode differs from the 0644 a new file gets under the common umask 022, so a match below
  // shows that the old mode was carried over.
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  ASSERT_TRUE(export_log(out, "new", false));
  EXPECT_EQ(read_file(out), "new");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The scratch sibling took the name: nothing else is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"export.log"});
}

TEST_F(ExportLogTest, ANewFileGetsTheModeTheUmaskAllows) {
  // With the usual starting mode 0666, taking away the bits of 027 leaves 0640. The umask belongs
  // to the whole process, so it is put back before a failing assertion can leave the test.
  const mode_t before = ::umask(027);
  const auto r = export_log(out, "x", false);
  ::umask(before);
  ASSERT_TRUE(r) << r.error().display();
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ExportLogTest, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"link_to_a_missing_file", [&](const fs::path& p) { fs::create_symlink(tmp.path() / "nowhere", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path target = tmp.path() / c.label;
    c.make(target);
    // Opening the pipe for writing would wait for a reader: run it aside, and unblock a
    // hung export by reading once, so the failure shows as a failure.
    auto done = std::async(std::launch::async, [&] { return export_log(target.string(), "x", false); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Opening the read end lets a writer blocked in open go on, and O_NONBLOCK keeps this open
      // from waiting itself. The descriptor is closed after the export has ended, so the writer
      // has a reader until then.
      const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
      ADD_FAILURE() << "the export waited on the pipe";
      done.wait();
      if (fd >= 0) ::close(fd);
      continue;
    }
    const auto r = done.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Could not write " + target.string() +
                                       ": not a regular file (a folder, link, pipe, socket or device), and the log "
                                       "is only written to files");
    struct stat st {};
    // lstat looks at the entry itself; stat would follow the link to a missing file and fail.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    EXPECT_FALSE(fs::exists(tmp.path() / "nowhere"));
  }
}

TEST_F(ExportLogTest, AnImpossiblyLongPathIsQuotedOnlyInPart) {
  const std::string path = "/" + std::string(10 << 20, 'a');
  const auto r = export_log(path, "x", false);
  ASSERT_FALSE(r);
  // The quoted part is 200 bytes, the slash and 199 letters; the size given is that of the whole
  // path, 10485760 + 1 = 10485761.
  EXPECT_EQ(r.error().display(), "Could not write /" + std::string(199, 'a') + "… (" + std::to_string(path.size()) +
                                     " bytes): File name too long");
}

// A full disk: a small tmpfs of our own (needs root; skipped otherwise).
TEST_F(ExportLogTest, AFullDiskLeavesTheOldFileWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path small = tmp.path() / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const fs::path target = small / "export.log";
  const std::string old_text = "the export of yesterday\n";
  testing::write_file(target, old_text);

  // 1 MiB cannot fit into the 64 KiB mount, so the write must run out of room while the old export
  // is still in place.
  const auto r = export_log(target.string(), std::string(1 << 20, 'z'), false);
  // The results are gathered before the unmount, which takes the files out of sight, and judged
  // after it, so that a failing assertion cannot leave the mount behind.
  const std::string old_after = read_file(target);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(small)) names.push_back(e.path().filename().string());
  ::umount2(small.c_str(), MNT_DETACH);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Could not write " + target.string() + ": No space left on device");
  EXPECT_EQ(old_after, old_text);
  EXPECT_EQ(names, std::vector<std::string>{"export.log"}) << "the scratch copy is removed";
}

TEST(LogBacklog, CopiesTheRingOldestFirst) {
  TempFolder tmp;
  LogSink sink{LogPaths::fixed(tmp.path() / "s.log", tmp.path() / "p.log")};
  ASSERT_TRUE(sink.write("1\n"));
  ASSERT_TRUE(sink.write("2\n"));
  // The lines come back with their line feeds, just as they were written.
  EXPECT_EQ(log_backlog(sink), (std::vector<std::string>{"1\n", "2\n"}));
}

}  // namespace
}  // namespace porvale::app::logging
