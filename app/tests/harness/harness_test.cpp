// Drives the built porvale-harness over its JSON-line protocol with a fixture.
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shell/shell.hpp"
#include "file_helpers.hpp"

namespace porvale::app::harness {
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
  std::optional<shell::Json> next(int ms = 10000) {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return shell::Json::parse(line);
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
  std::optional<shell::Json> next_with(const std::string& key, const shell::Json& value = nullptr) {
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

TEST(Harness, InspectionLinesShowWhatTheDeviceHolds) {
  testing::TempFolder tmp;
  const auto fixture = tmp.path() / "phone.json";
  std::ofstream(fixture) << R"({"storages": [{"description": "Card", "objects": [
      {"name": "DCIM", "folder": true, "children": [{"name": "a.txt", "content": "hi!"}]},
      {"name": "b.bin", "size": 5}]}]})";
  Harness h({"--sim", fixture.string(), "--record-requests"}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));

  const auto ask = [&](const std::string& line) {
    h.send(line);
    std::optional<shell::Json> answer;
    while ((answer = h.next()) && !answer->contains("ack") && !answer->contains("error")) {
    }
    return answer.value_or(shell::Json(nullptr));
  };
  const auto names = [](const shell::Json& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o.at("name").get<std::string>() + (o.at("folder") ? "/" : ""));
    return out;
  };

  auto top = ask(R"({"sim":"children","path":"/Card"})");
  EXPECT_EQ(names(top.at("objects")), (std::vector<std::string>{"DCIM/", "b.bin"})) << top.dump();
  auto inner = ask(R"({"sim":"children","path":"/Card/DCIM"})");
  EXPECT_EQ(names(inner.at("objects")), (std::vector<std::string>{"a.txt"})) << inner.dump();

  auto found = ask(R"({"sim":"find","path":"/Card/DCIM/a.txt"})");
  EXPECT_EQ(found.at("object").at("size"), 3);
  EXPECT_EQ(found.at("object").at("parent"), top.at("objects").at(0).at("handle"));
  EXPECT_TRUE(ask(R"({"sim":"find","path":"/Card/DCIM/none"})").at("object").is_null());
  EXPECT_EQ(ask(R"({"sim":"content","path":"/Card/DCIM/a.txt"})").at("base64"), "aGkh");

  struct Bad {
    const char* line;
    const char* starts;
  };
  for (const Bad& bad : {Bad{R"({"sim":"children","path":"/Card/b.bin"})", "no folder at /Card/b.bin"},
                         Bad{R"({"sim":"children","path":"/Elsewhere"})", "no folder at /Elsewhere"},
                         Bad{R"({"sim":"content","path":"/Card/DCIM"})", "no content at /Card/DCIM"},
                         Bad{R"({"sim":"find"})", "a \"find\" line needs"}}) {
    SCOPED_TRACE(bad.line);
    const auto answer = ask(bad.line);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_TRUE(answer.at("error").get<std::string>().starts_with(bad.starts)) << answer.dump();
  }

  ask(R"({"sim":"clear_requests"})");
  h.send(R"({"id":1,"cmd":"list_devices"})");
  ASSERT_TRUE(h.next_with("id", 1));
  EXPECT_EQ(ask(R"({"sim":"requests"})").at("requests"), shell::Json::parse(R"(["enumerate"])"));

  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
}

// A phone with a folder, a file and a file in the folder, connected; each command's
// requests to the device are read from the simulator's record.
class ConnectedHarness {
 public:
  explicit ConnectedHarness(const std::filesystem::path& dir)
      : h_({"--sim", fixture(dir).string(), "--record-requests"}, dir) {}

