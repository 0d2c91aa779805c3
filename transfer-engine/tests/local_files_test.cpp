/*
 * Checks the creation of local files under free names and the replacing of a file by way of a
 * hidden sibling, on real temporary folders. create_unique_file takes the first free name and
 * returns the file open; create_temp_sibling makes a private file beside the target, which is
 * written, synced and closed before rename_over puts it in the target's place. Paths that cannot
 * be used come back as errors, not as shortened names.
 */
#include "porvale/engine/local_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "porvale/testing/local_files.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;
using porvale::testing::read_file;
using porvale::testing::TempFolder;
using porvale::testing::write_file;

// The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: a file another thread created in between would get unmasked permissions.
mode_t current_umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

void write_all(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(CreateUniqueFile, TakenNamesAreSkippedAndNeverTouched) {
  struct Case {
    const char* label;
    std::function<void(const TempFolder&)> present;
    std::string result;
  };
  // A file, a folder and a link to nothing each take the name. The link is the subtle case: a
  // check that follows links would call the name free, and a plain create would then make
  // elsewhere.jpg.
  const Case cases[] = {
      {"free", [](const TempFolder&) {}, "photo.jpg"},
      {"file", [](const TempFolder& d) { write_file(d / "photo.jpg", "old"); }, "photo 2.jpg"},
      {"two_files", [](const TempFolder& d) { write_file(d / "photo.jpg", "old"); write_file(d / "photo 2.jpg", "old"); },
       "photo 3.jpg"},
      {"dangling_link",
       [](const TempFolder& d) { ASSERT_EQ(::symlink("elsewhere.jpg", (d.path() / "photo.jpg").c_str()), 0); },
       "photo 2.jpg"},
      {"folder", [](const TempFolder& d) { fs::create_directory(d.path() / "photo.jpg"); }, "photo 2.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder dir;
    c.present(dir);
    auto created = create_unique_file(dir.path() / "photo.jpg");
    ASSERT_TRUE(created.has_value()) << created.error().display();
    EXPECT_EQ(created->path, dir.path() / c.result);
    write_all(created->fd.get(), "new");
    ASSERT_TRUE(created->fd.close().has_value());
    EXPECT_EQ(read_file(dir / c.result), "new");
    if (std::string(c.label) == "file") {
      EXPECT_EQ(read_file(dir / "photo.jpg"), "old");
    }
    // Nothing was written through the link.
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.jpg"));
    struct stat st {};
    ASSERT_EQ(::stat(created->path.c_str(), &st), 0);
    // With a umask of 022 this gives 0644, as for an ordinary new file.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());
  }
}

TEST(CreateUniqueFile, ConcurrentCreatorsGetDistinctFiles) {
  TempFolder dir;
  std::mutex mu;
  std::set<fs::path> paths;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto created = create_unique_file(dir.path() / "a.txt");
      ASSERT_TRUE(created.has_value());
      // The lock covers just the set, so the creators still race one another for the names.
      std::lock_guard lk(mu);
      paths.insert(created->path);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(paths.size(), 8u);
  EXPECT_TRUE(paths.contains(dir.path() / "a.txt"));
  // Eight creators need a.txt and the numbers 2 to 8, so the last number shows that the race
  // skipped none.
  EXPECT_TRUE(paths.contains(dir.path() / "a 8.txt"));
}

TEST(CreateUniqueFile, AllCountersTakenGivesNanosecondName) {
  TempFolder dir;
  write_file(dir / "a.txt", "");
  // With a.txt and the numbers 2 to 999 taken, the new name must be longer than the 9 characters
  // of "a 999.txt"; its exact number cannot be foretold.
  for (int n = 2; n <= 999; ++n) write_file(dir / ("a " + std::to_string(n) + ".txt"), "");
  auto created = create_unique_file(dir.path() / "a.txt");
  ASSERT_TRUE(created.has_value());
  const std::string name = created->path.filename().string();
  EXPECT_TRUE(name.starts_with("a ") && name.ends_with(".txt")) << name;
  EXPECT_GT(name.size(), std::string("a 999.txt").size());
}

TEST(CreateUniqueFile, Refusals) {
  TempFolder dir;
  // The explicit length 4 keeps the NUL and the b after it. Passed on as a C string, the path
  // would end at "a", which is why that name is looked for below.
  const auto nul = create_unique_file(fs::path(dir.path().string() + std::string("/a\0b", 4)));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().display(), "Invalid path: local path must not contain a NUL character");
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  const auto missing = create_unique_file(dir.path() / "no-such-folder" / "a.txt");
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(missing.error().is<EngineError::Io>());
  EXPECT_EQ(missing.error().get<EngineError::Io>()->code, ENOENT);
}

TEST(TempSibling, HiddenPrivateAndReplacesTargetOnRename) {
  TempFolder dir;
  write_file(dir / "report.pdf", "old");
  auto a = create_temp_sibling(dir.path() / "report.pdf");
  auto b = create_temp_sibling(dir.path() / "report.pdf");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(a->path.parent_path(), dir.path());
  const std::string name = a->path.filename().string();
  EXPECT_TRUE(name.starts_with(".report.pdf.porvale-part-")) << name;
  EXPECT_EQ(name.size(), std::string(".report.pdf.porvale-part-").size() + 16);
  struct stat st {};
  ASSERT_EQ(::stat(a->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  write_all(a->fd.get(), "new");
  // The contents are synced before the rename, so that a crash afterwards does not leave the
  // target's name on a file whose data never reached the disk.
  ASSERT_TRUE(fsync_file_and_dir(a->fd.get(), a->path).has_value());
  ASSERT_TRUE(a->fd.close().has_value());
  EXPECT_EQ(read_file(dir / "report.pdf"), "old");  // untouched until the rename
  ASSERT_TRUE(rename_over(a->path, dir.path() / "report.pdf").has_value());
  EXPECT_EQ(read_file(dir / "report.pdf"), "new");
  EXPECT_FALSE(fs::exists(a->path));
}

TEST(TempSibling, LongNamesStayWithinTheNameLimit) {
  TempFolder dir;
  // In UTF-8 this name has 240 + 2 + 4 = 246 bytes. The leading dot, the 14-byte marker and the
  // 16-character ending would bring it to 277, so the sibling has to shorten it to stay within
  // 255.
  const std::string long_name = std::string(240, 'x') + "é.bin";
  auto t = create_temp_sibling(dir.path() / long_name);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  EXPECT_LE(t->path.filename().string().size(), 255u);
}

TEST(TempSibling, Refusals) {
  const auto root = create_temp_sibling("/");
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().display(), "Invalid path: unusable filename: /");
  const auto nul = create_temp_sibling(fs::path(std::string("/tmp/a\0", 7)));
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(nul.error().is<EngineError::InvalidPath>());
  EXPECT_FALSE(rename_over(fs::path(std::string("/tmp/a\0", 7)), "/tmp/b").has_value());
  // Here the path is well formed but its folder is absent, so the failure is an Io error and not
  // an InvalidPath.
  const auto gone = rename_over("/nonexistent/porvale/a", "/nonexistent/porvale/b");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().is<EngineError::Io>());
}

TEST(TempSibling, RenameReplacesALinkRatherThanFollowingIt) {
  TempFolder dir;
  write_file(dir / "outside", "keep");
  ASSERT_EQ(::symlink((dir.path() / "outside").c_str(), (dir.path() / "target").c_str()), 0);
  auto t = create_temp_sibling(dir.path() / "target");
  ASSERT_TRUE(t.has_value());
  write_all(t->fd.get(), "new");
  // A rename acts on the link's own name. Opening the target and writing to it would instead have
  // changed the file called outside.
  ASSERT_TRUE(rename_over(t->path, dir.path() / "target").has_value());
  EXPECT_EQ(read_file(dir / "outside"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "target"));
  EXPECT_EQ(read_file(dir / "target"), "new");
}

}  // namespace
}  // namespace porvale::engine
