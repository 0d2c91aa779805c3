// The harness while the phone is slow or frozen: a quit with a question open or during a
// long download, and the local commands that answer while every Device worker is held.
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "file_helpers.hpp"
#include "harness_child.hpp"

namespace porvale::app::harness {
namespace {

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

// Waits for the harness, connects and lists the storage's root: the listing's reply, if any.
std::optional<shell::Json> connect_and_list_root(Harness& h) {
  if (!h.next_with("ready")) return std::nullopt;
  h.send(R"({"id":1,"cmd":"connect_device"})");
  if (!h.next_with("id", 1)) return std::nullopt;
  h.send(R"({"id":2,"cmd":"walk","args":{"storageId":65537}})");
  return h.next_with("id", 2);
}

// A big Object read so slowly that a download of it takes half a minute at least (256
// windows of a tenth of a second each), far longer than the bound on the quit below.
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

}  // namespace
}  // namespace porvale::app::harness