  [[nodiscard]] bool connect() {
    if (!h_.next_with("ready")) return false;
    auto connected = call("connect_device", shell::Json::object());
    return connected.contains("ok");
  }
  // The answer line of one command.
  shell::Json call(const std::string& cmd, shell::Json args) {
    const int id = ++last_id_;
    h_.send(shell::Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    return h_.next_with("id", id).value_or(shell::Json(nullptr));
  }
  shell::Json sim(const std::string& op, shell::Json line = shell::Json::object()) {
    line["sim"] = op;
    h_.send(line.dump());
    return h_.next_with("ack", "sim").value_or(shell::Json(nullptr));
  }
  std::uint64_t handle_of(const std::string& path) { return sim("find", {{"path", path}}).at("object").at("handle"); }
  std::vector<std::string> requests() { return sim("requests").at("requests"); }

 private:
  static std::filesystem::path fixture(const std::filesystem::path& dir) {
    const auto path = dir / "phone.json";
    std::ofstream(path) << R"({"storages": [{"id": 65537, "description": "Internal storage", "objects": [
        {"name": "DCIM", "folder": true, "children": [{"name": "a.jpg", "content": "jpeg"}]},
        {"name": "notes.txt", "content": "buy milk"}]}]})";
    return path;
  }
  Harness h_;
  int last_id_ = 0;
};

