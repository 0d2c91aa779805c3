/*
 * Checks the clearing of leftover session logs and acknowledgement files from a temporary folder.
 * Two tests fill real folders, run sweep_temp_folder and look at what is still there; the third
 * feeds sweep_listing a scripted listing, so that unreadable entries can be produced at will.
 * Names are matched by letter case, and the process's own session log, passed in as a path, is
 * kept.
 */
#include "lib/sweep.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "logging/log_paths.hpp"
#include "temp_folder.hpp"

namespace porvale::app {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(Sweep, RemovesLeftoversAndKeepsEverythingElse) {
  testing::TempFolder temp;
  const fs::path dir = temp.path();
  const fs::path own = logging::session_log_path(dir);
  for (const char* name : {"porvale-session-123.log", "porvale-session-.log", "porvale-session-7.txt",
                           "Porvale-session-8.log", "Porvale Acknowledgements.txt", "Porvale Acknowledgements",
                           "porvale-session-12.LOG", "other.log"})
    touch(dir / name);
  touch(own);
  // A folder stays even though its name fits a session log: the name alone does not decide.
  fs::create_directory(dir / "porvale-session-9.log");
  touch(dir / "\xff\xfeporvale-session-1.log");  // not UTF-8: stays

  sweep_temp_folder(dir, own);

  struct Expect {
    const char* name;
    bool stays;
  };
  // Nothing between the last hyphen and .log still counts as a session log, while another ending
  // or a different letter case keeps the file.
  const Expect expected[] = {
      {"porvale-session-123.log", false}, {"porvale-session-.log", false},
      {"Porvale Acknowledgements.txt", false}, {"Porvale Acknowledgements", false},
      {"porvale-session-7.txt", true}, {"Porvale-session-8.log", true},
      {"porvale-session-12.LOG", true}, {"other.log", true},
      {"porvale-session-9.log", true}, {"\xff\xfeporvale-session-1.log", true},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(dir / e.name), e.stays);
  }
  EXPECT_TRUE(fs::exists(own)) << "this process's own session log stays";
  EXPECT_TRUE(fs::is_directory(dir / "porvale-session-9.log"));
}

TEST(Sweep, FolderThatCannotBeListedIsLeftAlone) {
  testing::TempFolder temp;
  touch(temp.path() / "porvale-session-5.log");
  const fs::path not_a_folder = temp.path() / "porvale-session-6.log";
  touch(not_a_folder);
  // The first path is a plain file whose own name fits the pattern, and the second does not exist.
  // Neither can be listed, so nothing is removed, not even the file itself.
  for (const fs::path& dir : {not_a_folder, temp.path() / "missing"}) {
    SCOPED_TRACE(dir.string());
    sweep_temp_folder(dir, logging::session_log_path(dir));
  }
  EXPECT_TRUE(fs::exists(temp.path() / "porvale-session-5.log"));
  EXPECT_TRUE(fs::exists(not_a_folder));
}

TEST(Sweep, EntryThatCannotBeReadIsSkippedAndTheRestSwept) {
  testing::TempFolder temp;
  const fs::path dir = temp.path();
  touch(dir / "porvale-session-1.log");
  touch(dir / "porvale-session-2.log");
  touch(dir / "Porvale Acknowledgements.txt");
  using Kind = ListingStep::Kind;
  const std::vector<ListingStep> listing = {
      {Kind::Unreadable, {}},
      {Kind::Entry, dir / "porvale-session-1.log"},
      {Kind::Unreadable, {}},
      {Kind::Unreadable, {}},
      {Kind::Entry, dir / "porvale-session-2.log"},
      {Kind::Entry, dir / "Porvale Acknowledgements.txt"},
  };
  std::size_t at = 0;
  // Each call hands out one step, and a default step after the last marks the end without moving
  // the counter. Stopping at the first unreadable entry would leave the counter at 1 instead of 6.
  sweep_listing([&] { return at < listing.size() ? listing[at++] : ListingStep{}; },
                logging::session_log_path(dir));
  EXPECT_EQ(at, listing.size()) << "the listing was read to its end";
  for (const char* name : {"porvale-session-1.log", "porvale-session-2.log", "Porvale Acknowledgements.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

}  // namespace
}  // namespace porvale::app
