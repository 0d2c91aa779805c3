// Upload and download end to end: the built porvale-harness on a simulated device,
// driven over its JSON-line protocol as the page would drive the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "temp_folder.hpp"

namespace porvale::app {
namespace {

#ifndef PORVALE_HARNESS_PATH
#define PORVALE_HARNESS_PATH ""
#endif

namespace fs = std::filesystem;

class HarnessProcess {
 public:
  HarnessProcess(const fs::path& fixture, const fs::path& tmp) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::unsetenv("PORVALE_LOG");
      std::string path = PORVALE_HARNESS_PATH;
      std::string flag = "--sim";
      std::string file = fixture.string();
      char* argv[] = {path.data(), flag.data(), file.data(), nullptr};
      ::execv(path.c_str(), argv);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~HarnessProcess() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }

  void send(const Json& line) {
    const std::string text = line.dump() + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::optional<Json> next(int ms = 20000) {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Sends a command and returns its answer line; the events seen meanwhile are kept.
  std::optional<Json> command(const std::string& name, Json args = Json::object()) {
    const int id = ++last_id_;
    send(Json{{"id", id}, {"cmd", name}, {"args", std::move(args)}});
    while (auto line = next()) {
      if (line->contains("event")) events.push_back(*line);
      if (line->contains("id") && (*line)["id"] == id) return line;
    }
    return std::nullopt;
  }
  std::vector<Json> events;

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int last_id_ = 0;
  std::string buffer_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TransferHarness, UploadThenDownloadGivesTheSameBytesBack) {
  testing::TempFolder tmp;
  const fs::path fixture = tmp.path() / "phone.json";
  std::ofstream(fixture) << R"({"storages": [{"id": 65537, "description": "Internal storage",
                                              "objects": [{"name": "Music", "folder": true}]}]})";
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
  std::ofstream(tmp.path() / "song.bin", std::ios::binary) << bytes;

  HarnessProcess h(fixture, tmp.path());
  for (std::optional<Json> line; (line = h.next());) {
    if (line->contains("ready")) break;
  }
  auto connected = h.command("connect_device");
  ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");

  auto listed = h.command("walk", Json{{"storageId", 65537}, {"parentHandle", nullptr}});
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no answer");
  const auto music = (*listed)["ok"]["entries"][0]["handle"].get<std::uint64_t>();

  auto uploaded = h.command("upload", Json{{"args",
                                            {{"storage_id", 65537},
                                             {"local_path", (tmp.path() / "song.bin").string()},
                                             {"parent_handle", music},
                                             {"transfer_id", 1},
                                             {"delete_source", false},
                                             {"verify_checksum", true}}}});
  ASSERT_TRUE(uploaded && uploaded->contains("ok")) << (uploaded ? uploaded->dump() : "no answer");
  EXPECT_EQ((*uploaded)["ok"], bytes.size());

  auto inside = h.command("walk", Json{{"storageId", 65537}, {"parentHandle", music}});
  ASSERT_TRUE(inside && inside->contains("ok"));
  ASSERT_EQ((*inside)["ok"]["entries"].size(), 1u);
  const auto song = (*inside)["ok"]["entries"][0];
  EXPECT_EQ(song["name"], "song.bin");

  fs::create_directories(tmp.path() / "back");
  auto downloaded = h.command("download", Json{{"args",
                                                {{"storage_id", 65537},
                                                 {"object_handle", song["handle"]},
                                                 {"local_path", (tmp.path() / "back" / "song.bin").string()},
                                                 {"transfer_id", 2},
                                                 {"delete_source", false},
                                                 {"verify_checksum", true}}}});
  ASSERT_TRUE(downloaded && downloaded->contains("ok")) << (downloaded ? downloaded->dump() : "no answer");
  EXPECT_EQ((*downloaded)["ok"]["bytes"], bytes.size());
  EXPECT_EQ((*downloaded)["ok"]["local_path"], (tmp.path() / "back" / "song.bin").string());
  EXPECT_EQ(read_file(tmp.path() / "back" / "song.bin"), bytes);

  // A second download beside it gets a fresh name.
  auto again = h.command("download", Json{{"args", Json::array({65537, song["handle"],
                                                                (tmp.path() / "back" / "song.bin").string(), 3,
                                                                false, false})}});
  ASSERT_TRUE(again && again->contains("ok")) << (again ? again->dump() : "no answer");
  EXPECT_EQ((*again)["ok"]["local_path"], (tmp.path() / "back" / "song 2.bin").string());

  // Progress of both directions reached the page, each under its own transfer id.
  for (std::optional<Json> line; (line = h.next(300));) {
    if (line->contains("event")) h.events.push_back(*line);
  }
  std::set<std::uint64_t> ids;
  for (const auto& e : h.events) {
    if (e["event"] == "transfer:progress") ids.insert(e["payload"]["transfer_id"].get<std::uint64_t>());
  }
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace porvale::app