// 0 is no Object and 0xFFFFFFFF is every Object to DeleteObject: a command about one
// Object refuses them, and numbers the protocol cannot carry, before the device is asked.
TEST(Harness, CommandsAboutOneObjectRefuseHandlesThatNameNoSingleObject) {
  testing::TempFolder tmp;
  ConnectedHarness h(tmp.path());
  ASSERT_TRUE(h.connect());
  const std::uint64_t photo = h.handle_of("/Internal storage/DCIM/a.jpg");
  const std::string local = (tmp.path() / "down.bin").string();
  struct Row {
    const char* command;
    std::function<shell::Json(std::uint64_t)> args;
  };
  const std::vector<Row> rows = {
      {"delete_object", [](std::uint64_t x) { return shell::Json{{"storageId", 65537}, {"objectHandle", x}}; }},
      {"rename_object",
       [](std::uint64_t x) { return shell::Json{{"storageId", 65537}, {"objectHandle", x}, {"newName", "b"}}; }},
      {"thumbnail", [](std::uint64_t x) { return shell::Json{{"storageId", 65537}, {"objectHandle", x}}; }},
      {"folder_size", [](std::uint64_t x) { return shell::Json{{"storageId", 65537}, {"objectHandle", x}}; }},
      {"move_objects",
       [&](std::uint64_t x) {
         return shell::Json{{"storageId", 65537}, {"objectHandles", {photo, x}}, {"destStorageId", 65537},
                            {"destParentHandle", nullptr}};
       }},
      {"download",
       [&](std::uint64_t x) {
         return shell::Json{{"args", {65537, x, local, 1, false, false}}};
       }},
      {"download",  // the move to the computer, which deletes the source
       [&](std::uint64_t x) {
         return shell::Json{{"args", {65537, x, local, 1, true, false}}};
       }},
      {"download_folder",
       [&](std::uint64_t x) {
         return shell::Json{{"args", {65537, x, "all", tmp.path().string(), 1, false, true}}};
       }},
      {"start_drag_out",
       [&](std::uint64_t x) {
         return shell::Json{{"objects", {{{"storage_id", 65537}, {"object_handle", photo}, {"name", "a.jpg"},
                                          {"is_folder", false}, {"transfer_id", 1}, {"verify_checksum", false}},
                                         {{"storage_id", 65537}, {"object_handle", x}, {"name", "all"},
                                          {"is_folder", true}, {"transfer_id", 2}, {"verify_checksum", false}}}}};
       }},
  };
  for (const std::uint64_t handle : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(fmt::format("{} {}", row.command, handle));
      h.sim("clear_requests");
      const auto answer = h.call(row.command, row.args(handle));
      EXPECT_EQ(answer.value("err", ""), fmt::format("Handle {} does not name a single Object on the Device.", handle))
          << answer.dump();
      EXPECT_EQ(h.requests(), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(h.sim("children", {{"path", "/Internal storage"}}).at("objects").size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(local));
}

// As a parent folder the protocol's two numbers of the root are the root: browsing,
// new folders, uploads and moves work there as with no parent; only the root reaches
// the device, never the number meaning every Object.
TEST(Harness, TheRootsNumbersAsAParentFolderAreTheRoot) {
  testing::TempFolder tmp;
  ConnectedHarness h(tmp.path());
  ASSERT_TRUE(h.connect());
  for (const std::uint64_t root : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(root);
    const shell::Json top = h.call("walk", {{"storageId", 65537}, {"parentHandle", nullptr}}).at("ok");
    const std::string tag = root == 0 ? "-zero" : "-ffff";
    const auto photo = h.handle_of("/Internal storage/DCIM/a.jpg");
    std::ofstream(tmp.path() / ("up" + tag + ".txt")) << "up";
    std::filesystem::create_directories(tmp.path() / ("tree" + tag));
    std::ofstream(tmp.path() / ("tree" + tag) / "leaf.txt") << "leaf";
    h.sim("clear_requests");

    EXPECT_EQ(h.call("walk", {{"storageId", 65537}, {"parentHandle", root}}).at("ok"), top);
    EXPECT_TRUE(h.call("walk_streaming", {{"tabId", "t"}, {"storageId", 65537}, {"parentHandle", root}}).contains("ok"));
    EXPECT_TRUE(h.call("create_folder", {{"storageId", 65537}, {"name", "new" + tag}, {"parentHandle", root}})
                    .contains("ok"));
    EXPECT_TRUE(h.call("upload", {{"args", {65537, (tmp.path() / ("up" + tag + ".txt")).string(), root, 1, false, false,
                                            false}}})
                    .contains("ok"));
    EXPECT_TRUE(h.call("upload_folder",
                       {{"args", {65537, (tmp.path() / ("tree" + tag)).string(), root, 2, false, false, "Refuse"}}})
                    .contains("ok"));
    EXPECT_EQ(h.call("move_objects", {{"storageId", 65537}, {"objectHandles", {photo}}, {"destStorageId", 65537},
                                      {"destParentHandle", root}})
                  .value("ok", shell::Json(nullptr)),
              1);
    for (const auto& name : {"new" + tag, "up" + tag + ".txt", "tree" + tag, std::string("a.jpg")}) {
      const auto found = h.sim("find", {{"path", "/Internal storage/" + name}}).at("object");
      ASSERT_FALSE(found.is_null()) << name;
      EXPECT_EQ(found.at("parent"), 0) << name;
    }
    for (const auto& request : h.requests()) EXPECT_EQ(request.find("4294967295"), std::string::npos) << request;
    // Put the photo back for the next round.
    ASSERT_TRUE(h.call("move_objects", {{"storageId", 65537}, {"objectHandles", {photo}}, {"destStorageId", 65537},
                                        {"destParentHandle", h.handle_of("/Internal storage/DCIM")}})
                    .contains("ok"));
  }
  const auto beyond = h.call("walk", {{"storageId", 65537}, {"parentHandle", std::uint64_t{1} << 32}});
  EXPECT_EQ(beyond.value("err", ""), "Handle 4294967296 does not name a single Object on the Device.");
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
  EXPECT_EQ(reply->at("ok"), shell::Json::array());

  h.send(R"({"id":2,"cmd":"plugin:dialog|open","args":{"multiple":true}})");
  auto dialog = h.next_with("dialog", "open");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->at("options").at("multiple"), true);
  h.send(R"({"answer":["/a","/b"]})");
  reply = h.next_with("id", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), shell::Json::parse(R"(["/a","/b"])"));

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
  EXPECT_EQ(drop->at("payload").at("paths"), shell::Json::parse(R"(["/x"])"));

  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

// The lines the harness writes until `done` says enough, or nothing came for a while.
std::vector<shell::Json> read_until(Harness& h, const std::function<bool(const std::vector<shell::Json>&)>& done) {
  std::vector<shell::Json> lines;
  while (!done(lines)) {
    auto line = h.next();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

TEST(Harness, EveryLineOfAThousandMixedOnesIsAnsweredOnce) {
  testing::TempFolder tmp;
  Harness h({"--sim", write_fixture(tmp.path()).string()}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));
  // Of every ten lines: five commands, three dialogs (each answered by an answer queued
  // just before it), a menu choice and a line that is not JSON. Sent from a thread of
  // their own while this one reads (the pipes would fill up otherwise).
  constexpr int kLines = 1000;
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) {
      const int kind = i % 10;
      if (kind < 5) {
        const char* cmd = kind % 2 == 0 ? "list_devices" : "local_dirs";
        h.send(fmt::format(R"({{"id":{},"cmd":"{}","args":{{"paths":["/"]}}}})", i, cmd));
      } else if (kind < 8) {
        h.send(R"({"answer":true})");
        h.send(fmt::format(R"({{"id":{},"cmd":"plugin:dialog|ask","args":{{"message":"Go?"}}}})", i));
      } else if (kind == 8) {
        h.send(R"({"menu":"show_log"})");
      } else {
        h.send("not json");
      }
    }
  });
  struct Counts {
    std::map<std::string, int> replies;
    int dialogs = 0, answer_acks = 0, menu_acks = 0, errors = 0;
    void add(const shell::Json& l) {
      if (l.contains("id")) ++replies[l.at("id").dump()];
      if (l.contains("dialog")) ++dialogs;
      if (l.contains("ack")) ++(l.at("ack") == "menu" ? menu_acks : answer_acks);
      if (l.contains("error")) ++errors;
    }
  } counts;
  constexpr int kReplies = kLines * 8 / 10;
  constexpr int kDialogs = kLines * 3 / 10;
  constexpr int kOthers = kLines / 10;
  (void)read_until(h, [&](const std::vector<shell::Json>& seen) {
    if (seen.empty()) return false;
    counts.add(seen.back());
    return static_cast<int>(counts.replies.size()) == kReplies && counts.dialogs == kDialogs &&
           counts.answer_acks == kDialogs && counts.menu_acks == kOthers && counts.errors == kOthers;
  });
  writer.join();
  // A doubled line may still be on its way: read up to one more answer.
  h.send(R"({"id":"last","cmd":"list_devices"})");
  while (auto line = h.next()) {
    if (line->contains("id") && line->at("id") == "last") break;
    counts.add(*line);
  }
  EXPECT_EQ(static_cast<int>(counts.replies.size()), kReplies);
  for (const auto& [id, count] : counts.replies) EXPECT_EQ(count, 1) << "reply " << id;
  EXPECT_EQ(counts.dialogs, kDialogs);
  EXPECT_EQ(counts.answer_acks, kDialogs);
  EXPECT_EQ(counts.menu_acks, kOthers);
  EXPECT_EQ(counts.errors, kOthers);
}

