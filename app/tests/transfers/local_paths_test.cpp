/*
 * Exercises two commands that take local paths: local_dirs, which answers a list of paths with a
 * list of booleans, and reveal_in_finder, which shows one path or refuses it with a message. Each
 * test lays out real files, folders and symlinks under tmp, then runs a table of cases through
 * call() and compares the answer or the error text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::TransferTest;
namespace fs = std::filesystem;

using LocalPaths = TransferTest;

TEST_F(LocalPaths, LocalDirsAnswersEachPathInOrder) {
  fs::create_directories(tmp / "folder");
  testing::write_file(tmp / "file.txt", "x");
  fs::create_directory_symlink(tmp / "folder", tmp / "to-folder");
  fs::create_symlink(tmp / "file.txt", tmp / "to-file");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  const std::string folder = (tmp / "folder").string();

  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::vector<bool> answers;
  };
  // A true needs an absolute path that leads to a directory, directly or through a link. The
  // folder/../folder entry names a real directory and still expects false, so a ".." is refused
  // for its form. The repeated path expects two answers, since duplicates are not merged.
  const Case cases[] = {
      {"empty_list", {}, {}},
      {"the_kinds",
       {folder, "relative/dir", "", (tmp / "folder" / ".." / "folder").string(), (tmp / "missing").string(),
        (tmp / "file.txt").string()},
       {true, false, false, false, false, false}},
      {"links", {(tmp / "to-folder").string(), (tmp / "to-file").string(), (tmp / "dangling").string()},
       {true, false, false}},
      {"twice", {folder, folder}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    shell::Json args = shell::Json::object();
    args["paths"] = c.paths;
    auto r = call("local_dirs", args);
    ASSERT_TRUE(r && *r) << error_of(r);
    // Starting from an explicit array makes the empty_list case compare with [] and not with null.
    shell::Json expected = shell::Json::array();
    for (bool b : c.answers) expected.push_back(b);
    EXPECT_EQ(**r, expected);
  }
}

TEST_F(LocalPaths, RevealShowsWhatIsThereAndNamesWhatIsNot) {
  testing::write_file(tmp / "done.txt", "x");
  fs::create_directories(tmp / "folder");
  testing::write_file(tmp / "gone.txt", "x");
  fs::remove(tmp / "gone.txt");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  // The folder "a" is not created, yet the expected complaint is about climbing and not about
  // absence: the form of the path is judged before its existence.
  const std::string climbing = (tmp / "a" / ".." / "done.txt").string();

  struct Case {
    const char* label;
    std::string path;
    std::string error;  // empty: answers null and the path is revealed
  };
  const Case cases[] = {
      {"file", (tmp / "done.txt").string(), ""},
      {"folder", (tmp / "folder").string(), ""},
      {"empty", "", "Invalid path: empty path"},
      {"relative", "done.txt", "Invalid path: local path must be absolute: done.txt"},
      {"climbing", climbing, "Invalid path: local path must not climb out of its directory: " + climbing},
      {"deleted", (tmp / "gone.txt").string(), (tmp / "gone.txt").string() + " is no longer there"},
      {"dangling_link", (tmp / "dangling").string(), (tmp / "dangling").string() + " is no longer there"},
  };
  std::vector<std::string> revealed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = call("reveal_in_finder", shell::Json{{"path", c.path}});
    ASSERT_TRUE(r.has_value());
    if (c.error.empty()) {
      ASSERT_TRUE(*r) << r->error();
      EXPECT_TRUE((*r)->is_null());
      revealed.push_back(c.path);
    } else {
      EXPECT_EQ(error_of(r), c.error);
    }
  }
  // Comparing the whole list at the end also proves that no refused path reached the shell.
  EXPECT_EQ(shell->revealed(), revealed);
}

}  // namespace
}  // namespace porvale::app::transfers
