// The web process's module is loaded only from a folder nobody but root and the user can
// change, on a way nobody else can change: a scratch layout of a program's tree under a
// sticky folder of root's (as /tmp is), changed one way per case. Owners other than root
// are given by number, so the suite needs root to make them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "porvale/testing/temp_folder.hpp"
#include "window/collector_folder.hpp"

namespace porvale::app::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The refusal texts in the cases spell this uid out, as "(uid 4242)", so a new value has to be
// carried into them too.
constexpr uid_t kOtherUser = 4242;
constexpr const char* kModule = "libporvale-page-collector.so";

// The stream is a temporary, closed before the chmod, and the chmod sets the exact bits whatever
// the umask left. A failed ASSERT returns from this helper only; the caller goes on.
void make_file(const fs::path& path, mode_t mode) {
  std::ofstream(path) << "module";
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Works on a link itself rather than its target, and a group of -1 leaves the group as it was.
void own(const fs::path& path, uid_t user) { ASSERT_EQ(::lchown(path.c_str(), user, static_cast<gid_t>(-1)), 0); }
void mode(const fs::path& path, mode_t bits) { ASSERT_EQ(::chmod(path.c_str(), bits), 0); }

// <scratch>/shared (sticky, root's, anyone may write) / tree / lib/porvale/web-process / the module.
struct Layout {
  // Declared first because the paths below are built from it, each from the one before, in member
  // order.
  testing::TempFolder scratch;
  fs::path shared = scratch / "shared";
  fs::path tree = shared / "tree";
  // Not const: a case may point it at another way to the same folder, and the test checks whatever
  // it holds after the change.
  fs::path folder = tree / "lib" / "porvale" / "web-process";
  Layout() {
    fs::create_directories(folder);
    // Climbs from web-process through porvale, lib and tree to shared, stopping short of the
    // scratch folder. Explicit bits keep a loose umask from leaving a folder group-writable, which
    // would get the unchanged layout refused.
    for (auto at = folder; at != scratch.path(); at = at.parent_path()) mode(at, 0755);
    // Has to follow the loop, which has just set shared to 0755.
    mode(shared, 01777);
    make_file(folder / kModule, 0644);
  }
};

struct Case {
  // Also the test's name in gtest, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  // Runs on a fresh, complete layout just before the check.
  std::function<void(Layout&)> change;
  // Empty when the folder is taken; else what the refusal says (the path is relative to the scratch).
  std::string refusal;
};

class CollectorFolder : public ::testing::TestWithParam<Case> {};

TEST_P(CollectorFolder, IsTakenOnlyWhenNobodyElseCanChangeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "making folders of root's and of another user needs root";
  Layout layout;
  GetParam().change(layout);
  // Past the skip above the effective uid is 0, so here the user and root are the same owner.
  const auto taken = checked_module_folder(layout.folder, kModule, ::geteuid());
  const std::string& refusal = GetParam().refusal;
  if (refusal.empty()) {
    ASSERT_TRUE(taken) << taken.error();
    // The answer is the resolved path: for the case that goes through tree/link, it is the one
    // under tree/lib.
    EXPECT_EQ(*taken, fs::canonical(layout.folder));
  } else {
    ASSERT_FALSE(taken) << "taken: " << taken->string();
    // The path join merely puts the scratch folder and a slash before the text, giving
    // "<scratch>/shared may be changed by other users". A refusal starting with a slash would
    // replace the scratch part instead.
    EXPECT_EQ(taken.error(), (fs::canonical(layout.scratch.path()) / refusal).string()) << "says why";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectorFolder,
    ::testing::Values(
        Case{"UnderAStickyFolderOfRoots", [](Layout&) {}, ""},
        Case{"BesideAnotherFileOfTheUsers", [](Layout& l) { make_file(l.folder / "notes.txt", 0644); }, ""},
        Case{"ReachedThroughTheUsersOwnLink",
             [](Layout& l) {
               fs::create_directory_symlink(l.tree / "lib", l.tree / "link");
               l.folder = l.tree / "link" / "porvale" / "web-process";
             },
             ""},
        Case{"StickyFolderOfAnotherUser", [](Layout& l) { own(l.shared, kOtherUser); },
             "shared belongs to another user (uid 4242)"},
        Case{"WritableByOthersWithoutTheStickyBit", [](Layout& l) { mode(l.shared, 0777); },
             "shared may be changed by other users"},
        Case{"AFolderBelowTheStickyOneOwnedByAnotherUser", [](Layout& l) { own(l.tree, kOtherUser); },
             "shared/tree belongs to another user (uid 4242)"},
        Case{"AFolderBelowTheStickyOneWritableByTheGroup", [](Layout& l) { mode(l.tree / "lib", 0775); },
             "shared/tree/lib may be changed by other users"},
        Case{"TheModulesFolderItselfSticky", [](Layout& l) { mode(l.folder, 01777); },
             "shared/tree/lib/porvale/web-process may be changed by other users"},
        Case{"BesideAModuleAnyoneMayWrite",
             [](Layout& l) {
               // Wrong in both mode and owner; the expected text names the owner, so this also
               // pins which of the two is reported.
               make_file(l.folder / "libforeign.so", 0666);
               own(l.folder / "libforeign.so", kOtherUser);
             },
             "shared/tree/lib/porvale/web-process/libforeign.so belongs to another user (uid 4242)"},
        Case{"BesideAModuleOfAnotherUser",
             [](Layout& l) {
               // With mode 0644 the owner alone is the ground for refusal.
               make_file(l.folder / "libforeign.so", 0644);
               own(l.folder / "libforeign.so", kOtherUser);
             },
             "shared/tree/lib/porvale/web-process/libforeign.so belongs to another user (uid 4242)"},
        Case{"BesideALink",
             [](Layout& l) { fs::create_symlink(l.scratch / "elsewhere.so", l.folder / "libother.so"); },
             "shared/tree/lib/porvale/web-process/libother.so is a link"},
        Case{"TheModuleWritableByTheGroup", [](Layout& l) { mode(l.folder / kModule, 0664); },
             "shared/tree/lib/porvale/web-process/libporvale-page-collector.so may be changed by other users"},
        Case{"TheModuleOfAnotherUser", [](Layout& l) { own(l.folder / kModule, kOtherUser); },
             "shared/tree/lib/porvale/web-process/libporvale-page-collector.so belongs to another user (uid 4242)"},
        Case{"TheModuleAFolder",
             [](Layout& l) {
               fs::remove(l.folder / kModule);
               fs::create_directory(l.folder / kModule);
               // Without write bits for others, being a folder is all that is wrong with it.
               mode(l.folder / kModule, 0755);
             },
             "shared/tree/lib/porvale/web-process/libporvale-page-collector.so is not a file"},
        Case{"NoModule", [](Layout& l) { fs::remove(l.folder / kModule); },
             "shared/tree/lib/porvale/web-process/libporvale-page-collector.so is not there"},
        // A link is followed to where it points, and that way is checked as any other.
        Case{"ALinkToAFolderAnyoneMayChange",
             [](Layout& l) {
               const auto open = l.shared / "open";
               fs::create_directory(open);
               mode(open, 0777);
               // The module itself is root's and 0644, leaving the open folder as the only fault.
               make_file(open / kModule, 0644);
               // The real folder, module included, must go before a link can take its name.
               fs::remove_all(l.folder);
               fs::create_directory_symlink(open, l.folder);
             },
             "shared/open may be changed by other users"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace porvale::app::shell::gtk
