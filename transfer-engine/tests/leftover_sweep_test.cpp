// The sweep of a dead run's scratch files by a new download of the same target: it removes
// only a file the program itself made and marked, proven on the file once it has been moved
// to a private name, so another program that swaps names in the folder meanwhile never
// costs the user a file. Run in the temporary folder and on a tmpfs, where either holds
// extended attributes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "device_sim_fixture.hpp"
#include "killed_download.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/testing/name_swapper.hpp"

namespace {

// A file system without extended attributes, as the program sees one.
std::atomic<bool> no_attributes{false};

// Another program that acts in the folder just before or just after the sweep moves the
// entry `name` to its private name (a rename without replacing from that name), once.
struct Meddler {
  std::string name;
  std::function<void(int dir)> before_move;
  std::function<void(int dir)> after_move;
};
std::mutex meddler_mu;
std::optional<Meddler> meddler;

std::optional<Meddler> take_meddler(const char* from, unsigned flags) {
  std::lock_guard lk(meddler_mu);
  if (!meddler || flags != RENAME_NOREPLACE || meddler->name != from) return std::nullopt;
  return std::exchange(meddler, std::nullopt);
}

}  // namespace

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  using Real = int (*)(int, const char*, const void*, size_t, int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsetxattr"));
  if (no_attributes) return errno = ENOTSUP, -1;
  return real(fd, name, value, size, flags);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  using Real = ssize_t (*)(int, const char*, void*, size_t);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fgetxattr"));
  if (no_attributes) return errno = ENOTSUP, -1;
  return real(fd, name, value, size);
}

extern "C" int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags) {
  using Real = int (*)(int, const char*, int, const char*, unsigned);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
  const auto meddling = take_meddler(oldpath, flags);
  if (meddling && meddling->before_move) meddling->before_move(olddir);
  const int rc = real(olddir, oldpath, newdir, newpath, flags);
  const int err = errno;
  if (rc == 0 && meddling && meddling->after_move) meddling->after_move(olddir);
  errno = err;
  return rc;
}

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using testing::killed_download_leftover;
using testing::names_in;
using testing::read_file;
using testing::write_file;

constexpr const char* kUsers = "the user's own bytes";

struct Root {
  const char* label;
  std::function<fs::path()> path;
};
void PrintTo(const Root& root, std::ostream* os) { *os << root.label; }

// A folder of its own under a root, removed at the end.
class Folder {
 public:
  explicit Folder(const fs::path& root) {
    std::string pattern = (root / "porvale-sweep-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Whether files in `folder` can carry extended attributes of the user's namespace.
bool holds_attributes(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  write_file(probe, "");
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const bool held = fd >= 0 && ::fsetxattr(fd, "user.porvale-test-probe", "1", 1, 0) == 0;
  if (fd >= 0) ::close(fd);
  fs::remove(probe);
  return held;
}

// The extended attributes of `p` in the user's namespace.
Names user_attributes(const fs::path& p) {
  char names[4096];
  const ssize_t n = ::llistxattr(p.c_str(), names, sizeof names);
  Names out;
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
    if (std::string_view(names + at).starts_with("user.")) out.emplace_back(names + at);
  return out;
}

// A copy of `from` at `to` that takes its extended attributes along, as cp -a does.
void copy_with_attributes(const fs::path& from, const fs::path& to, const std::string& contents) {
  write_file(to, contents);
  for (const auto& name : user_attributes(from)) {
    char value[256];
    const ssize_t n = ::lgetxattr(from.c_str(), name.c_str(), value, sizeof value);
    ASSERT_GE(n, 0) << name;
    ASSERT_EQ(::lsetxattr(to.c_str(), name.c_str(), value, static_cast<size_t>(n), 0), 0) << name;
  }
}

bool some_file_holds(const fs::path& folder, const std::string& contents) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && read_file(e.path()) == contents) return true;
  return false;
}

Names scratch_names_of(const fs::path& folder, const std::string& target) {
  Names out;
  for (const auto& name : names_in(folder))
    if (is_local_scratch_of(name, target)) out.push_back(name);
  return out;
}

class LeftoverSweep : public ::testing::TestWithParam<Root>, public porvale::testing::SimDevice {
 protected:
  void SetUp() override {
    const fs::path root = GetParam().path();
    if (!fs::is_directory(root)) GTEST_SKIP() << root << " is not there";
    folder_.emplace(root);
    ASSERT_FALSE(folder_->path().empty()) << "no folder could be made in " << root;
    if (!holds_attributes(folder_->path()))
      GTEST_SKIP() << "the file system of " << root
                   << " holds no extended attributes, so the program's scratch files there carry no mark and are "
                      "never swept";
  }
  void TearDown() override {
    std::lock_guard lk(meddler_mu);
    meddler.reset();
  }

