// The record of staged download files that an exit removes: it removes a file only while
// that very file is under its name in the folder it was made in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "porvale/engine/staged_files.hpp"
#include "porvale/testing/local_files.hpp"
#include "porvale/testing/name_swapper.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kScratch = ".b.bin.pv-part-0123456789abcdef0123456789abcdef";

TEST(StagedFiles, TheExitRemovesOnlyTheFileItMadeUnderItsName) {
  struct Case {
    const char* label;
    // What happens to the folder `dir` (made as tmp/"out") and its scratch file meanwhile.
    std::function<void(const fs::path& tmp)> meanwhile;
    // Where the scratch file is by the exit, when it is still under its name: it must go.
    std::optional<fs::path> gone;
    // What stays, each with its contents ("" for a folder).
    std::vector<std::pair<fs::path, std::string>> kept;
  };
  const fs::path scratch = fs::path("out") / kScratch;
  const Case cases[] = {
      {"untouched", [](const fs::path&) {}, scratch, {}},
      {"moved aside, a file of the user's under its name",
       [&](const fs::path& tmp) {
         fs::rename(tmp / scratch, tmp / "aside");
         write_file(tmp / scratch, "the user's own");
       },
       std::nullopt,
       {{scratch, "the user's own"}, {"aside", "partial"}}},
      {"moved aside, a link to it under its name",
       [&](const fs::path& tmp) {
         fs::rename(tmp / scratch, tmp / "aside");
         fs::create_symlink(tmp / "aside", tmp / scratch);
       },
       std::nullopt,
       {{scratch, "partial"}, {"aside", "partial"}}},
      {"removed, a folder under its name",
       [&](const fs::path& tmp) {
         fs::remove(tmp / scratch);
         fs::create_directory(tmp / scratch);
       },
       std::nullopt,
       {{scratch, ""}}},
      {"its folder moved, another folder with a file of that name in its place",
       [&](const fs::path& tmp) {
         fs::rename(tmp / "out", tmp / "moved");
         fs::create_directory(tmp / "out");
         write_file(tmp / scratch, "the user's own");
       },
       fs::path("moved") / kScratch,
       {{scratch, "the user's own"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder tmp;
    fs::create_directory(tmp / "out");
    auto record = std::make_shared<StagedFiles>();
    const int folder = ::open((tmp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const int file = ::openat(folder, kScratch, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "partial", 7), 7);
    StagedFiles::Entry entry = record->add(folder, file, kScratch);
    // The download's own descriptors are gone too (as in a process that is ending): the
    // record keeps its own.
    ::close(file);
    ::close(folder);
    ASSERT_EQ(record->size(), 1u);

    c.meanwhile(tmp.path());
    EXPECT_EQ(record->remove_all(), c.gone ? 1u : 0u);
    EXPECT_EQ(record->size(), 0u);
    if (c.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / *c.gone))) << "the scratch file was left";
    }
    for (const auto& [name, contents] : c.kept) {
      ASSERT_TRUE(fs::exists(fs::symlink_status(tmp / name))) << name << " was removed";
      if (!contents.empty()) {
        EXPECT_EQ(read_file(tmp / name), contents) << name;
      }
    }
  }
}

// Whether some file of `folder` holds exactly `contents`.
bool some_file_holds(const fs::path& folder, const std::string& contents) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && read_file(e.path()) == contents) return true;
  return false;
}

// Another program exchanges the scratch name with a file of the user's as fast as it can
// while the exit removes the staged files: whichever of the two stands under the scratch
// name when the removal looks, the user's file is never the one removed.
TEST(StagedFiles, ASwapWhileTheExitRemovesNeverCostsTheUsersFile) {
  constexpr int kRounds = 200;
  int lost = 0;
  int removed = 0;
  for (int round = 0; round < kRounds; ++round) {
    testing::TempFolder tmp;
    const fs::path out = tmp / "out";
    fs::create_directory(out);
    write_file(out / "mine.txt", "the user's own");
    auto record = std::make_shared<StagedFiles>();
    const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const int file = ::openat(folder, kScratch, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "partial", 7), 7);
    StagedFiles::Entry entry = record->add(folder, file, kScratch, "b.bin");
    ::close(file);
    ::close(folder);
    {
      testing::NameSwapper swapper(out, kScratch, "mine.txt");
      swapper.wait_for_swaps(1);
      removed += static_cast<int>(record->remove_all());
    }
    if (!some_file_holds(out, "the user's own")) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
  EXPECT_GT(removed, 0) << "the exit never removed its own file";
}

}  // namespace
}  // namespace porvale::engine
