#include "porvale/engine/names.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "porvale-names-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  void touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

 private:
  fs::path path_;
};

TEST(SanitizeFilename, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a/b:c*d", "a_b_c_d"},   {"Report?.txt", "Report_.txt"}, {"", "_"},
      {".", "_"},               {"....", "____"},               {".hidden", ".hidden"},
      {"..a", "..a"},           {"é|ü", "é_ü"},                 {"tab\there\nnl", "tab\there\nnl"},
      {"\"<>\\", "____"},       {" . ", " . "},                 {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_filename(c.in), c.out);
  }
}

TEST(UniquePath, TableOnARealFolder) {
  struct Case {
    const char* label;
    std::vector<std::string> present;
    std::string asked;
    std::string result;
  };
  const Case cases[] = {
      {"second_taken", {"photo.jpg", "photo 2.jpg"}, "photo.jpg", "photo 3.jpg"},
      {"only_candidate_present", {"photo 2.jpg"}, "photo.jpg", "photo.jpg"},
      {"two_extensions", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar 2.gz"},
      {"leading_dot_only", {".profile"}, ".profile", ".profile 2"},
      {"no_extension", {"README"}, "README", "README 2"},
      {"trailing_dot", {"name."}, "name.", "name 2."},
      {"dot_dot_a", {"..a"}, "..a", ". 2.a"},
      {"free", {}, "new.txt", "new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& p : c.present) dir.touch(p);
    EXPECT_EQ(unique_path(dir.path() / c.asked), dir.path() / c.result);
  }
}

TEST(UniquePath, SymbolicLinksCountAsTaken) {
  TempDir dir;
  // A dangling link is taken, so nothing is ever created through it.
  ASSERT_EQ(::symlink("/nonexistent/target", (dir.path() / "photo.jpg").c_str()), 0);
  EXPECT_EQ(unique_path(dir.path() / "photo.jpg"), dir.path() / "photo 2.jpg");
  // A link to a file elsewhere is taken too.
  dir.touch("real");
  ASSERT_EQ(::symlink((dir.path() / "real").c_str(), (dir.path() / "photo 2.jpg").c_str()), 0);
  EXPECT_EQ(unique_path(dir.path() / "photo.jpg"), dir.path() / "photo 3.jpg");
}

TEST(UniquePath, AllCandidatesTakenGivesNanosecondName) {
  TempDir dir;
  dir.touch("photo.jpg");
  for (int n = 2; n <= 999; ++n) dir.touch("photo " + std::to_string(n) + ".jpg");
  const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const fs::path got = unique_path(dir.path() / "photo.jpg");
  EXPECT_EQ(got.parent_path(), dir.path());
  const std::string name = got.filename().string();
  ASSERT_TRUE(name.starts_with("photo ") && name.ends_with(".jpg")) << name;
  const long long ns = std::stoll(name.substr(6, name.size() - 10));
  EXPECT_GE(ns, before);
}

TEST(UniquePath, BareNameStaysBare) {
  TempDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  dir.touch("a.txt");
  EXPECT_EQ(unique_path("a.txt"), fs::path("a 2.txt"));
  fs::current_path(old);
}

TEST(UniqueName, Table) {
  struct Case {
    const char* label;
    std::set<std::string> taken;
    std::string name;
    std::string result;
  };
  const Case cases[] = {
      {"empty_set", {}, "a.txt", "a.txt"},
      {"third", {"a.txt", "a 2.txt"}, "a.txt", "a 3.txt"},
      {"case_sensitive", {"A.txt"}, "a.txt", "a.txt"},
      {"folder", {"Photos"}, "Photos", "Photos 2"},
      {"dot_dot", {".."}, "..", ".. 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(unique_name(c.taken, c.name), c.result);
  }
  std::set<std::string> all{"a.txt"};
  for (int n = 2; n <= 999; ++n) all.insert("a " + std::to_string(n) + ".txt");
  const std::string last = unique_name(all, "a.txt");
  EXPECT_FALSE(all.contains(last));
  EXPECT_TRUE(last.starts_with("a ") && last.ends_with(".txt")) << last;
  EXPECT_GT(last.size(), std::string("a 999.txt").size());
}

TEST(ValidateLocalPath, Table) {
  struct Case {
    std::string path;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"", "Invalid path: empty path"},
      {"docs/a.txt", "Invalid path: local path must be absolute: docs/a.txt"},
      {"../x", "Invalid path: local path must be absolute: ../x"},
      {"/Users/a/../b", "Invalid path: local path must not climb out of its directory: /Users/a/../b"},
      {"/..", "Invalid path: local path must not climb out of its directory: /.."},
      {"/a/..", "Invalid path: local path must not climb out of its directory: /a/.."},
      {"/Users/a/./b", ""},
      {"/Users/a/..b", ""},
      {"//a//b/", ""},
      {"/", ""},
      {std::string("/tmp/a\0../b", 11), "Invalid path: local path must not contain a NUL character"},
      {std::string("rel\0", 4), "Invalid path: local path must not contain a NUL character"},
      // A long path is quoted only in part: its first 200 bytes, never half a character.
      {std::string(200, 'r'), "Invalid path: local path must be absolute: " + std::string(200, 'r')},
      {std::string(1 << 20, 'r'),
       "Invalid path: local path must be absolute: " + std::string(200, 'r') + "… (1048576 bytes)"},
      {"/" + std::string(250, 'a') + "/..",
       "Invalid path: local path must not climb out of its directory: /" + std::string(199, 'a') + "… (254 bytes)"},
      {"x" + repeat("\xC3\xA9", 150),
       "Invalid path: local path must be absolute: x" + repeat("\xC3\xA9", 99) + "… (301 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    const Status s = validate_local_path(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().display();
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_TRUE(s.error().is<EngineError::InvalidPath>());
      EXPECT_EQ(s.error().display(), c.error);
    }
  }
}

TEST(CheckFreeSpace, Table) {
  struct Case {
    std::uint64_t free;
    std::uint64_t needed;
    bool ok;
  };
  const Case cases[] = {{0, UINT64_MAX, true}, {4096, 4096, true}, {4095, 4096, false}, {5000, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    mtp::StorageInfo storage;
    storage.free_space = c.free;
    const Status s = check_free_space(storage, c.needed, "big.iso");
    EXPECT_EQ(s.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(s.error().display(), "Invalid path: storage has 4095 bytes free, need 4096 for big.iso");
    }
  }
}

TEST(ScratchKind, Table) {
  struct Case {
    std::string candidate;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {"photo.jpg.pv-incoming-1700000000", kIncomingPrefix},
      {"photo.jpg.pv-old-42", kOldPrefix},
      {"photo.jpg.pv-old-", std::nullopt},
      {"photo.jpg.pv-old-4x", std::nullopt},
      {"photo.jpg.pv-incoming-12.tmp", std::nullopt},
      {"Photo.jpg.pv-old-42", std::nullopt},
      {"photo.jpg", std::nullopt},
      {"photo.jpg.pv-old-\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is no digit here
      {"photo.jpg.pv-old--1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(scratch_kind(c.candidate, "photo.jpg"), c.kind);
  }
}

TEST(LastComponent, UnusableNames) {
  struct Case {
    std::string path;
    std::optional<std::string> component;
  };
  const Case cases[] = {
      {"/", std::nullopt},         {"/a/b.txt", "b.txt"}, {"/a/dir/", "dir"},
      {"/a/dir/.", "dir"},         {"/a/..", std::nullopt}, {"/a/\xff.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_component_utf8(c.path), c.component);
  }
  const auto file = filename_or_invalid(last_component_utf8("/"), "/");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().display(), "Invalid path: unusable filename: /");
  const auto folder = folder_name_or_invalid(std::nullopt, "/a/\xff");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().display(), "Invalid path: unusable folder name: /a/\xEF\xBF\xBD");
  EXPECT_EQ(filename_or_invalid(std::string("b.txt"), "/a/b.txt").value(), "b.txt");
}

TEST(LossyUtf8, Table) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ascii", "/tmp/a.txt", "/tmp/a.txt"},
      {"valid_multibyte", "é€😀", "é€😀"},
      {"lone_ff", "a\xff" "b", "a" + r + "b"},
      {"truncated_3byte", "a\xE2\x82", "a" + r},
      {"truncated_then_ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above_max", "\xF4\x90\x80\x80", r + r + r + r},
      {"stray_continuation", "\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
  EXPECT_EQ(path_text(fs::path("/d/\xfe" "x")), "/d/" + r + "x");
}

}  // namespace
}  // namespace porvale::engine
