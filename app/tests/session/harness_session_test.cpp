// End to end through porvale-harness with a simulated phone: list devices, connect, list
// storages, walk and stream folders, lose the device and connect again.
#include <fstream>

#include <gtest/gtest.h>

#include "harness_process.hpp"
#include "file_helpers.hpp"

namespace porvale::app::session {
namespace {

using testing::HarnessProcess;
using Json = HarnessProcess::Json;

constexpr const char* kFixture = R"({
  "device": {"manufacturer": "Porvale", "model": "Harness Phone", "serial_number": "HP1", "device_version": "2.0"},
  "also_attached": [{"vendor_id": 4660, "product_id": 1, "product": "Second", "serial": null}],
  "storages": [
    {"id": 65537, "description": "Internal storage", "objects": [
      {"name": "hundred", "folder": true, "generate": {"count": 100, "prefix": "IMG_", "suffix": ".jpg", "size": 10}},
      {"name": "notes.txt", "content": "buy milk\n"}
    ]},
    {"id": 131073, "description": "SD card", "capacity": 1000, "free": 10}
  ]
})";

class HarnessSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(testing::harness_path()))
        << "build porvale-harness first: " << testing::harness_path();
    fixture_ = temp_.path() / "phone.json";
    std::ofstream(fixture_) << kFixture;
    harness_.emplace(fixture_, temp_.path());
    ASSERT_TRUE(harness_->started());
    ASSERT_TRUE(harness_->wait_for([](const Json& l) { return l.contains("ready"); }));
  }

  HarnessProcess& h() { return *harness_; }

  // The answer of a command that must succeed.
  Json ok(const std::string& cmd, Json args = Json::object()) {
    auto line = h().call(cmd, std::move(args));
    if (!line) {
      ADD_FAILURE() << cmd << ": no answer";
      return nullptr;
    }
    if (!line->contains("ok")) {
      ADD_FAILURE() << cmd << ": " << line->dump();
      return nullptr;
    }
    return (*line)["ok"];
  }

  // Streams a folder for `tab` and returns the events of that walk from the first line
  // after the call up to and including its closing chunk.
  std::pair<std::optional<Json>, std::vector<Json>> stream(const std::string& tab, Json parent) {
    const std::size_t from = h().line_count();
    auto answer = h().call("walk_streaming", {{"tabId", tab}, {"storageId", 65537}, {"parentHandle", parent}});
    std::size_t closing = 0;
    auto done = h().wait_for(
        [&](const Json& l) {
          return l.value("event", "") == "walk:chunk" && l["payload"]["tab_id"] == tab && l["payload"]["done"] == true;
        },
        from, std::chrono::seconds(20), &closing);
    std::vector<Json> events;
    if (!done) return {answer, events};
    auto lines = h().lines();
    // This walk's chunks and the session's own events (the background probe may announce
    // a device meanwhile; that is not this walk's business).
    for (std::size_t i = from; i <= closing; ++i) {
      const std::string name = lines[i].value("event", "");
      if ((name == "walk:chunk" && lines[i]["payload"]["tab_id"] == tab) || name == "device:disconnected" ||
          name == "device:taken")
        events.push_back(lines[i]);
    }
    return {answer, events};
  }

  std::uint64_t handle_of(const std::string& name) {
    const Json top = ok("walk", {{"storageId", 65537}});
    for (const auto& e : top["entries"])
      if (e["name"] == name) return e["handle"];
    ADD_FAILURE() << name << " not at the top level";
    return 0;
  }

  ::porvale::app::testing::TempFolder temp_;
  std::filesystem::path fixture_;
  std::optional<HarnessProcess> harness_;
};

// The event names of a walk, with data chunks as "chunk:<entries>/<total>" and the
// closing chunk as "done/<total>".
std::vector<std::string> trace(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e["event"] != "walk:chunk") {
      out.push_back(e["event"].get<std::string>());
      continue;
    }
    const auto& p = e["payload"];
    const std::string total = std::to_string(p["total"].get<std::uint64_t>());
    out.push_back(p["done"] == true ? "done/" + total : "chunk:" + std::to_string(p["entries"].size()) + "/" + total);
  }
  return out;
}

