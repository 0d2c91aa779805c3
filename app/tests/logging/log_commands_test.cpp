#include <sys/stat.h>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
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
  EXPECT_EQ(logger.events[0].message, "M dest=x path=/a b");
  EXPECT_TRUE(logger.events[0].fields.empty());
  EXPECT_EQ(logger.events[1].message, "N a.b=1 a=2 b=\"q\"");
  EXPECT_EQ(logger.events[2].level, Level::Info);
  EXPECT_EQ(logger.events[2].message, "plain");
}

TEST(LogFromFrontend, DroppedByTheFilterSilently) {
  RecordingLogger logger;
  logger.max = Level::Warn;
  log_from_frontend(logger, "info", "quiet", json::object());
  EXPECT_TRUE(logger.events.empty());
}

class ExportLogTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  std::string out = (tmp.path() / "export.log").string();
};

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

TEST_F(ExportLogTest, RedactedUsesPlainLineFeedsAndAddsNoneAtTheEnd) {
  ASSERT_TRUE(export_log(out, "one path=/a\r\ntwo\r\n", true));
  EXPECT_EQ(read_file(out), "one path=" + redacted_value("/a") + "\ntwo");
}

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

TEST(LogBacklog, CopiesTheRingOldestFirst) {
  TempFolder tmp;
  LogSink sink{LogPaths::fixed(tmp.path() / "s.log", tmp.path() / "p.log")};
  ASSERT_TRUE(sink.write("1\n"));
  ASSERT_TRUE(sink.write("2\n"));
  EXPECT_EQ(log_backlog(sink), (std::vector<std::string>{"1\n", "2\n"}));
}

}  // namespace
}  // namespace porvale::app::logging