TEST(Harness, CheckItemsKeepAndFlipTheirState) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));
  struct Step {
    const char* item;
    const char* event;
    bool value;
  };
  // Both start unchecked; each choice flips the item before the handler reads it.
  const Step steps[] = {
      {"verify_checksum", "options:verify-checksum", true},
      {"verify_checksum", "options:verify-checksum", false},
      {"show_hidden", "options:show-hidden", true},
      {"verify_checksum", "options:verify-checksum", true},
      {"show_hidden", "options:show-hidden", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.item);
    h.send(fmt::format(R"({{"menu":"{}"}})", step.item));
    auto event = h.next_with("event", step.event);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at("payload"), step.value);
  }
}

// A storage mirrored from a folder whose names are not all UTF-8.
std::filesystem::path write_mirror_fixture(const std::filesystem::path& dir) {
  std::filesystem::create_directory(dir / "files");
  for (int i = 0; i < 44; ++i) std::ofstream(dir / "files" / fmt::format("f{:02}.txt", i)) << "x";
  std::ofstream(dir / "files" / "bad\xff.txt") << "x";
  const auto path = dir / "mirror.json";
  std::ofstream(path) << R"({"storages": [{"description": "Internal storage", "mirror": "files"}]})";
  return path;
}

TEST(Harness, NamesThatAreNotUtf8ReachThePageWithReplacementCharacters) {
  testing::TempFolder tmp;
  Harness h({"--sim", write_mirror_fixture(tmp.path()).string()}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));
  h.send(R"({"id":1,"cmd":"connect_device"})");
  auto reply = h.next_with("id", 1);
  ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
  h.send(R"({"id":2,"cmd":"list_storages"})");
  reply = h.next_with("id", 2);
  ASSERT_TRUE(reply && reply->contains("ok"));
  const std::uint64_t storage = reply->at("ok").at(0).at("id").get<std::uint64_t>();
  const std::string replaced = "bad\xEF\xBF\xBD.txt";
  const auto has_replaced = [&](const shell::Json& entries) {
    for (const auto& e : entries)
      if (e.at("name") == replaced) return true;
    return false;
  };

  h.send(fmt::format(R"({{"id":3,"cmd":"walk","args":{{"storageId":{}}}}})", storage));
  reply = h.next_with("id", 3);
  ASSERT_TRUE(reply && reply->contains("ok")) << (reply ? reply->dump() : "no reply");
  EXPECT_EQ(reply->at("ok").at("entries").size(), 45u);
  EXPECT_TRUE(has_replaced(reply->at("ok").at("entries")));

  h.send(fmt::format(R"({{"id":4,"cmd":"walk_streaming","args":{{"tabId":"t","storageId":{}}}}})", storage));
  std::size_t streamed = 0;
  bool found = false;
  auto lines = read_until(h, [&](const std::vector<shell::Json>& seen) {
    if (seen.empty()) return false;
    const shell::Json& l = seen.back();
    if (l.contains("event") && l.at("event") == "walk:chunk") {
      streamed += l.at("payload").at("entries").size();
      found = found || has_replaced(l.at("payload").at("entries"));
      return l.at("payload").at("done").get<bool>();
    }
    return false;
  });
  EXPECT_EQ(streamed, 45u) << "no chunk is dropped";
  EXPECT_TRUE(found);
}

