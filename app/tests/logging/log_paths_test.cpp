#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "log_test_support.hpp"
#include "logging/log_paths.hpp"
#include "logging/temp_dir.hpp"

namespace porvale::app::logging {
namespace {

namespace fs = std::filesystem;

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

TEST(TempDir, PrefersTmpdirThenRuntimeDir) {
  testing::TempFolder base;
  EXPECT_EQ(*temp_dir_from("/x", "/r", ::geteuid(), base.path()), fs::path("/x"));
  EXPECT_EQ(*temp_dir_from("", "/r", ::geteuid(), base.path()), fs::path("/r"));
  EXPECT_EQ(*temp_dir_from(std::nullopt, "/r", ::geteuid(), base.path()), fs::path("/r"));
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
  fs::create_directory(base.path() / "decoy");
  fs::create_directory_symlink(base.path() / "decoy", own);
  EXPECT_FALSE(temp_dir_from(std::nullopt, std::nullopt, uid, base.path()));
  const uid_t someone_else = uid + 1;
  fs::create_directory(base.path() / ("porvale-" + std::to_string(someone_else)));  // owned by us, not them
  EXPECT_FALSE(temp_dir_from(std::nullopt, std::nullopt, someone_else, base.path()));
}

}  // namespace
}  // namespace porvale::app::logging
