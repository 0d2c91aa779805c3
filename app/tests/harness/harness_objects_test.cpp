// The harness's commands about Objects on a simulated phone: the handles that name no
// single Object, the root's numbers as a parent folder, and names that are not UTF-8.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "file_helpers.hpp"
#include "harness_child.hpp"

namespace porvale::app::harness {
namespace {

// A phone with a folder, a file and a file in the folder, connected; each command's
// requests to the device are read from the simulator's record.
class ConnectedHarness {
 public:
  // The fixture is written while the arguments are being built, so it is on disk before the child
  // starts. Recording is switched on for `requests()` to read back, and `dir` also becomes the
  // child's TMPDIR.
  explicit ConnectedHarness(const std::filesystem::path& dir)
      : h_({"--sim", fixture(dir).string(), "--record-requests"}, dir) {}

  // The ready line has to come first; the connect itself then uses id 1. A refusal carries "err"
  // and a missing answer is null, so both end as false.
  [[nodiscard]] bool connect() {
    if (!h_.next_with("ready")) return false;
    auto connected = call("connect_device", shell::Json::object());
    return connected.contains("ok");
  }
  // The answer line of one command.
  shell::Json call(const std::string& cmd, shell::Json args) {
    const int id = ++last_id_;
    h_.send(shell::Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    // Lines with another id or none, such as events, are read and thrown away. After ten seconds
    // of silence the result is null, which callers meet as a missing "ok" or an exception from
    // `at`.
    return h_.next_with("id", id).value_or(shell::Json(nullptr));
  }
  // These lines carry no id and their answers are matched by "ack" alone, so one has to be
  // answered before the next is sent.
  shell::Json sim(const std::string& op, shell::Json line = shell::Json::object()) {
    line["sim"] = op;
    h_.send(line.dump());
    return h_.next_with("ack", "sim").value_or(shell::Json(nullptr));
  }
  // Paths start with the storage's description. For a path that leads nowhere "object" is null,
  // and `at("handle")` then throws and fails the test.
  std::uint64_t handle_of(const std::string& path) { return sim("find", {{"path", path}}).at("object").at("handle"); }
  std::vector<std::string> requests() { return sim("requests").at("requests"); }

 private:
  // Static because it runs in the constructor's initialiser list, before `h_` exists.
  static std::filesystem::path fixture(const std::filesystem::path& dir) {
    const auto path = dir / "phone.json";
    // The stream is a temporary that closes at the end of the statement, so the text is complete
    // before the path is handed on. The storage id is fixed at 65537 so that the tests can write
    // it into their commands.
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
  // Declared before the harness so that it is destroyed after it: the child is killed and reaped
  // while `tmp` is still alive.
  testing::TempFolder tmp;
  ConnectedHarness h(tmp.path());
  ASSERT_TRUE(h.connect());
  const std::uint64_t photo = h.handle_of("/Internal storage/DCIM/a.jpg");
  const std::string local = (tmp.path() / "down.bin").string();
  // One command and the way it takes its handle. The capturing functions refer to `photo`, `local`
  // and `tmp`, which outlive the table.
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
         // The good handle stands first, so a check made one Object at a time during the move
         // would come too late: the photo would have moved already.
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
  // The third value is 4294967296, one more than 32 bits can hold. Three handles and nine rows
  // give 27 refusals. The shift starts from a 64-bit 1 because shifting a 32-bit `int` by 32 is
  // undefined.
  for (const std::uint64_t handle : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(fmt::format("{} {}", row.command, handle));
      // Drops what the connect and the earlier rows caused, so the empty record expected below
      // speaks for this command alone.
      h.sim("clear_requests");
      const auto answer = h.call(row.command, row.args(handle));
      EXPECT_EQ(answer.value("err", ""), fmt::format("Handle {} does not name a single Object on the Device.", handle))
          << answer.dump();
      EXPECT_EQ(h.requests(), std::vector<std::string>{});
    }
  }
  // DCIM and notes.txt: a deletion at the top would leave fewer, and a photo moved to the root
  // would make three.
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
    // The reference listing is taken afresh in each round, before the round adds anything, because
    // the first round leaves its folder and uploads in the root.
    const shell::Json top = h.call("walk", {{"storageId", 65537}, {"parentHandle", nullptr}}).at("ok");
    // Keeps the two rounds' names apart, as the first round's new Objects stay on the phone.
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
    // One handle in the list, so the answer is 1. With the null default an "err" answer fails the
    // comparison instead of throwing.
    EXPECT_EQ(h.call("move_objects", {{"storageId", 65537}, {"objectHandles", {photo}}, {"destStorageId", 65537},
                                      {"destParentHandle", root}})
                  .value("ok", shell::Json(nullptr)),
              1);
    for (const auto& name : {"new" + tag, "up" + tag + ".txt", "tree" + tag, std::string("a.jpg")}) {
      const auto found = h.sim("find", {{"path", "/Internal storage/" + name}}).at("object");
      ASSERT_FALSE(found.is_null()) << name;
      // The parent reads 0 in both rounds, so 0xFFFFFFFF was not stored as it came.
      EXPECT_EQ(found.at("parent"), 0) << name;
    }
    for (const auto& request : h.requests()) EXPECT_EQ(request.find("4294967295"), std::string::npos) << request;
    // Put the photo back for the next round.
    ASSERT_TRUE(h.call("move_objects", {{"storageId", 65537}, {"objectHandles", {photo}}, {"destStorageId", 65537},
                                        {"destParentHandle", h.handle_of("/Internal storage/DCIM")}})
                    .contains("ok"));
  }
  // Cutting 4294967296 to 32 bits would give 0 and list the root; it has to be refused instead.
  const auto beyond = h.call("walk", {{"storageId", 65537}, {"parentHandle", std::uint64_t{1} << 32}});
  EXPECT_EQ(beyond.value("err", ""), "Handle 4294967296 does not name a single Object on the Device.");
}

// A storage mirrored from a folder whose names are not all UTF-8.
std::filesystem::path write_mirror_fixture(const std::filesystem::path& dir) {
  std::filesystem::create_directory(dir / "files");
  // f00.txt to f43.txt, which with the badly named file below make the 45 entries the test counts.
  for (int i = 0; i < 44; ++i) std::ofstream(dir / "files" / fmt::format("f{:02}.txt", i)) << "x";
  // The byte 0xFF cannot occur in UTF-8, so this name is invalid wherever the byte stands.
  std::ofstream(dir / "files" / "bad\xff.txt") << "x";
  const auto path = dir / "mirror.json";
  // No id is given for this storage, so the test has to ask for it with list_storages.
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
  // The three bytes are U+FFFD in UTF-8: one replacement character for the one bad byte, with the
  // rest of the name kept.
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
  // `read_until` asks before its first read, hence the check for an empty list, and then once
  // after each line. Looking at the last line alone therefore counts each chunk once.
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

}  // namespace
}  // namespace porvale::app::harness