TEST(Harness, QuitWithAThreeButtonQuestionOpenAnswersItAsClosedAndExits) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));
  h.send(R"({"id":1,"cmd":"ask_three","args":{"title":"Taken","message":"Merge?","buttons":["Merge","Keep Both","Cancel"]}})");
  ASSERT_TRUE(h.next_with("dialog", "ask_three"));
  h.send(R"({"quit":true})");
  auto reply = h.next_with("id", 1);
  ASSERT_TRUE(reply) << "the question was never answered";
  EXPECT_EQ(reply->at("ok"), 2) << "closed, the question answers with its last button";
  EXPECT_EQ(h.wait_exit(), 0);
}

// A big Object read so slowly that a download of it takes half a minute at least (256
// windows of a tenth of a second each), far longer than the bound on the quit below.
// Waits for the harness, connects and lists the storage's root: the listing's reply, if any.
std::optional<shell::Json> connect_and_list_root(Harness& h) {
  if (!h.next_with("ready")) return std::nullopt;
  h.send(R"({"id":1,"cmd":"connect_device"})");
  if (!h.next_with("id", 1)) return std::nullopt;
  h.send(R"({"id":2,"cmd":"walk","args":{"storageId":65537}})");
  return h.next_with("id", 2);
}

std::filesystem::path write_slow_fixture(const std::filesystem::path& dir) {
  const auto path = dir / "slow.json";
  std::ofstream(path) << R"({
    "storages": [{"description": "Internal storage", "objects": [{"name": "big.bin", "size": 2147483648}]}],
    "faults": [{"fault": "latency", "op": "read_partial", "ms": 100}, {"fault": "latency", "op": "read_whole", "ms": 100}]
  })";
  return path;
}

