/*
 * Checks how the acknowledgements document is written to a folder and handed to an opener, using
 * real files, links and owners in temporary folders. Each test plants an obstacle, calls
 * write_and_open_acknowledgements with a callback that records whether it was opened, and then
 * inspects the folder. The first test covers obstacles that get replaced, the other two failures
 * that must open nothing and leave nothing behind. Cases that plant another user's file need root
 * and are skipped otherwise.
 */
#include "frame/acknowledgements.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as_nobody.hpp"
#include "file_helpers.hpp"

namespace porvale::app::frame {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kText = "# Porvale Acknowledgements\n\nlibexample: MIT\n";

// Reads by descriptor, so it still sees the planted file after its name has been given to another
// one. pread takes its offset from what was read so far and leaves the descriptor's own position
// alone.
std::string read_fd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Whatever already stands at the document's name in a shared temporary folder is
// replaced, never written through, and the text is shown from a file of this user's.
TEST(Acknowledgements, WhatStandsAtTheNameIsReplacedNotWrittenThrough) {
  enum class Planted { Nothing, OwnFile, OthersFile, Link, DanglingLink };
  struct Case {
    const char* name;
    Planted planted;
  };
  const Case cases[] = {
      {"nothing", Planted::Nothing},
      {"an earlier copy", Planted::OwnFile},
      {"another user's file", Planted::OthersFile},
      {"a link to a file", Planted::Link},
      {"a link to nothing", Planted::DanglingLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root may give a file away with chown. The loop goes on instead of using GTEST_SKIP,
    // which would also drop the link cases that follow.
    if (c.planted == Planted::OthersFile && ::geteuid() != 0) {
      std::cerr << "[  SKIPPED ] another user's file: needs root to plant it\n";
      continue;
    }
    testing::TempFolder temp;
    const fs::path file = acknowledgements_path(temp.path());
    const fs::path elsewhere = temp.path() / "elsewhere.txt";
    int planted_fd = -1;  // the planted file itself, read after the document is written
    switch (c.planted) {
      case Planted::Nothing: break;
      case Planted::OwnFile:
      case Planted::OthersFile:
        testing::write_file(file, "planted");
        if (c.planted == Planted::OthersFile) {
          ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
          // Anyone may write this file, so its mode alone would not stop a write through it.
          ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        // Opened before the document is written: afterwards the name leads to the new file, and
        // only this descriptor still reaches the old one.
        planted_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(planted_fd, 0);
        break;
      case Planted::Link:
        testing::write_file(elsewhere, "planted");
        fs::create_symlink(elsewhere, file);
        break;
      case Planted::DanglingLink: fs::create_symlink(elsewhere, file); break;
    }

    std::vector<std::string> shown;
    // The callback reads the file at the moment it is opened, so the text must be complete at its
    // final name by then. Comparing the whole list afterwards also proves that the opener ran
    // exactly once.
    const auto written = write_and_open_acknowledgements(kText, temp.path(), [&](const fs::path& p) {
      shown.push_back(testing::read_file(p));
      EXPECT_EQ(p, file);
      return engine::Status{};
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kText)});

    struct stat st {};
    // lstat does not follow links, so a link left standing at the name would fail the regular-file
    // check instead of passing through its target.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The mask drops the file type bits, leaving the permissions: 0600 even where the planted file
    // had 0666.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (planted_fd >= 0) {
      EXPECT_EQ(read_fd(planted_fd), "planted");
      ::close(planted_fd);
    }
    if (c.planted == Planted::Link) {
      EXPECT_EQ(testing::read_file(elsewhere), "planted");
    }
    if (c.planted == Planted::DanglingLink) {
      // Writing through the dangling link would have created its target. symlink_status looks at
      // the name itself, so even a link there would count as existing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    }
    // No scratch copy is left beside it.
    std::vector<std::string> expected = {file.filename().string()};
    if (c.planted == Planted::Link) expected.push_back("elsewhere.txt");
    EXPECT_EQ(testing::names_in(temp.path()), expected);
  }
}

// In a sticky shared folder another user's file cannot be replaced: the text is not
// written into it, nothing is opened and no scratch copy stays behind.
TEST(Acknowledgements, AnotherUsersFileInAStickyFolderIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
  testing::TempFolder temp;
  // The other user needs the execute bit on the outer folder to reach "tmp" inside it; without it
  // the call would fail before meeting the sticky bit.
  fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
  const fs::path shared = temp.path() / "tmp";
  fs::create_directory(shared);
  // This is mode 1777, like a usual /tmp: everyone may create files, but only a file's owner, the
  // folder's owner or root may rename or remove them.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path file = acknowledgements_path(shared);
  testing::write_file(file, "planted");  // root's, with everyone allowed to write it
  // All permissions, 0777, less the three execute bits, 0111, leave 0666.
  fs::permissions(file, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);

  bool opened = false;
  // Declared outside the block so that the result outlives as_other and the checks below run after
  // its scope has ended.
  engine::Status written;
  {
    testing::AsNobodyWhenRoot as_other;
    written = write_and_open_acknowledgements(kText, shared, [&](const fs::path&) {
      opened = true;
      return engine::Status{};
    });
  }
  ASSERT_FALSE(written.has_value());
  // This is the text of EPERM, which Linux gives for replacing another user's file in a sticky
  // folder. A plain lack of permission would be EACCES, "Permission denied", so the exact text
  // shows which obstacle stopped the call.
  EXPECT_EQ(written.error().display(), "IO error: Operation not permitted");
  EXPECT_FALSE(opened);
  EXPECT_EQ(testing::read_file(file), "planted");
  EXPECT_EQ(testing::names_in(shared), std::vector<std::string>{file.filename().string()});
}

// A regular file stands where the folder should be, so any path below it fails with ENOTDIR.
// Unlike a folder without write permission, this fails for root as well, so the test needs no
// skip.
TEST(Acknowledgements, FailedWriteOpensNothingAndLeavesNothing) {
  testing::TempFolder temp;
  const fs::path not_a_folder = temp.path() / "plain-file";
  testing::write_file(not_a_folder, "x");
  bool opened = false;
  const auto written = write_and_open_acknowledgements(kText, not_a_folder, [&](const fs::path&) {
    opened = true;
    return engine::Status{};
  });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(), "IO error: Not a directory");
  EXPECT_FALSE(opened);
  // The exact list shows that no scratch file was left next to the plain one either.
  EXPECT_EQ(testing::names_in(temp.path()), std::vector<std::string>{"plain-file"});
}

}  // namespace
}  // namespace porvale::app::frame
