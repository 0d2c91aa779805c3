// The local side of every download: bytes go to a hidden, locked scratch sibling whose
// name fits NAME_MAX whatever the target's length, the final name appears only once the
// copy is complete, a replaced file keeps its permission bits, and the siblings a dead
// run left are removed while everything else in the folder stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "killed_download.hpp"
#include "porvale/engine/cross_move.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/names.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::killed_download_leftover;
using testing::masked;
using testing::name_of;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Keeps the set-id and sticky bits beside the nine permission bits and drops the file type: a
// regular file of mode 04755 gives 04755, not 0755, so a set-id bit that survived would show. When
// stat fails, the zeroed struct makes the result 0.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class StagingTest : public SimTest {
 protected:
  // The storage is read from the fixture at the call, so a test that puts in a new port must set
  // `storage` before it asks for arguments.
  CrossMoveArgs move_args(std::uint32_t handle, const fs::path& path, bool overwrite) const {
    CrossMoveArgs a;
    a.direction = Direction::Download;
    a.storage_id = storage;
    a.handle = handle;
    a.local_path = path;
    a.overwrite = overwrite;
    a.transfer_id = 3;
    return a;
  }
};

// Fresh, and Tree inside its new folder, start with no local file of that name; the other routes
// find one already there.
enum class Path { Replace, Fresh, FreshTaken, DragOut, MoveOver, Tree };

// A scratch name adds a dot, ".pv-part-" and a token to the target's name. With a 32-character
// token that is 42 bytes: a name of 200 bytes becomes 242 and fits in 255, while one of 229 would
// become 271, so from there on the name has to be shortened.
TEST_F(StagingTest, LongNamesThroughEveryLocalStagingPath) {
  struct Route {
    const char* label;
    Path path;
  };
  const Route routes[] = {
      {"download over an existing file", Path::Replace},
      {"download to a fresh name", Path::Fresh},
      {"download to a taken name", Path::FreshTaken},
      {"drag-out (replace, checked)", Path::DragOut},
      {"move to the computer over an existing file", Path::MoveOver},
      {"folder download", Path::Tree},
  };
  // The second unit is one character of three UTF-8 bytes, so cutting a name at an arbitrary byte
  // could split it.
  for (const std::string unit : {"a", "\xE5\x86\x99"}) {
    for (std::size_t bytes : {200u, 229u, 240u, 255u}) {
      const std::string name = name_of(bytes, unit);
      for (const auto& route : routes) {
        SCOPED_TRACE(fmt::format("{}, {} bytes of {}-byte characters", route.label, name.size(), unit.size()));
        TempFolder dir;
        // Each case gets an empty device. The storage id has to come from this new port, and both
        // must be set before the session is opened and files are added.
        port = std::make_shared<sim::SimPort>(clock);
        storage = *port->add_storage({});
        Device d = open();
        const fs::path target = dir / name;
        Names expected{name};
        std::optional<fs::path> landed;
        // This route names a folder as its destination and makes "F" itself, so it checks its
        // result there and skips the single-file checks below.
        if (route.path == Path::Tree) {
          const auto folder = add_folder("F");
          add_file(name, "device bytes", folder);
          auto r = download_tree(d, storage, folder, "F", dir.path(), true, true, std::nullopt, std::nullopt, 1);
          ASSERT_TRUE(r) << r.error().error.display();
          EXPECT_EQ(r->files, 1u);
          EXPECT_EQ(names_in(dir / "F"), expected);
          EXPECT_EQ(read_file(dir / "F" / name), "device bytes");
          continue;
        }
        const auto h = add_file(name, "device bytes");
        // The old content differs from the device's, so the reads below can tell a replaced file
        // from one left alone.
        if (route.path != Path::Fresh) write_file(target, "mine");
        switch (route.path) {
          case Path::Replace: {
            auto r = download_file(d, storage, h, target, std::nullopt, 1);
            ASSERT_TRUE(r) << r.error().display();
            break;
          }
          case Path::Fresh:
          case Path::FreshTaken:
          case Path::DragOut: {
            // Fresh and FreshTaken use the same rule; only the file already at the target makes
            // the second one land under another name, which the result's path reports.
            const auto rule = route.path == Path::DragOut ? LocalTarget::Replace : LocalTarget::FreshName;
            auto r = download_to(d, storage, h, target, rule, true, std::nullopt, 1);
            ASSERT_TRUE(r) << r.error().display();
            landed = r->path;
            break;
          }
          case Path::MoveOver: {
            auto r = cross_move_file(d, move_args(h, target, true));
            ASSERT_TRUE(r) << r.error().display();
            // A move also takes the source off the device once the copy has landed.
            EXPECT_FALSE(port->object(h).has_value());
            break;
          }
          // Never reached, as the loop has already continued for this route; the case keeps the
          // switch complete.
          case Path::Tree: break;
        }
        // The numbered name must obey the limit too: adding " 2" to a name of 255 bytes would make
        // 257, so the stem has to give up bytes while " 2.bin" stays whole.
        if (route.path == Path::FreshTaken) {
          const std::string other = landed->filename().string();
          EXPECT_LE(other.size(), kNameMax);
          EXPECT_TRUE(other.ends_with(" 2.bin")) << other;
          EXPECT_EQ(read_file(target), "mine");
          EXPECT_EQ(read_file(*landed), "device bytes");
          expected.push_back(other);
          // names_in returns sorted names, and a space sorts before a dot or a letter, so the "
          // 2.bin" name comes before the original.
          std::sort(expected.begin(), expected.end());
        } else {
          EXPECT_EQ(read_file(target), "device bytes");
        }
        EXPECT_EQ(names_in(dir.path()), expected);  // no scratch sibling left
      }
    }
  }
}