TEST(Harness, QuitDuringALongDownloadExitsWithinSecondsWithNothingUnderTheFinalName) {
  testing::TempFolder tmp;
  const auto out = tmp.path() / "out";
  std::filesystem::create_directory(out);
  Harness h({"--sim", write_slow_fixture(tmp.path()).string()}, tmp.path());
  auto listed = connect_and_list_root(h);
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no reply");
  const shell::Json args = {{"storage_id", 65537},
                     {"object_handle", listed->at("ok").at("entries").at(0).at("handle")},
                     {"local_path", (out / "big.bin").string()},
                     {"transfer_id", 1},
                     {"delete_source", false},
                     {"verify_checksum", false}};
  h.send(shell::Json{{"id", 3}, {"cmd", "download"}, {"args", {{"args", args}}}}.dump());
  ASSERT_TRUE(h.next_with("event", "transfer:progress"));

  const auto quit = std::chrono::steady_clock::now();
  h.send(R"({"quit":true})");
  auto reply = h.next_with("id", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("err", ""), "Transfer cancelled");
  EXPECT_EQ(h.wait_exit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(15));
  EXPECT_FALSE(std::filesystem::exists(out / "big.bin"));
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "no scratch file is left either";
}

std::filesystem::path write_folder_fixture(const std::filesystem::path& dir) {
  const auto path = dir / "folders.json";
  std::ofstream(path) << R"({
    "storages": [{"id": 65537, "description": "Internal storage", "objects": [
      {"name": "DCIM", "folder": true, "children": [{"name": "a.jpg", "size": 1000}]},
      {"name": "b.bin", "size": 5000}
    ]}]
  })";
  return path;
}