  [[nodiscard]] const fs::path& dir() const { return folder_->path(); }

  // A new download of `name` into `into` (which sweeps its leftovers first).
  void download(const fs::path& into, const std::string& name, const std::string& contents) {
    const auto h = add_file(name, contents);
    auto d = Device::open(env());
    ASSERT_TRUE(d) << d.error().display();
    auto r = download_to(*d, storage, h, into / name, LocalTarget::FreshName, false, std::nullopt, 1);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->path, into / name);
    EXPECT_EQ(read_file(r->path), contents);
    EXPECT_EQ(user_attributes(r->path), Names{}) << "the downloaded file kept the scratch file's mark";
  }

  std::optional<Folder> folder_;
};

TEST_P(LeftoverSweep, OnlyAFileTheProgramMadeAndMarkedIsSwept) {
  struct Case {
    const char* label;
    // Puts what the sweep finds into `dir`; the names that must be gone afterwards.
    std::function<Names(const fs::path& dir)> make;
    // Files that must stay, with what they hold.
    std::vector<std::pair<std::string, std::string>> kept;
  };
  const std::string users_scratch = local_scratch_name("v.bin", scratch_token());
  const Case cases[] = {
      {"the leftover of a killed download",
       [](const fs::path& dir) {
         auto left = killed_download_leftover(dir, "v.bin");
         EXPECT_TRUE(left) << "the killed download left nothing";
         return left ? Names{*left} : Names{};
       },
       {}},
      {"a file of the user's under a scratch name, without a mark",
       [&](const fs::path& dir) {
         write_file(dir / users_scratch, kUsers);
         return Names{};
       },
       {{users_scratch, kUsers}}},
      {"a copy of a leftover that took its mark along (cp -a), beside the leftover",
       [&](const fs::path& dir) {
         auto left = killed_download_leftover(dir, "v.bin");
         EXPECT_TRUE(left) << "the killed download left nothing";
         if (!left) return Names{};
         EXPECT_NE(user_attributes(dir / *left), Names{}) << "the program's scratch file carries no mark";
         copy_with_attributes(dir / *left, dir / users_scratch, kUsers);
         return Names{*left};
       },
       {{users_scratch, kUsers}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Folder here(dir());
    const Names gone = c.make(here.path());
    download(here.path(), "v.bin", "new bytes");
    const Names after = names_in(here.path());
    for (const auto& name : gone) EXPECT_EQ(std::count(after.begin(), after.end(), name), 0) << name << " stayed";
    for (const auto& [name, contents] : c.kept) EXPECT_EQ(read_file(here / name), contents) << name;
    EXPECT_EQ(after.size(), 1 + c.kept.size()) << fmt::format("{}", fmt::join(after, ", "));
  }
}

// Another program exchanges the leftover's name with a file of the user's as fast as it can
// while a new download sweeps: whichever of the two stands under the name when the sweep
// looks, the user's bytes are still in the folder afterwards.
TEST_P(LeftoverSweep, ASwapWhileTheSweepRunsNeverCostsTheUsersFile) {
  constexpr int kRounds = 40;
  int lost = 0;
  int swept = 0;
  for (int round = 0; round < kRounds; ++round) {
    Folder here(dir());
    const auto left = killed_download_leftover(here.path(), "v.bin");
    ASSERT_TRUE(left) << "the killed download left nothing";
    write_file(here / "user.bin", kUsers);
    const auto h = add_file("v.bin", "new bytes");
    auto d = Device::open(env());
    ASSERT_TRUE(d) << d.error().display();
    {
      porvale::testing::NameSwapper swapper(here.path(), *left, "user.bin");
      swapper.wait_for_swaps(1);
      auto r = download_to(*d, storage, h, here / "v.bin", LocalTarget::FreshName, false, std::nullopt, 1);
      ASSERT_TRUE(r) << r.error().display();
    }
    if (!some_file_holds(here.path(), kUsers)) ++lost;
    // The leftover (empty: it never got a byte) is gone when no empty file is left.
    bool empty_left = false;
    for (const auto& e : fs::directory_iterator(here.path()))
      empty_left = empty_left || (e.is_regular_file() && e.file_size() == 0);
    if (!empty_left) ++swept;
  }
  EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " in which the user's file was removed";
  EXPECT_GT(swept, 0) << "the sweep never removed the leftover";
}

// What the sweep moved aside turns out not to be the leftover (another program exchanged
// the two names just before the move): it gets its name back, or, when that name was taken
// meanwhile too, a visible one; nothing is removed.
TEST_P(LeftoverSweep, WhatTheSweepMovedAsideAndFoundNotItsOwnIsGivenBack) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its name taken meanwhile" : "its name free");
    Folder here(dir());
    const auto left = killed_download_leftover(here.path(), "v.bin");
    ASSERT_TRUE(left) << "the killed download left nothing";
    write_file(here / "user.bin", kUsers);
    {
      std::lock_guard lk(meddler_mu);
      meddler = Meddler{*left,
                        [&](int dir) { ASSERT_EQ(::renameat2(dir, left->c_str(), dir, "user.bin", RENAME_EXCHANGE), 0); },
                        [&](int dir) {
                          if (!taken) return;
                          const int fd = ::openat(dir, left->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                          ASSERT_GE(fd, 0);
                          ASSERT_EQ(::write(fd, "newcomer", 8), 8);
                          ::close(fd);
                        }};
    }
    download(here.path(), "v.bin", "new bytes");
    {
      std::lock_guard lk(meddler_mu);
      EXPECT_FALSE(meddler) << "the sweep never moved the leftover";
    }
    EXPECT_EQ(read_file(here / "user.bin"), "") << "the leftover, where the exchange put it";
    if (!taken) {
      EXPECT_EQ(read_file(here / *left), kUsers);
      EXPECT_EQ(names_in(here.path()).size(), 3u);
      continue;
    }
    EXPECT_EQ(read_file(here / *left), "newcomer");
    std::optional<std::string> visible;
    for (const auto& name : names_in(here.path()))
      if (read_file(here / name) == kUsers) visible = name;
    ASSERT_TRUE(visible) << "the user's file was lost";
    EXPECT_NE(visible->front(), '.') << *visible << " is hidden";
    EXPECT_EQ(scratch_names_of(here.path(), "v.bin"), Names{*left});
    EXPECT_EQ(names_in(here.path()).size(), 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(Roots, LeftoverSweep,
                         ::testing::Values(Root{"TemporaryFolder", [] { return fs::temp_directory_path(); }},
                                           Root{"Tmpfs", [] { return fs::path("/dev/shm"); }}),
                         [](const auto& info) { return std::string(info.param.label); });

// On a file system that holds no extended attributes a download still works, its scratch
// file without a mark, and a leftover there is never swept: nothing can show it is the
// program's.
TEST(LeftoverSweepWithoutAttributes, DownloadsWorkAndLeftoversStay) {
  porvale::testing::SimDevice device;
  porvale::testing::TempFolder tmp;
  const auto marked_before = killed_download_leftover(tmp.path(), "v.bin");  // marked, where that works
  ASSERT_TRUE(marked_before) << "the killed download left nothing";
  no_attributes = true;
  const auto unmarked = killed_download_leftover(tmp.path(), "v.bin");
  ASSERT_TRUE(unmarked) << "the killed download left nothing";
  const auto h = device.add_file("v.bin", "new bytes");
  auto d = Device::open(device.env());
  ASSERT_TRUE(d) << d.error().display();
  auto r = download_to(*d, device.storage, h, tmp / "v.bin", LocalTarget::FreshName, false, std::nullopt, 1);
  no_attributes = false;
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(read_file(tmp / "v.bin"), "new bytes");
  const Names left = scratch_names_of(tmp.path(), "v.bin");
  EXPECT_EQ(std::count(left.begin(), left.end(), *marked_before), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), *unmarked), 1);
  EXPECT_EQ(names_in(tmp.path()).size(), 3u);
}

}  // namespace
}  // namespace porvale::engine
