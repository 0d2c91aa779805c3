/*
 * Tests the clean-up of the temporary folder and the choice of that folder. The sweep tests plant
 * files, run sweep_temp_folder or sweep_listing with the path of this process's own log, and look
 * at which names remain. Whether a log may go depends on the process number in its name, so log_of
 * builds names for ended and running processes. The temp_dir_from tests pass the two candidate
 * folders, the user id and the base folder as arguments, so they need not change the environment.
 */
#include "frame/sweep.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "as_nobody.hpp"
#include "file_helpers.hpp"
#include "frame/temp_dir.hpp"
#include "logging/log_paths.hpp"

namespace porvale::app::frame {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// log_of(42, "-3") gives porvale-session-42-3.log; without a tail it gives porvale-session-42.log.
std::string log_of(pid_t pid, const std::string& tail = "") {
  return "porvale-session-" + std::to_string(pid) + tail + ".log";
}

TEST(Sweep, RemovesOnlyThisProgramsLeftoversOfEndedProcesses) {
  testing::TempFolder temp;
  const fs::path dir = temp.path();
  const fs::path own = logging::session_log_path(dir);
  const pid_t ended = testing::ended_process_id();
  const pid_t running = ::getppid();  // the process that started this test

  struct Case {
    std::string name;
    bool stays;
  };
  // The near misses differ from a real leftover in small points, such as a leading zero, text
  // after the number or a changed case. Those built from ended show that the number of an ended
  // process alone does not get a file removed.
  const std::vector<Case> files = {
      {log_of(ended), false},
      {log_of(ended, "-3"), false},
      {"Porvale Acknowledgements.txt", false},
      // Another instance that still runs keeps its log, and so does this one under a fresh name.
      {log_of(running), true},
      {log_of(::getpid(), "-1"), true},
      // Names this program never writes.
      {"porvale-session-.log", true},
      {"porvale-session-0" + std::to_string(ended) + ".log", true},
      {log_of(ended, " copy"), true},
      {"Porvale Acknowledgements", true},
      {"Porvale Acknowledgements (1).txt", true},
      {"porvale-session-7.txt", true},
      {"Porvale-session-8.log", true},
      {"porvale-session-12.LOG", true},
      {"other.log", true},
      {"\xff\xfeporvale-session-1.log", true},  // not UTF-8
  };
  for (const auto& f : files) touch(dir / f.name);
  touch(own);
  // This directory and the link below carry names that would be swept if they were plain files, so
  // only their type keeps them.
  fs::create_directory(dir / log_of(ended, "-4"));
  fs::create_symlink(dir / "other.log", dir / log_of(ended, "-5"));
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    touch(dir / log_of(ended, "-6"));
    ASSERT_EQ(::chown((dir / log_of(ended, "-6")).c_str(), 65534, 65534), 0);
  }

  sweep_temp_folder(dir, own);

  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(fs::exists(dir / f.name), f.stays);
  }
  EXPECT_TRUE(fs::exists(own)) << "this process's own session log stays";
  // The directory is empty, so fs::remove would have deleted it without an error.
  EXPECT_TRUE(fs::is_directory(dir / log_of(ended, "-4")));
  EXPECT_TRUE(fs::is_symlink(dir / log_of(ended, "-5")));
  EXPECT_TRUE(fs::exists(dir / "other.log"));
  if (as_root) {
    EXPECT_TRUE(fs::exists(dir / log_of(ended, "-6"))) << "another user's file stays";
  }
}