TEST(Harness, LocalCommandsAnswerWhileAFrozenPhoneHoldsEveryDeviceWorker) {
  testing::TempFolder tmp;
  const auto out = tmp.path() / "out";
  std::filesystem::create_directory(out);
  Harness h({"--sim", write_folder_fixture(tmp.path()).string()}, tmp.path());
  auto listed = connect_and_list_root(h);
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no reply");
  const auto& entries = listed->at("ok").at("entries");
  ASSERT_EQ(entries.size(), 2u);
  const shell::Json folder = entries.at(0).at("handle");
  const shell::Json file = entries.at(1).at("handle");

  // The phone stops answering: every request the commands below make blocks until it is
  // unplugged.
  for (const char* op : {"list", "storages", "storage", "object_info", "read_partial", "read_whole"}) {
    h.send(shell::Json{{"sim", "fault"}, {"fault", {{"fault", "hang"}, {"op", op}, {"from_call", 1}}}}.dump());
    ASSERT_TRUE(h.next_with("ack", "sim"));
  }
  // More device commands than the program has device workers: clicks on folders, tabs,
  // sizes, storages and downloads.
  constexpr int kDeviceCalls = 20;
  std::set<int> device_ids;
  for (int i = 0; i < kDeviceCalls; ++i) {
    const int id = 100 + i;
    device_ids.insert(id);
    shell::Json line = {{"id", id}};
    switch (i % 5) {
      case 0: line.update({{"cmd", "walk"}, {"args", {{"storageId", 65537}, {"parentHandle", folder}}}}); break;
      case 1:
        line.update({{"cmd", "walk_streaming"},
                     {"args", {{"tabId", fmt::format("t{}", i)}, {"storageId", 65537}, {"parentHandle", folder}}}});
        break;
      case 2: line.update({{"cmd", "folder_size"}, {"args", {{"storageId", 65537}, {"objectHandle", folder}}}}); break;
      case 3: line.update({{"cmd", "list_storages"}}); break;
      default: {
        const shell::Json args = {{"storage_id", 65537}, {"object_handle", file},
                                  {"local_path", (out / fmt::format("b{}.bin", i)).string()},
                                  {"transfer_id", i}, {"delete_source", false}, {"verify_checksum", false}};
        line.update({{"cmd", "download"}, {"args", {{"args", args}}}});
      }
    }
    h.send(line.dump());
  }

  // Commands that never touch the device answer while every device command waits.
  const auto exported = tmp.path() / "exported.log";
  h.send(shell::Json{{"id", 201}, {"cmd", "local_dirs"}, {"args", {{"paths", {out.string(), (out / "none").string()}}}}}.dump());
  h.send(shell::Json{{"id", 202}, {"cmd", "export_log"},
                     {"args", {{"path", exported.string()}, {"contents", "one line"}, {"redact", false}}}}
             .dump());
  h.send(R"({"id":203,"cmd":"list_devices"})");
  std::map<int, shell::Json> local;
  while (local.size() < 3) {
    auto line = h.next();
    ASSERT_TRUE(line) << "a local command waited behind the frozen phone; answered: " << local.size();
    if (!line->contains("id")) continue;
    const int id = line->at("id").get<int>();
    ASSERT_FALSE(device_ids.contains(id)) << "a device command ended while the phone was frozen: " << line->dump();
    local[id] = *line;
  }
  EXPECT_EQ(local[201].at("ok"), shell::Json::parse("[true,false]")) << local[201].dump();
  EXPECT_EQ(local[202].at("ok"), nullptr) << local[202].dump();
  EXPECT_EQ(local[203].at("ok").size(), 1u) << local[203].dump();
  std::string written;
  std::getline(std::ifstream(exported), written);
  EXPECT_EQ(written, "one line");

  // A cancel is not a device command either: it answers while the device commands wait.
  h.send(R"({"id":300,"cmd":"cancel_transfer"})");
  for (;;) {
    auto line = h.next();
    ASSERT_TRUE(line) << "the cancel waited behind the frozen phone";
    if (!line->contains("id")) continue;
    ASSERT_FALSE(device_ids.contains(line->at("id").get<int>())) << line->dump();
    EXPECT_EQ(*line, shell::Json::parse(R"({"id":300,"ok":null})"));
    break;
  }
  // Pulling the plug ends every device command, queued ones too, with an error.
  h.send(R"({"sim":"unplug"})");
  std::set<int> ended;
  while (ended.size() < device_ids.size()) {
    auto line = h.next();
    ASSERT_TRUE(line) << "device commands still waiting after the unplug: " << device_ids.size() - ended.size();
    if (!line->contains("id") || !device_ids.contains(line->at("id").get<int>())) continue;
    EXPECT_TRUE(line->contains("err")) << line->dump();
    ended.insert(line->at("id").get<int>());
  }
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "a download that failed left something behind";
  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Harness, HostileInputIsRefusedAndTheHarnessKeepsAnswering) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  ASSERT_TRUE(h.next_with("event", "log:line"));

  // 50,000 levels in an argument: refused at parse time, not a stack overflow.
  std::string deep = R"({"id":1,"cmd":"list_devices","args":{"x":)";
  deep += std::string(50'000, '[') + std::string(50'000, ']') + "}}";
  h.send(deep);
  auto refused = h.next_with("error");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->at("error"), "invalid line: the JSON text nests deeper than 64 levels");

  // A broken line holding megabytes is quoted in part.
  h.send(R"({"id":2,"cmd":"walk","args":{"storageId":")" + std::string(10 << 20, 'x'));
  refused = h.next_with("error");
  ASSERT_TRUE(refused);
  EXPECT_LT(refused->at("error").get<std::string>().size(), 1000u);

  // A well-formed value of megabytes of the wrong type, likewise.
  h.send(R"({"id":3,"cmd":"walk","args":{"storageId":")" + std::string(10 << 20, 'x') + R"("}})");
  auto reply = h.next_with("id", 3);
  ASSERT_TRUE(reply);
  const std::string complaint = reply->at("err").get<std::string>();
  EXPECT_LT(complaint.size(), 1000u);
  EXPECT_TRUE(complaint.ends_with("… (10485760 bytes), expected u64")) << complaint;

  // An export onto a pipe is refused at once instead of waiting for a reader.
  const auto pipe = tmp.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  h.send(shell::Json{{"id", 4}, {"cmd", "export_log"}, {"args", {{"path", pipe.string()}, {"contents", "x"}, {"redact", false}}}}
             .dump());
  reply = h.next_with("id", 4);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->at("err").get<std::string>().starts_with("Could not write " + pipe.string() + ": not a regular file"))
      << reply->dump();

  // A page line of a megabyte reaches the log cut short.
  h.send(shell::Json{{"id", 5}, {"cmd", "log_from_frontend"},
              {"args", {{"lines", {{{"level", "warn"}, {"message", std::string(1 << 20, 'm')}, {"fields", shell::Json::object()}}}}}}}
             .dump());
  // The line's event and the reply may come in either order.
  std::optional<shell::Json> logged;
  reply.reset();
  while (!(reply && logged)) {
    auto next = h.next();
    ASSERT_TRUE(next) << "no reply or no line";
    if (next->contains("id") && next->at("id") == 5) reply = next;
    if (next->value("event", "") == "log:line" &&
        next->at("payload").get<std::string>().find(" WARN mmmm") != std::string::npos)
      logged = next;
  }
  EXPECT_EQ(reply->at("ok"), nullptr);
  const std::string text = logged->at("payload").get<std::string>();
  EXPECT_LT(text.size(), 17'000u);
  EXPECT_NE(text.find("… (1048576 bytes)"), std::string::npos) << text.substr(text.size() - std::min<std::size_t>(text.size(), 80));

  h.send(R"({"id":6,"cmd":"list_devices"})");
  reply = h.next_with("id", 6);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), shell::Json::array());
  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

