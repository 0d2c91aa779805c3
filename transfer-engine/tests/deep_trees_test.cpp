// Folder trees deeper than the descriptor limit and wider than it, at the limit a desktop
// session gives by default, and a local tree that changes while it is sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/download_tree.hpp"
#include "porvale/engine/local_files.hpp"
#include "porvale/engine/upload_tree.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::SimTest;
using testing::write_file;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Deeper than the limit below by half; with one-letter names the whole path still fits in
// PATH_MAX, but the engine and these checks reach every level through descriptors.
constexpr int kDepth = 1500;
constexpr rlim_t kDesktopLimit = 1024;

// The soft descriptor limit lowered for one test.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_max);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// Goes `depth` levels of "d" down from `top`, one openat at a time; -1 when a level is missing.
UniqueFd open_deep(const fs::path& top, int depth) {
  UniqueFd dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < depth && dir; ++i) dir = UniqueFd(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir;
}

std::string read_at(int dir, const char* name) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return "<missing>";
  std::string out(64, '\0');
  const ssize_t n = ::read(fd.get(), out.data(), out.size());
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

class DeepTreesTest : public SimTest {};

TEST_F(DeepTreesTest, ADownloadAsDeepAsTheFileSystemAllowsStaysWithinTheLimit) {
  const auto top = add_folder("Top");
  auto folder = top;
  for (int i = 0; i < kDepth; ++i) folder = add_folder("d", folder);
  add_file("f.txt", "at the bottom", folder);
  Device d = open();
  DescriptorLimit limit(kDesktopLimit);

  auto r = download_tree(d, storage, top, "Top", tmp / "dest", true, false, {}, {}, 1);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 1u);
  const UniqueFd bottom = open_deep(tmp / "dest" / "Top", kDepth);
  ASSERT_TRUE(bottom) << "a level is missing";
  EXPECT_EQ(read_at(bottom.get(), "f.txt"), "at the bottom");
}

TEST_F(DeepTreesTest, AnUploadAsDeepAsTheFileSystemAllowsStaysWithinTheLimit) {
  fs::create_directories(tmp / "Top");
  {
    UniqueFd dir(::open((tmp / "Top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < kDepth; ++i) {
      ASSERT_EQ(::mkdirat(dir.get(), "d", 0755), 0);
      dir = UniqueFd(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(dir);
    }
    UniqueFd file(::openat(dir.get(), "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_EQ(::write(file.get(), "at the bottom", 13), 13);
  }
  Device d = open();
  DescriptorLimit limit(kDesktopLimit);

  auto r = upload_tree(d, storage, std::nullopt, tmp / "Top", TreeCollision::Refuse, true, false, {}, {}, 1);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 1u);
  std::string path = "Top";
  for (int i = 0; i < kDepth; ++i) path += "/d";
  EXPECT_EQ(device_text(path + "/f.txt"), "at the bottom");
}

// A local folder whose name is a file in the folder merged into is not sent, and every
// file below it counts as skipped, however many folders hold them.
TEST_F(DeepTreesTest, TheCountBelowAWideFolderIsWhole) {
  constexpr int kWide = 1100;
  for (int i = 0; i < kWide; ++i) write_file(tmp / "Top" / "taken" / fmt::format("s{:04}", i) / "f.txt", "x");
  write_file(tmp / "Top" / "sent.txt", "sent");
  const auto top = add_folder("Top");
  add_file("taken", "a file of that name", top);
  Device d = open();
  DescriptorLimit limit(kDesktopLimit);

  auto r = upload_tree(d, storage, std::nullopt, tmp / "Top", TreeCollision::Merge, true, false, {}, {}, 1);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 1u);
  EXPECT_EQ(r->skipped, static_cast<std::uint64_t>(kWide));
}

// A file deleted from the local tree after its folder was listed is skipped and counted
// like an unreadable one; the files after it are still sent.
TEST_F(DeepTreesTest, AFileThatVanishesDuringAnUploadIsSkipped) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(tmp / "Top" / name, name);
  Names order;
  for (const auto& e : fs::directory_iterator(tmp / "Top")) order.push_back(e.path().filename().string());
  fault({{"fault", "hang"}, {"op", "send_object"}, {"call", 1}});  // the first file's upload waits
  Device d = open();
  TreeOutcome r = TreeTransferResult{};
  std::thread t([&] {
    r = upload_tree(d, storage, std::nullopt, tmp / "Top", TreeCollision::Refuse, true, false, {}, {}, 1);
  });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  fs::remove(tmp / "Top" / order[1]);
  port->release_stalls();
  t.join();

  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 2u);
  EXPECT_EQ(r->skipped, 1u);
  Names sent{order[0], order[2]};
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(device_names(port->find(storage, "Top")->handle), sent);
  EXPECT_EQ(logger->count("a local file could not be read and was skipped"), 1u);
}

}  // namespace
}  // namespace porvale::engine
