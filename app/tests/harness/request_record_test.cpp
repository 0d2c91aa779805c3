// Through the built porvale-harness: the simulated phone keeps its request record only when
// the harness was started to keep it, and a record that is off says so instead of reading
// as a phone that was asked nothing.
#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "harness_process.hpp"

namespace porvale::app::harness {
namespace {

using testing::HarnessProcess;
using Json = HarnessProcess::Json;

struct Case {
  const char* name;
  std::vector<std::string> flags;
  bool kept;
};

// GoogleTest calls this to print the parameter of a case; without it the struct would be shown as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RequestRecord : public ::testing::TestWithParam<Case> {};

TEST_P(RequestRecord, IsKeptOnlyWhenAsked) {
  ASSERT_TRUE(std::filesystem::exists(testing::harness_path())) << testing::harness_path();
  testing::TempFolder tmp;
  const auto fixture = tmp.path() / "phone.json";
  // The temporary stream is closed at the end of this statement, so the fixture is complete on
  // disk before the harness process starts. Storage 65537 is the one walked below and looked for
  // in the record.
  std::ofstream(fixture) << R"({"storages": [{"id": 65537, "objects": [{"name": "a.txt", "content": "hi"}]}]})";
  HarnessProcess h(fixture, tmp.path(), GetParam().flags);
  ASSERT_TRUE(h.started());
  ASSERT_TRUE(h.wait_for([](const Json& l) { return l.contains("ready"); }));
  auto connected = h.call("connect_device");
  ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");
  auto listed = h.call("walk", {{"storageId", 65537}});
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no answer");

  // Takes the line count before sending, so that the wait looks past answers to earlier
  // operations. When no matching line comes the result is null, on which contains is false and the
  // checks below fail with the dump.
  const auto ask = [&](const char* op) {
    const std::size_t from = h.line_count();
    h.send({{"sim", op}});
    return h.wait_for([](const Json& l) { return l.contains("ack") || l.contains("error"); }, from).value_or(nullptr);
  };
  const auto record = ask("requests");
  if (GetParam().kept) {
    ASSERT_TRUE(record.contains("requests")) << record.dump();
    EXPECT_NE(std::find(record["requests"].begin(), record["requests"].end(), "list 65537 root"),
              record["requests"].end())
        << record.dump();
    EXPECT_EQ(ask("clear_requests").value("ack", ""), "sim");
    // After a clear, a kept record reads as an empty array, which stays distinct from the error
    // that a switched-off record gives.
    EXPECT_EQ(ask("requests")["requests"], Json::array());
  } else {
    ASSERT_TRUE(record.contains("error")) << record.dump();
    EXPECT_NE(record["error"].get<std::string>().find("--record-requests"), std::string::npos) << record.dump();
    // Clearing is acknowledged even with the record off; reading it is what fails.
    EXPECT_EQ(ask("clear_requests").value("ack", ""), "sim");
  }
  EXPECT_EQ(h.quit(), 0);
}

// GoogleTest builds the test names from the generator, so case names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Harness, RequestRecord,
                         ::testing::Values(Case{"ByDefaultOff", {}, false},
                                           Case{"WithRecordRequests", {"--record-requests"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace porvale::app::harness