TEST(Sweep, FolderThatCannotBeListedIsLeftAlone) {
  testing::TempFolder temp;
  // Mode bits do not hold root back, so as root the files are handed to another user and the sweep
  // runs as that user.
  const bool as_root = ::geteuid() == 0;
  // The sweeper must be able to reach the folder: only its listing is refused.
  fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const auto make_own = [&](const fs::path& p) {
    if (as_root) {
      ASSERT_EQ(::chown(p.c_str(), testing::kNobody, testing::kNobody), 0);
    }
  };

  // Leftovers the sweep removes from a folder it can list (the last case shows it does),
  // in a folder whose entries could be removed by name but not listed.
  const std::vector<std::string> leftovers = {log_of(testing::ended_process_id()), "Porvale Acknowledgements.txt"};
  struct Case {
    const char* name;
    fs::perms mode;
    bool swept;
  };
  const Case cases[] = {
      {"write and search, no read", fs::perms::owner_write | fs::perms::owner_exec, false},
      {"listable", fs::perms::owner_all, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = temp.path() / c.name;
    fs::create_directory(dir);
    for (const auto& name : leftovers) {
      touch(dir / name);
      make_own(dir / name);
    }
    make_own(dir);
    fs::permissions(dir, c.mode);
    {
      // Lives for this block only, so that the permission change and the checks after it run as
      // the starting user again.
      testing::AsNobodyWhenRoot as_other;
      sweep_temp_folder(dir, logging::session_log_path(dir));
    }
    fs::permissions(dir, fs::perms::owner_all);
    for (const auto& name : leftovers) {
      SCOPED_TRACE(name);
      EXPECT_EQ(fs::exists(dir / name), !c.swept);
    }
  }

  // A path that is no folder at all: a plain file under a leftover's name, and nothing.
  const fs::path not_a_folder = temp.path() / log_of(testing::ended_process_id());
  touch(not_a_folder);
  // The plain file has a name the sweep would remove inside a folder, yet given as the folder
  // itself it must stay. For the missing path it is enough that the call returns.
  for (const fs::path& dir : {not_a_folder, temp.path() / "missing"}) {
    SCOPED_TRACE(dir.string());
    sweep_temp_folder(dir, logging::session_log_path(dir));
  }
  EXPECT_TRUE(fs::exists(not_a_folder));
}

TEST(Sweep, EntryThatCannotBeReadIsSkippedAndTheRestSwept) {
  testing::TempFolder temp;
  const fs::path dir = temp.path();
  // Logs of instances that have ended.
  const std::string first = log_of(testing::ended_process_id());
  const std::string second = log_of(testing::ended_process_id());
  touch(dir / first);
  touch(dir / second);
  touch(dir / "Porvale Acknowledgements.txt");
  using Kind = ListingStep::Kind;
  // Unreadable steps come first, between entries and twice in a row, so stopping at any of them
  // would leave behind a file that should go.
  const std::vector<ListingStep> listing = {
      {Kind::Unreadable, {}},
      {Kind::Entry, dir / first},
      {Kind::Unreadable, {}},
      {Kind::Unreadable, {}},
      {Kind::Entry, dir / second},
      {Kind::Entry, dir / "Porvale Acknowledgements.txt"},
  };
  std::size_t at = 0;
  // Once the list is used up, a default ListingStep marks the end. at counts the steps handed out:
  // 6 when the list is read through, but 1 if the sweep gave up at the first unreadable entry.
  sweep_listing([&] { return at < listing.size() ? listing[at++] : ListingStep{}; },
                logging::session_log_path(dir));
  EXPECT_EQ(at, listing.size()) << "the listing was read to its end";
  for (const std::string& name : {first, second, std::string("Porvale Acknowledgements.txt")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

TEST(TempDir, PrefersTmpdirThenRuntimeDir) {
  testing::TempFolder base;
  EXPECT_EQ(*temp_dir_from("/x", "/r", ::geteuid(), base.path()), fs::path("/x"));
  // An empty value counts as unset, so the next choice is taken.
  EXPECT_EQ(*temp_dir_from("", "/r", ::geteuid(), base.path()), fs::path("/r"));
  EXPECT_EQ(*temp_dir_from(std::nullopt, "/r", ::geteuid(), base.path()), fs::path("/r"));
  // The per-user folder is made only when neither argument gives a path, so base is still empty
  // here.
  EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(TempDir, PerUserFolderIsCreatedPrivateAndChecked) {
  testing::TempFolder base;
  const uid_t uid = ::geteuid();
  const auto own = base.path() / ("porvale-" + std::to_string(uid));

  const auto made = temp_dir_from(std::nullopt, std::nullopt, uid, base.path());
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, own);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(own.c_str(), 0777);  // too wide: narrowed again
  ASSERT_TRUE(temp_dir_from(std::nullopt, std::nullopt, uid, base.path()));
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in its place, or a folder of another user, is refused.
  fs::remove(own);
  // The decoy is a real folder of this same user, so the link is the only ground for refusal.
  fs::create_directory(base.path() / "decoy");
  fs::create_directory_symlink(base.path() / "decoy", own);
  EXPECT_FALSE(temp_dir_from(std::nullopt, std::nullopt, uid, base.path()));
  // Here the folder is real and only its owner is wrong: run as uid 1000, it is named porvale-1001
  // but belongs to 1000.
  const uid_t someone_else = uid + 1;
  fs::create_directory(base.path() / ("porvale-" + std::to_string(someone_else)));  // owned by us, not them
  EXPECT_FALSE(temp_dir_from(std::nullopt, std::nullopt, someone_else, base.path()));
}

}  // namespace
}  // namespace porvale::app::frame