TEST_F(HarnessSession, BrowseLoseTheDeviceAndConnectAgain) {
  // Devices before any session.
  Json devices = ok("list_devices");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1]["product"], "Second");

  // Browsing before a connect.
  auto early = h().call("list_storages");
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["err"], "No device connected");

  EXPECT_EQ(ok("connect_device").dump(),
            R"({"manufacturer":"Porvale","model":"Harness Phone","serial_number":"HP1","device_version":"2.0","can_move":true,"epoch":1})");
  Json storages = ok("list_storages");
  ASSERT_EQ(storages.size(), 2u);
  EXPECT_EQ(storages[1]["description"], "SD card");

  // The top level, one-shot, with parentHandle null and absent alike.
  Json top = ok("walk", {{"storageId", 65537}, {"parentHandle", nullptr}});
  EXPECT_EQ(top, ok("walk", {{"storageId", 65537}}));
  ASSERT_EQ(top["entries"].size(), 2u);
  EXPECT_EQ(top["skipped"], 0);
  const std::uint64_t hundred = handle_of("hundred");

  // 100 entries in chunks of 40, 40 and 20, then the closing chunk.
  auto [answer, events] = stream("tab-a", hundred);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["ok"].dump(), R"({"total":100,"skipped":0})");
  EXPECT_EQ(trace(events), (std::vector<std::string>{"chunk:40/100", "chunk:40/100", "chunk:20/100", "done/100"}));
  EXPECT_EQ(events[0]["payload"]["entries"][0]["name"], "IMG_001.jpg");

  // A listing that breaks off with a transport failure after 45 descriptions: the first
  // chunk, the session dropped, then the closing chunk.
  h().send({{"sim", "fault"},
            {"fault", {{"fault", "list_abort"}, {"folder", "/Internal storage/hundred"}, {"after", 45}, {"kind", "Disconnected"}}}});
  auto [failed, failed_events] = stream("tab-b", hundred);
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["err"], "MTP error: device disconnected");
  EXPECT_EQ(trace(failed_events), (std::vector<std::string>{"chunk:40/100", "device:disconnected", "done/0"}));
  auto gone = h().call("list_storages");
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["err"], "No device connected");
  h().send({{"sim", "clear_faults"}});

  // Connect again, then pull the cable.
  ok("connect_device");
  ASSERT_EQ(ok("list_storages").size(), 2u);
  const std::size_t before_unplug = h().line_count();
  h().send({{"sim", "unplug"}});
  ASSERT_TRUE(h().wait_for([](const Json& l) { return l.value("ack", "") == "sim"; }, before_unplug));
  auto lost = h().call("walk_streaming", {{"tabId", "tab-c"}, {"storageId", 65537}, {"parentHandle", hundred}});
  ASSERT_TRUE(lost);
  ASSERT_TRUE(lost->contains("err"));
  // The walk meets the cut session, unless the device watch already dropped it; either
  // way the page hears that the device is gone.
  if ((*lost)["err"] == "No device connected") {
    EXPECT_TRUE(h().wait_for([](const Json& l) { return l.value("event", "") == "device:disconnected"; }, before_unplug));
  } else {
    EXPECT_EQ((*lost)["err"], "MTP error: device disconnected");
    auto closing = h().wait_for(
        [](const Json& l) { return l.value("event", "") == "walk:chunk" && l["payload"]["tab_id"] == "tab-c"; },
        before_unplug);
    ASSERT_TRUE(closing);
    EXPECT_EQ((*closing)["payload"].dump(), R"({"tab_id":"tab-c","entries":[],"total":0,"done":true})");
    // The device watch may still take the session first, between the walk's failure and
    // its drop: then the watch's departure is the one event, and it carries no reason.
    auto dropped = h().wait_for([](const Json& l) { return l.value("event", "") == "device:disconnected"; }, before_unplug);
    ASSERT_TRUE(dropped);
    if ((*dropped)["payload"].contains("reason")) {
      EXPECT_EQ((*dropped)["payload"]["reason"], "MTP error: device disconnected");
    }
  }
  EXPECT_EQ(ok("list_devices").dump(), "[]");
  auto refused = h().call("connect_device");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["err"], "MTP error: no device found");

  // Plugged in again: connect and browse as before.
  h().send({{"sim", "plug"}});
  ok("connect_device");
  ASSERT_EQ(ok("list_storages").size(), 2u);
  auto [again, again_events] = stream("tab-d", hundred);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["ok"]["total"], 100);
  EXPECT_EQ(trace(again_events).back(), "done/100");

  // Ejected: browsing answers "No device connected" again.
  EXPECT_TRUE(ok("eject_device").is_null());
  auto after_eject = h().call("walk", {{"storageId", 65537}});
  ASSERT_TRUE(after_eject);
  EXPECT_EQ((*after_eject)["err"], "No device connected");
}

}  // namespace
}  // namespace porvale::app::session