// The page logs a name that holds line breaks and " key=" text; the export of the panel's
// lines, redacted, holds that call as one line with the name hashed whole.
TEST(Harness, APageLineWithAForgedNameIsExportedAsOneLineWithTheNameHashed) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  ASSERT_TRUE(h.next_with("event", "log:line"));
  const std::string name = "x\nFAKE1 ERROR forged\r\n2026-01-01T00:00:00Z ERROR FAKE2 size=2 SECRETA1.jpg";
  h.send(shell::Json{{"id", 1}, {"cmd", "log_from_frontend"},
                     {"args", {{"lines", {{{"level", "info"}, {"message", "downloading"}, {"fields", {{"file", name}}}}}}}}}
             .dump());
  std::optional<shell::Json> reply;
  std::vector<std::string> lines;  // the page's lines, kept without their line feed as the panel keeps them
  while (!(reply && !lines.empty() && lines.back().find("downloading") != std::string::npos)) {
    auto next = h.next();
    ASSERT_TRUE(next) << "no reply or no line";
    if (next->contains("id") && next->at("id") == 1) reply = next;
    if (next->value("event", "") == "log:line") {
      std::string line = next->at("payload").get<std::string>();
      if (line.ends_with('\n')) line.pop_back();
      lines.push_back(line);
    }
  }
  EXPECT_EQ(reply->at("ok"), nullptr);

  const auto out = tmp.path() / "redacted.log";
  h.send(shell::Json{{"id", 2}, {"cmd", "export_log"},
                     {"args", {{"path", out.string()}, {"contents", lines.back()}, {"redact", true}}}}
             .dump());
  reply = h.next_with("id", 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), nullptr) << reply->dump();
  std::ifstream in(out, std::ios::binary);
  const std::string exported{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // One line, and nothing of the name but its hash.
  EXPECT_TRUE(std::regex_match(exported, std::regex(R"([-0-9T:.]+Z  INFO downloading file=#[0-9a-f]{8,16})")))
      << exported;
  for (const char* leaked : {"FAKE", "forged", "size=2", "SECRETA1"})
    EXPECT_EQ(exported.find(leaked), std::string::npos) << leaked;
  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

}  // namespace
}  // namespace porvale::app::harness
