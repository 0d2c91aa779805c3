// The hidden siblings dead downloads left in a local folder: the folder is read for them
// once however many files are downloaded into it one by one, and each leftover found
// still goes when a download of its target comes, also one that a download still held at
// that reading.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "killed_download.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/engine/scratch.hpp"

namespace {

// The folder whose readings are counted: every listing of a folder starts with fdopendir.
std::atomic<bool> watching{false};
std::atomic<dev_t> watched_dev{0};
std::atomic<ino_t> watched_ino{0};
std::atomic<int> readings{0};

}  // namespace

extern "C" DIR* fdopendir(int fd) {
  using Real = DIR* (*)(int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdopendir"));
  struct stat st{};
  if (watching && ::fstat(fd, &st) == 0 && st.st_dev == watched_dev && st.st_ino == watched_ino) ++readings;
  return real(fd);
}

namespace porvale::engine {
namespace {

using testing::killed_download_leftover;
using testing::names_in;
using testing::read_file;
using testing::SimTest;
using testing::write_file;
namespace fs = std::filesystem;

class LocalLeftoversTest : public SimTest {
 protected:
  void SetUp() override {
    struct stat st{};
    ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
    watched_dev = st.st_dev;
    watched_ino = st.st_ino;
    readings = 0;
    watching = true;
  }
  void TearDown() override { watching = false; }

  // The bulk download of one file into the folder, as a selection sends it.
  void download(const Device& d, std::uint32_t handle, const std::string& name) {
    auto r = download_to(d, storage, handle, tmp / name, LocalTarget::FreshName, false, std::nullopt, 1);
    ASSERT_TRUE(r) << r.error().display();
  }

  [[nodiscard]] bool there(const std::string& name) const {
    const auto names = names_in(tmp.path());
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

TEST_F(LocalLeftoversTest, AFolderIsReadOnceForAllTheFilesDownloadedIntoIt) {
  constexpr int kFiles = 60;
  std::vector<std::uint32_t> handles;
  for (int i = 0; i < kFiles; ++i) handles.push_back(add_file(fmt::format("f{:02}.txt", i), fmt::format("file {}", i)));
  // What the folder holds already (the user's) is read once too.
  for (int i = 0; i < 100; ++i) write_file(tmp / fmt::format("mine-{}.txt", i), "the user's");

  Device d = open();
  for (int i = 0; i < kFiles; ++i) download(d, handles[static_cast<std::size_t>(i)], fmt::format("f{:02}.txt", i));

  EXPECT_EQ(readings, 1);
  EXPECT_EQ(names_in(tmp.path()).size(), 100u + kFiles);
  EXPECT_EQ(read_file(tmp / "f59.txt"), "file 59");
}

TEST_F(LocalLeftoversTest, EachLeftoverGoesWhenItsTargetComesEvenFilesLater) {
  std::vector<std::string> left;
  for (const char* target : {"b.txt", "b.txt", "c.txt"}) {
    auto name = killed_download_leftover(tmp.path(), target);
    ASSERT_TRUE(name) << "the killed download left nothing";
    left.push_back(*name);
  }
  const std::string& stale_b = left[0];
  const std::string& held_b = left[1];
  const std::string& stale_c = left[2];
  const int holder = ::open((tmp / held_b).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const auto a = add_file("a.txt", "a");
  const auto b = add_file("b.txt", "b");

  Device d = open();
  download(d, a, "a.txt");
  EXPECT_TRUE(there(stale_b));  // another target's
  download(d, b, "b.txt");
  EXPECT_FALSE(there(stale_b));
  EXPECT_TRUE(there(held_b));  // a download still writing it
  ::close(holder);
  download(d, b, "b.txt");
  EXPECT_FALSE(there(held_b));
  EXPECT_TRUE(there(stale_c));
  EXPECT_EQ(read_file(tmp / "b 2.txt"), "b");
}

}  // namespace
}  // namespace porvale::engine
