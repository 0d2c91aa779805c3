// Drives the built porvale-harness over its JSON-line protocol with a fixture: its lines,
// events, dialogs, menus and the page's log, and the lines it refuses. The commands about
// Objects are harness_objects_test.cpp's; a quit or a frozen phone harness_busy_test.cpp's.
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "file_helpers.hpp"
#include "harness_child.hpp"

namespace porvale::app::harness {
namespace {

// One simulated phone and a second device that is merely attached, so that a listing has two
// entries, one of them without a serial number. The storage has no Objects.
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
  // The comparison is on the dumped text, so the order of the devices and of their keys counts
  // too. The phone's "model" comes out as "product" and its "serial_number" as "serial".
  EXPECT_EQ(reply->at("ok").dump(),
            R"([{"vendor_id":4660,"product_id":22136,"product":"Phone 1","serial":"X1","location_id":5},)"
            R"({"vendor_id":1,"product_id":2,"product":"Tablet","serial":null,"location_id":9}])");

  // An id may be a string and comes back as it was sent. A refused argument still gets an answer
  // under that id, so the page can match the failure to its call.
  h.send(R"({"id":"two","cmd":"walk","args":{"storageId":-1}})");
  reply = h.next_with("id", "two");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("err"), "invalid args `storageId` for command `walk`: invalid value: integer `-1`, expected u64");

  // Command names are case-sensitive: "walk" is known from the line above, "Walk" is not.
  h.send(R"({"id":3,"cmd":"Walk"})");
  reply = h.next_with("id", 3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("err"), "command Walk not found");

  // The phone is put back before the fault is set, so the error below comes from the fault and not
  // from a missing device. Waiting for each acknowledgement keeps the steps in order.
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

  // End of input is a normal way to stop, with exit code 0. `wait_exit` has no time limit, so a
  // harness that ignored it would hang the test here.
  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Harness, InspectionLinesShowWhatTheDeviceHolds) {
  testing::TempFolder tmp;
  const auto fixture = tmp.path() / "phone.json";
  // One file is given by its content and the other by its size alone. The three bytes of "hi!" are
  // what the size and base64 checks below rely on.
  std::ofstream(fixture) << R"({"storages": [{"description": "Card", "objects": [
      {"name": "DCIM", "folder": true, "children": [{"name": "a.txt", "content": "hi!"}]},
      {"name": "b.bin", "size": 5}]}]})";
  Harness h({"--sim", fixture.string(), "--record-requests"}, tmp.path());
  ASSERT_TRUE(h.next_with("ready"));

  // Sends one line and returns its acknowledgement or its error, whichever comes, passing over
  // events and other lines. `next_with` waits for a single key and would sit out its time limit on
  // a refusal. Silence gives null.
  const auto ask = [&](const std::string& line) {
    h.send(line);
    std::optional<shell::Json> answer;
    while ((answer = h.next()) && !answer->contains("ack") && !answer->contains("error")) {
    }
    return answer.value_or(shell::Json(nullptr));
  };
  // Marks folders with a slash, so one comparison checks names, kinds and order together.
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
  // The parent is given as a handle: DCIM is the first entry of the top listing, and its handle
  // must be the one the file names.
  EXPECT_EQ(found.at("object").at("parent"), top.at("objects").at(0).at("handle"));
  // A path with nothing at its end is a normal answer with a null object, unlike the refused lines
  // further down.
  EXPECT_TRUE(ask(R"({"sim":"find","path":"/Card/DCIM/none"})").at("object").is_null());
  // The bytes 68 69 21 split into the 6-bit values 26, 6, 36 and 33, which are a, G, k and h;
  // three bytes need no padding.
  EXPECT_EQ(ask(R"({"sim":"content","path":"/Card/DCIM/a.txt"})").at("base64"), "aGkh");

  struct Bad {
    const char* line;
    const char* starts;
  };
  // A file asked for its children, an unknown storage, a folder asked for its content, and a line
  // without its path. The messages are compared by their beginning only.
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
  // Listing the devices costs exactly one request, and the inspection lines around it leave no
  // entry of their own.
  EXPECT_EQ(ask(R"({"sim":"requests"})").at("requests"), shell::Json::parse(R"(["enumerate"])"));

  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Harness, EventsDialogsAndBadLines) {
  testing::TempFolder tmp;
  // Without --sim there is no simulated device: the device list is empty, and the unplug line
  // further down gets an error.
  Harness h({}, tmp.path());
  auto started = h.next_with("event", "log:line");
  ASSERT_TRUE(started);
  EXPECT_NE(started->at("payload").get<std::string>().find("Porvale started"), std::string::npos);

  h.send(R"({"id":1,"cmd":"list_devices"})");
  auto reply = h.next_with("id", 1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("ok"), shell::Json::array());

  // The command stays open while its dialog waits: the harness first writes a dialog line with the
  // options, and the reply under id 2 follows once the answer line has been sent.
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

  // A line that cannot be parsed has no id to answer under, so its error is found by the "error"
  // key.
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

  // Ends the harness while its input is still open, unlike the tests that close the pipe.
  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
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
        // Kinds 0, 2 and 4 list the devices, 1 and 3 the local folders: 300 and 200 of the 500
        // plain commands.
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
  // Tallies the output by kind. Replies are kept per id so that a doubled one shows as a count of
  // 2, where a plain total could hide it behind a lost one.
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
  // Five commands and three dialogs of every ten lines are answered by id: 800 replies, 300
  // dialogs and as many answer acknowledgements, and 100 each of menu acknowledgements and errors.
  constexpr int kReplies = kLines * 8 / 10;
  constexpr int kDialogs = kLines * 3 / 10;
  constexpr int kOthers = kLines / 10;
  (void)read_until(h, [&](const std::vector<shell::Json>& seen) {
    if (seen.empty()) return false;
    counts.add(seen.back());
    // Stops as soon as the totals are met. If a line is lost, or a count runs past its total, this
    // stays false and the reading ends with the ten seconds of silence; the checks below then
    // report the difference.
    return static_cast<int>(counts.replies.size()) == kReplies && counts.dialogs == kDialogs &&
           counts.answer_acks == kDialogs && counts.menu_acks == kOthers && counts.errors == kOthers;
  });
  // Both threads write to the same pipe, so the writer has to be finished before this one sends;
  // that also makes the next line truly the last.
  writer.join();
  // A doubled line may still be on its way: read up to one more answer.
  h.send(R"({"id":"last","cmd":"list_devices"})");
  while (auto line = h.next()) {
    if (line->contains("id") && line->at("id") == "last") break;
    counts.add(*line);
  }
  EXPECT_EQ(static_cast<int>(counts.replies.size()), kReplies);
  // With 800 different ids above and a count of 1 for each here, no reply is missing and none came
  // twice.
  for (const auto& [id, count] : counts.replies) EXPECT_EQ(count, 1) << "reply " << id;
  EXPECT_EQ(counts.dialogs, kDialogs);
  EXPECT_EQ(counts.answer_acks, kDialogs);
  EXPECT_EQ(counts.menu_acks, kOthers);
  EXPECT_EQ(counts.errors, kOthers);
}