TEST_F(StagingTest, AReplacedFileKeepsItsPermissionBits) {
  struct Row {
    const char* label;
    mode_t before;
    mode_t after;
  };
  const Row rows[] = {
      {"executable", 0755, 0755},
      {"private", 0600, 0600},
      {"read-only", 0444, 0444},
      // Set-id bits do not pass to bytes that came from elsewhere.
      {"set-user-id", 04755, 0755},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto h = add_file("tool.sh", "#!/bin/sh\n");
    // The download runs first because the move removes the device file, and both passes use the
    // same handle.
    for (bool move : {false, true}) {
      SCOPED_TRACE(move ? "move" : "download");
      const fs::path target = tmp / "tool.sh";
      // After the read-only row's first pass the target is 0444, which write_file could not open
      // for writing without privileges. Removing it needs only write permission on the folder, and
      // a missing file is no error.
      fs::remove(target);
      write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), row.before), 0);
      Device d = open();
      if (move) {
        ASSERT_TRUE(cross_move_file(d, move_args(h, target, true)));
      } else {
        ASSERT_TRUE(download_file(d, storage, h, target, std::nullopt, 1));
      }
      EXPECT_EQ(read_file(target), "#!/bin/sh\n");
      EXPECT_EQ(mode_of(target), row.after);
    }
  }
}

TEST_F(StagingTest, OnlyUnlockedSiblingsOfTheExactFormAreRemoved) {
  // Both leftovers come from the real download code, so their names have the true form. They
  // differ in one thing that matters: the second gets locked below.
  const auto killed = killed_download_leftover(tmp.path(), "a.txt");
  ASSERT_TRUE(killed) << "the killed download left nothing";
  const std::string stale = *killed;
  // Reusing a genuine token for "b.txt" makes the target's name the only reason to spare that
  // sibling.
  const std::string token = stale.substr(stale.size() - kScratchTokenLength);
  const auto still_written = killed_download_leftover(tmp.path(), "a.txt");
  ASSERT_TRUE(still_written) << "the killed download left nothing";
  const std::string locked = *still_written;
  const Names kept = {
      ".a.txt.pv-part-12",                        // a look-alike of the user's
      stale + ".bak",                             // more after the token
      local_scratch_name("b.txt", token),         // another target's
      locked,                                     // a download still writing
      "a.txt",                                    // the target itself (replaced)
  };
  for (const auto& n : kept)
    if (n != locked) write_file(tmp / n, "keep");
  // These two names match the exact form with new tokens, so only the kind of entry can save them.
  // The link leads to a regular file, so a check that followed it would take it for a leftover.
  fs::create_directory(tmp / local_scratch_name("a.txt", scratch_token()));  // a folder: not a file of ours
  fs::create_symlink(tmp / "a.txt", tmp / local_scratch_name("a.txt", scratch_token()));
  const int holder = ::open((tmp / locked).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, so it conflicts with another open of the file
  // even within this process. It must be held until the download has returned.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  const auto h = add_file("a.txt", "fresh");
  Device d = open();
  ASSERT_TRUE(download_file(d, storage, h, tmp / "a.txt", std::nullopt, 1));
  ::close(holder);

  const Names after = names_in(tmp.path());
  EXPECT_EQ(std::count(after.begin(), after.end(), stale), 0);
  for (const auto& n : kept) EXPECT_EQ(std::count(after.begin(), after.end(), n), 1) << n;
  // Five kept names and these two make seven, which also shows that the download left no scratch
  // file of its own.
  EXPECT_EQ(after.size(), kept.size() + 2);  // the folder and the link stay too
  EXPECT_EQ(read_file(tmp / "a.txt"), "fresh");
}

// Between the start and the end of a download the final name does not exist: a run killed
// there leaves only the hidden sibling. A name taken meanwhile is never written over.
TEST_F(StagingTest, AFreshNameAppearsOnlyWhenTheCopyIsComplete) {
  for (bool taken_meanwhile : {false, true}) {
    SCOPED_TRACE(taken_meanwhile ? "taken meanwhile" : "free");
    TempFolder dir;
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto h = add_file("photo.jpg", "device bytes");
    // The hang stops the download in its read, which gives the test a steady moment to look at the
    // folder.
    fault({{"fault", "hang"}, {"op", "read_whole"}});
    Device d = open();
    // Starts as a failure, so only a result the thread has stored can pass the check after the
    // join.
    Result<DownloadedFile> r = fail(EngineError::other("not run"));
    // The call blocks on the stalled read, so it needs its own thread; `r` is not touched here
    // until that thread is joined.
    std::thread t([&] { r = download_to(d, storage, h, dir / "photo.jpg", LocalTarget::FreshName, false, std::nullopt, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 60s));
    EXPECT_EQ(masked(names_in(dir.path())), Names{".photo.jpg.pv-part-<token>"});
    // The name was free when the download began, so the clash can only be noticed when the
    // finished copy is given its name.
    if (taken_meanwhile) write_file(dir / "photo.jpg", "someone else's");
    port->release_stalls();
    t.join();
    ASSERT_TRUE(r) << r.error().display();
    const fs::path expected = dir / (taken_meanwhile ? "photo 2.jpg" : "photo.jpg");
    EXPECT_EQ(r->path, expected);
    EXPECT_EQ(read_file(expected), "device bytes");
    if (taken_meanwhile) {
      EXPECT_EQ(read_file(dir / "photo.jpg"), "someone else's");
    }
    EXPECT_EQ(names_in(dir.path()).size(), taken_meanwhile ? 2u : 1u);
  }
}

}  // namespace
}  // namespace porvale::engine
