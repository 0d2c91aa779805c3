// Through the built porvale-harness on a simulated phone: ending and opening a session
// never queue behind the requests a frozen phone holds, and questions waiting for the
// user hold no worker that local commands need.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "file_helpers.hpp"
#include "harness_process.hpp"

namespace porvale::app::harness {
namespace {

using testing::HarnessProcess;
using Json = HarnessProcess::Json;
using namespace std::chrono_literals;

constexpr const char* kFixture = R"({
  "device": {"manufacturer": "Acme", "model": "Phone 1", "serial_number": "X1"},
  "storages": [{"id": 65537, "description": "Internal storage", "objects": [
    {"name": "DCIM", "folder": true, "children": [{"name": "a.jpg", "size": 1000}]}]}]
})";

class FrozenPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(testing::harness_path()))
        << "build porvale-harness first: " << testing::harness_path();
    const auto fixture = tmp_.path() / "phone.json";
    std::ofstream(fixture) << kFixture;
    h_.emplace(fixture, tmp_.path(), std::vector<std::string>{"--record-requests"});
    ASSERT_TRUE(h_->started());
    ASSERT_TRUE(h_->wait_for([](const Json& l) { return l.contains("ready"); }));
  }

  HarnessProcess& h() { return *h_; }

  // Sends a command without waiting for its answer (ids from 100 on, apart from call()'s).
  void send(int id, const std::string& cmd, Json args = Json::object()) {
    h().send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
  }
  // The answer of command `id`, if it comes within `timeout`.
  std::optional<Json> answer(int id, std::chrono::milliseconds timeout) {
    return h().wait_for([id](const Json& l) { return l.contains("id") && l["id"] == id; }, 0, timeout);
  }
  // The ids among `ids` that have an answer by now.
  std::vector<int> answered(const std::vector<int>& ids) {
    std::vector<int> out;
    for (const auto& line : h().lines())
      if (line.contains("id") && line["id"].is_number_integer())
        if (std::find(ids.begin(), ids.end(), line["id"].get<int>()) != ids.end()) out.push_back(line["id"]);
    return out;
  }

  // Whether the phone has received `count` requests since its record was cleared.
  bool requests_reach(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      const std::size_t from = h().line_count();
      h().send({{"sim", "requests"}});
      auto record = h().wait_for([](const Json& l) { return l.value("sim", "") == "requests"; }, from, 5s);
      if (!record) return false;
      if ((*record)["requests"].size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // How many commands still held the Device when a session was closed, from the close's
  // warning; -1 without one.
  int outstanding_at_close() {
    for (const auto& l : h().lines()) {
      if (l.value("event", "") != "log:line") continue;
      const std::string text = l["payload"].get<std::string>();
      if (text.find("closing the session while commands still hold the Device") == std::string::npos) continue;
      const auto at = text.find("outstanding=");
      if (at != std::string::npos) return std::stoi(text.substr(at + 12));
    }
    return -1;
  }

  testing::TempFolder tmp_;
  std::optional<HarnessProcess> h_;
};

TEST_F(FrozenPhone, EjectAndConnectAnswerWhileHungRequestsHoldEveryDeviceWorker) {
  auto connected = h().call("connect_device");
  ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
  auto listed = h().call("walk", {{"storageId", 65537}});
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no answer");
  const Json folder = (*listed)["ok"]["entries"][0]["handle"];

  // The phone stops answering, CloseSession included: every request blocks until the
  // plug is pulled.
  for (const char* op : {"list", "storages", "storage", "object_info", "close"}) {
    const std::size_t from = h().line_count();
    h().send({{"sim", "fault"}, {"fault", {{"fault", "hang"}, {"op", op}, {"from_call", 1}}}});
    ASSERT_TRUE(h().wait_for([](const Json& l) { return l.value("ack", "") == "sim"; }, from));
  }
  // More device commands than the device lane has workers; each makes one request.
  h().send({{"sim", "clear_requests"}});
  std::vector<int> hung;
  for (int i = 0; i < 24; ++i) {
    const int id = 100 + i;
    hung.push_back(id);
    switch (i % 3) {
      case 0: send(id, "walk", {{"storageId", 65537}, {"parentHandle", folder}}); break;
      case 1: send(id, "folder_size", {{"storageId", 65537}, {"objectHandle", folder}}); break;
      default: send(id, "list_storages");
    }
  }

  // One request reaches the phone and hangs there; the session lets the others through
  // one at a time, so they wait for it. The workers get a moment to take them all up.
  ASSERT_TRUE(requests_reach(1)) << "no device command reached the phone";
  std::this_thread::sleep_for(300ms);

  // Eject waits for CloseSession no longer than its 3 s limit (the wait allows for a
  // loaded machine), whatever the device lane holds.
  send(200, "eject_device");
  auto ejected = answer(200, 10s);
  EXPECT_EQ(ejected, Json::parse(R"({"id":200,"ok":null})")) << "Eject waited behind the frozen phone's requests";
  // Every device worker held the session when Eject closed it.
  if (ejected) {
    EXPECT_GE(outstanding_at_close(), 16) << "the device lane was not full when Eject ran";
  }

  // A new session opens while the old one's requests still hang.
  send(201, "connect_device");
  auto reconnected = answer(201, 10s);
  ASSERT_TRUE(reconnected) << "Connect waited behind the old session's requests";
  EXPECT_EQ((*reconnected)["ok"]["model"], "Phone 1") << reconnected->dump();

  // Pulling the plug ends every one of them with an error.
  h().send({{"sim", "unplug"}});
  for (int id : hung) {
    auto line = answer(id, 20s);
    ASSERT_TRUE(line) << "still waiting after the unplug: " << id;
    EXPECT_TRUE(line->contains("err")) << line->dump();
  }
}

TEST_F(FrozenPhone, LocalCommandsAnswerWhileQuestionsWaitForTheUser) {
  // More open questions than the local lane has workers.
  constexpr int kQuestions = 6;
  for (int i = 0; i < kQuestions; ++i)
    send(100 + i, "ask_three",
         {{"title", fmt::format("q{}", i)}, {"message", "Merge?"}, {"buttons", {"Merge", "Keep Both", "Cancel"}}});
  // Every question is shown; none waits for a worker. The harness answers the oldest one
  // first, so the order they were shown in says which answer goes where.
  std::vector<int> shown;
  std::size_t from = 0;
  while (shown.size() < kQuestions) {
    std::size_t at = 0;
    auto dialog = h().wait_for([](const Json& l) { return l.value("dialog", "") == "ask_three"; }, from, 10s, &at);
    if (!dialog) break;
    shown.push_back(100 + std::stoi((*dialog)["options"]["title"].get<std::string>().substr(1)));
    from = at + 1;
  }
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(kQuestions)) << "a question waited for a worker";

  const auto exported = tmp_.path() / "exported.log";
  send(200, "local_dirs", {{"paths", {tmp_.path().string(), (tmp_.path() / "none").string()}}});
  send(201, "list_devices");
  send(202, "export_log", {{"path", exported.string()}, {"contents", "one line"}, {"redact", false}});
  auto dirs = answer(200, 10s);
  auto devices = answer(201, 10s);
  auto log = answer(202, 10s);
  ASSERT_TRUE(dirs && devices && log) << "a local command waited behind the open questions";
  EXPECT_EQ((*dirs)["ok"], Json::parse("[true,false]")) << dirs->dump();
  EXPECT_EQ((*devices)["ok"].size(), 1u) << devices->dump();
  EXPECT_EQ(*log, Json::parse(R"({"id":202,"ok":null})"));
  EXPECT_TRUE(answered(shown).empty()) << "a question answered before the user did";

  // The user answers: each question gets its own choice.
  std::map<int, int> chosen;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    chosen[shown[k]] = static_cast<int>(k % 3);
    h().send({{"answer", chosen[shown[k]]}});
  }
  for (const auto& [id, choice] : chosen) {
    auto line = answer(id, 10s);
    ASSERT_TRUE(line) << "question " << id << " was answered but did not reply";
    EXPECT_EQ((*line)["ok"], choice) << line->dump();
  }
}

}  // namespace
}  // namespace porvale::app::harness