// The two items are interleaved on purpose: the fourth step expects true again for verify_checksum
// although show_hidden was switched on in between, so the items cannot share one state.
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

TEST(Harness, HostileInputIsRefusedAndTheHarnessKeepsAnswering) {
  testing::TempFolder tmp;
  Harness h({}, tmp.path());
  ASSERT_TRUE(h.next_with("event", "log:line"));

  // 50,000 levels in an argument: refused at parse time, not a stack overflow.
  std::string deep = R"({"id":1,"cmd":"list_devices","args":{"x":)";
  // The brackets are balanced and the line is valid JSON, so its depth is the reason for the
  // refusal.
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
  // Opening a named pipe for writing normally blocks until someone opens it for reading, and
  // nobody does here. A harness that tried would stop answering, and the reply below would not
  // come.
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
  // `reply` still holds the answer to id 4. Left in place, it would let the loop end on the log
  // line alone, without the answer to id 5.
  reply.reset();
  while (!(reply && logged)) {
    auto next = h.next();
    ASSERT_TRUE(next) << "no reply or no line";
    if (next->contains("id") && next->at("id") == 5) reply = next;
    // Other log lines may come too, so the right one is picked by its level and the start of its
    // message.
    if (next->value("event", "") == "log:line" &&
        next->at("payload").get<std::string>().find(" WARN mmmm") != std::string::npos)
      logged = next;
  }
  EXPECT_EQ(reply->at("ok"), nullptr);
  const std::string text = logged->at("payload").get<std::string>();
  EXPECT_LT(text.size(), 17'000u);
  // 1 << 20 is 1,048,576, the length before the cut. On failure the last 80 bytes are printed, or
  // fewer if the text is shorter.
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
  // The name tries to look like further log lines: line breaks of both kinds, a timestamp with a
  // level, and a "size=2" field. The capital markers make leftovers easy to search for.
  const std::string name = "x\nFAKE1 ERROR forged\r\n2026-01-01T00:00:00Z ERROR FAKE2 size=2 SECRETA1.jpg";
  h.send(shell::Json{{"id", 1}, {"cmd", "log_from_frontend"},
                     {"args", {{"lines", {{{"level", "info"}, {"message", "downloading"}, {"fields", {{"file", name}}}}}}}}}
             .dump());
  std::optional<shell::Json> reply;
  std::vector<std::string> lines;  // the page's lines, kept without their line feed as the panel keeps them
  // The reply and the log line may come in either order, so both are awaited. The condition looks
  // at the last line kept, because that is the one exported below.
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
  // Binary mode and stream-buffer iterators keep the bytes as they are, so a stray line break
  // would reach the checks below.
  std::ifstream in(out, std::ios::binary);
  const std::string exported{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // One line, and nothing of the name but its hash.
  EXPECT_TRUE(std::regex_match(exported, std::regex(R"([-0-9T:.]+Z  INFO downloading file=#[0-9a-f]{8,16})")))
      << exported;
  // Fragments from several places in the name, so that hashing it only up to a space, a line break
  // or an equals sign would be caught.
  for (const char* leaked : {"FAKE", "forged", "size=2", "SECRETA1"})
    EXPECT_EQ(exported.find(leaked), std::string::npos) << leaked;
  h.send(R"({"quit":true})");
  EXPECT_EQ(h.wait_exit(), 0);
}

}  // namespace
}  // namespace porvale::app::harness
