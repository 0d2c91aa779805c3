/*
 * Pins where the log may be written: how the persistent path follows from the state home and HOME
 * values, how session file names are built and read back into a process id, and which existing
 * files are refused. Paths and names are checked with tables of plain values, creating and opening
 * with real files in a temporary folder. Session files are created under the plain name if it is
 * free and otherwise under a numbered one, and the name then stays the same for the run.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
#include "logging/log_file.hpp"
#include "logging/log_paths.hpp"
#include "logging/log_sink.hpp"

namespace porvale::app::logging {
namespace {

namespace fs = std::filesystem;

// A state home counts only if it is absolute and not empty, and then HOME is not needed. Otherwise
// the path goes under .local/state in HOME. An empty HOME is treated like an unset one, so the
// result is an error and not a path that starts at the root.
TEST(LogPaths, PersistentLogLocation) {
  struct Case {
    const char* label;
    std::optional<std::string> xdg, home;
    const char* expected;  // nullptr: "no HOME"
  };
  const Case cases[] = {
      {"state home", "/s", "/h", "/s/porvale/porvale.log"},
      {"home default", std::nullopt, "/h", "/h/.local/state/porvale/porvale.log"},
      {"relative state home ignored", "rel", "/h", "/h/.local/state/porvale/porvale.log"},
      {"empty state home ignored", "", "/h", "/h/.local/state/porvale/porvale.log"},
      {"state home without HOME", "/s", std::nullopt, "/s/porvale/porvale.log"},
      {"neither", std::nullopt, std::nullopt, nullptr},
      {"empty HOME", std::nullopt, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto p = persistent_log_path_from(c.xdg, c.home);
    if (c.expected) {
      ASSERT_TRUE(p);
      EXPECT_EQ(*p, fs::path(c.expected));
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().display(), "no HOME");
    }
  }
}

TEST(LogPaths, SessionAndRotatedNames) {
  EXPECT_EQ(session_log_path("/t"), fs::path("/t") / ("porvale-session-" + std::to_string(::getpid()) + ".log"));
  EXPECT_EQ(rotated_log_path("/s/porvale/porvale.log"), fs::path("/s/porvale/porvale.log.1"));
}

// A name matches only with a pid above zero and without leading zeros, at most one further number
// after a dash, also without a leading zero, and a lower-case .log. The twenty-digit case shows
// that a number too large for a pid gives nothing instead of a wrapped value.
TEST(LogPaths, SessionLogPidReadsOnlyTheNamesThisProgramWrites) {
  struct Case {
    const char* name;
    std::optional<pid_t> pid;
  };
  const Case cases[] = {
      {"porvale-session-123.log", 123},
      {"porvale-session-123-2.log", 123},
      {"porvale-session-.log", std::nullopt},
      {"porvale-session-0.log", std::nullopt},
      {"porvale-session-0123.log", std::nullopt},
      {"porvale-session-12-.log", std::nullopt},
      {"porvale-session-12-01.log", std::nullopt},
      {"porvale-session-1-2-3.log", std::nullopt},
      {"porvale-session-12 copy.log", std::nullopt},
      {"porvale-session-99999999999999999999.log", std::nullopt},
      {"porvale-session-7.txt", std::nullopt},
      {"Porvale-session-8.log", std::nullopt},
      {"porvale-session-12.LOG", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_log_pid(c.name), c.pid);
  }
  // The builder and the parser must agree: the names made for these numbers all read back as this
  // process.
  for (unsigned n : {0u, 1u, 42u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(session_log_pid(session_log_path("/t", n).filename().string()), ::getpid());
  }
}

TEST(SessionLog, CreatedExclusivelyUnderAFreshNameWhenThePlainOneIsTaken) {
  testing::TempFolder tmp;
  const fs::path plain = session_log_path(tmp.path());
  // A file already at the plain name, and a link at the next: neither is written to.
  testing::write_file(plain, "someone else's");
  fs::create_symlink(tmp.path() / "target", session_log_path(tmp.path(), 1));

  auto made = create_session_log(tmp.path());
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(*made, session_log_path(tmp.path(), 2));
  EXPECT_EQ(testing::read_file(plain), "someone else's");
  // The link points at nothing, so a create that followed it would have made the target.
  EXPECT_FALSE(fs::exists(tmp.path() / "target"));
  struct stat st {};
  // lstat looks at the name itself and not at what a link there leads to, so the checks below
  // cannot be met by some other file.
  ASSERT_EQ(::lstat(made->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

// A failure is not remembered, a success is. Of the three calls the first gets EACCES, the second
// asks for the folder again and creates the file, and the third returns the same path without
// asking, which makes two requests. Creating anew on the third call would find the plain name
// taken and start another file.
TEST(SessionLog, OneFileForTheWholeRun) {
  testing::TempFolder tmp;
  int asked = 0;
  const auto paths = LogPaths::session_in(
      [&]() -> engine::Result<fs::path> {
        if (++asked == 1) return engine::fail(engine::EngineError::io(EACCES));
        return tmp.path();
      },
      [] { return engine::Result<fs::path>(fs::path("/unused")); });
  ASSERT_FALSE(paths.session()) << "a folder that cannot be had is the session's error";
  const auto first = paths.session();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, session_log_path(tmp.path()));
  // The second switch to the session log in a run appends to the same file.
  testing::write_file(*first, "earlier lines\n");
  EXPECT_EQ(*paths.session(), *first);
  EXPECT_EQ(testing::read_file(*first), "earlier lines\n");
  EXPECT_EQ(asked, 2);
}

// The planted file has mode 0666, so a plain append to it could succeed; the log stays out because
// the session file has to be newly created. Going to Off and back must return to the name chosen
// first, which is why both lines end up in file 1.
TEST(SessionLog, AFilePlantedAtTheNameNeverReceivesTheLog) {
  testing::TempFolder tmp;
  const fs::path plain = session_log_path(tmp.path());
  testing::write_file(plain, "planted\n");
  ASSERT_EQ(::chmod(plain.c_str(), 0666), 0);
  // Giving a file to another user takes root. Without it the file stays this user's, and the test
  // rests on the name being taken.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(plain.c_str(), 65534, 65534), 0);  // another user's, as in /tmp
  }

  LogSink sink{LogPaths::session_in([&] { return engine::Result<fs::path>(tmp.path()); },
                                    [] { return engine::Result<fs::path>(fs::path("/unused")); })};
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  ASSERT_TRUE(sink.write("one\n"));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Off));
  ASSERT_TRUE(set_log_destination(sink, LogDestination::Session));
  ASSERT_TRUE(sink.write("two\n"));

  EXPECT_EQ(testing::read_file(plain), "planted\n");
  EXPECT_EQ(sink.log_path(), session_log_path(tmp.path(), 1));
  EXPECT_EQ(testing::read_file(session_log_path(tmp.path(), 1)), "one\ntwo\n");
}

TEST(OpenLogFile, OnlyARegularFileOfThisUser) {
  testing::TempFolder tmp;
  const fs::path pipe = tmp.path() / "pipe.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  // A pipe with a reader would open at once without the type check; give it one.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The result is kept and the reader closed before the assertions, since a failing ASSERT leaves
  // the test at once and would leak the descriptor.
  auto opened = open_log_file(pipe);
  ::close(reader);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(),
            pipe.string() + " is not a regular file of this user, so the log is not written there");

  const fs::path own = tmp.path() / "own.log";
  testing::write_file(own, "a\n");
  auto file = open_log_file(own);
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_TRUE((*file)->write("b\n"));
  // The size includes what was there before the open: two old bytes and two appended ones.
  EXPECT_EQ((*file)->size(), 4u);
  EXPECT_EQ(testing::read_file(own), "a\nb\n");

  // The skip ends the test here, but the checks above have already run for every user.
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  const fs::path planted = tmp.path() / "planted.log";
  testing::write_file(planted, "planted\n");
  ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  // This one is a regular file that anyone may write to, so the refusal rests on its owner alone.
  auto refused = open_log_file(planted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            planted.string() + " is not a regular file of this user, so the log is not written there");
  EXPECT_EQ(testing::read_file(planted), "planted\n");
}

}  // namespace
}  // namespace porvale::app::logging
