// Drives the built porvale-harness over its JSON-line protocol with a fixture.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/shell.hpp"
#include "temp_folder.hpp"

namespace porvale::app {
namespace {

#ifndef PORVALE_HARNESS_PATH
#define PORVALE_HARNESS_PATH ""
#endif

// The harness as a child process with pipes on its standard input and output.
class Harness {
 public:
  explicit Harness(const std::vector<std::string>& args, const std::filesystem::path& tmp) {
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
      std::vector<char*> argv;
      std::string path = PORVALE_HARNESS_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Harness() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // The next output line, or nullopt after `ms` without one.
  std::optional<Json> next(int ms = 10000) {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next line that has `key` (other lines, such as events, are skipped).
  std::optional<Json> next_with(const std::string& key, const Json& value = nullptr) {
    while (auto line = next()) {
      if (line->contains(key) && (value.is_null() || line->at(key) == value)) return line;
    }
    return std::nullopt;
  }
  int wait_exit() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

std::filesystem::path write_fixture(const std::filesystem::path& dir) {
  const auto path = dir / "phone.json";
  std::ofstream(path) << R"({
    "device": {"manufacturer": "Acme", "model": "Phone 1", "serial_number": "X1",
               "vendor_id": 4660, "product_id": 22136, "location_id": 5},
    "also_attached": [{"vendor_id": 1, "product_id": 2, "product": "Tablet", "serial": null, "location_id": 9}],
    "storages": [{"description": "Internal storage"}]
  })";
  return path;
}

TEST(Harness, AnswersListDevicesAgainstAFixture) {
  testing::TempFolder tmp;
  Harness h({"--sim", write_fixture(tmp.path()).string()}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));
  h.send(R"({"id":1,"cmd":"list_devices","args":{}})");
  auto reply = h.next_with("id", 1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok").dump(),
            R"([{"vendor_id":4660,"product_id":22136,"product":"Phone 1","serial":"X1","location_id":5},)"
            R"({"vendor_id":1,"product_id":2,"product":"Tablet","serial":null,"location_id":9}])");

  h.send(R"({"id":"two","cmd":"walk","args":{"storageId":-1}})");
  reply = h.next_with("id", "two");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("err"), "invalid args `storageId` for command `walk`: invalid value: integer `-1`, expected u64");

  h.send(R"({"id":3,"cmd":"Walk"})");
  reply = h.next_with("id", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("err"), "command Walk not found");

  h.send(R"({"sim":"unplug"})");
  ASSERT_TRUE(h.next_with("ack", "sim"));
  h.send(R"({"sim":"plug"})");
  ASSERT_TRUE(h.next_with("ack", "sim"));
  h.send(R"({"sim":"fault","fault":{"fault":"error","op":"enumerate","kind":"Busy"}})");
  ASSERT_TRUE(h.next_with("ack", "sim"));
  h.send(R"({"id":4,"cmd":"list_devices"})");
  reply = h.next_with("id", 4);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("err"), "MTP error: device busy") << reply->dump();

  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Harness, EventsDialogsAndBadLines) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  auto started = h.next_with("event", "log:line");
  ASSERT_TRUE(started);
  EXPECT_NE(started->at("payload").get<std::string>().find("Porvale started"), std::string::npos);

  h.send(R"({"id":1,"cmd":"list_devices"})");
  auto reply = h.next_with("id", 1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), Json::array());

  h.send(R"({"id":2,"cmd":"plugin:dialog|open","args":{"multiple":true}})");
  auto dialog = h.next_with("dialog", "open");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->at("options").at("multiple"), true);
  h.send(R"({"answer":["/a","/b"]})");
  reply = h.next_with("id", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), Json::parse(R"(["/a","/b"])"));

  h.send(R"({"answer":false})");  // queued for the next dialog
  ASSERT_TRUE(h.next_with("ack", "answer"));
  h.send(R"({"id":3,"cmd":"plugin:dialog|ask","args":{"message":"Delete?"}})");
  reply = h.next_with("id", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), false);

  h.send("not json");
  auto bad = h.next_with("error");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->at("error").get<std::string>().starts_with("invalid line:"));
  h.send(R"({"sim":"unplug"})");
  bad = h.next_with("error");
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->at("error").get<std::string>().starts_with("no simulated device"));

  h.send(R"({"drop":{"kind":"drop","paths":["/x"]}})");
  auto drop = h.next_with("event", "drop:drop");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->at("payload").at("paths"), Json::parse(R"(["/x"])"));

  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

}  // namespace
}  // namespace porvale::app
