// Upload and download end to end: the built porvale-harness on a simulated device,
// driven over its JSON-line protocol as the page would drive the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "harness_process.hpp"
#include "file_helpers.hpp"

namespace porvale::app::transfers {
namespace {

namespace fs = std::filesystem;
using testing::HarnessProcess;
using Json = HarnessProcess::Json;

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
  ASSERT_TRUE(h.started()) << "build porvale-harness first: " << testing::harness_path();
  ASSERT_TRUE(h.wait_for([](const Json& l) { return l.contains("ready"); }));
  auto connected = h.call("connect_device");
  ASSERT_TRUE(connected && connected->contains("ok")) << (connected ? connected->dump() : "no answer");

  auto listed = h.call("walk", Json{{"storageId", 65537}, {"parentHandle", nullptr}});
  ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no answer");
  const auto music = (*listed)["ok"]["entries"][0]["handle"].get<std::uint64_t>();

  auto uploaded = h.call("upload", Json{{"args",
                                            {{"storage_id", 65537},
                                             {"local_path", (tmp.path() / "song.bin").string()},
                                             {"parent_handle", music},
                                             {"transfer_id", 1},
                                             {"delete_source", false},
                                             {"verify_checksum", true}}}});
  ASSERT_TRUE(uploaded && uploaded->contains("ok")) << (uploaded ? uploaded->dump() : "no answer");
  EXPECT_EQ((*uploaded)["ok"], bytes.size());

  auto inside = h.call("walk", Json{{"storageId", 65537}, {"parentHandle", music}});
  ASSERT_TRUE(inside && inside->contains("ok"));
  ASSERT_EQ((*inside)["ok"]["entries"].size(), 1u);
  const auto song = (*inside)["ok"]["entries"][0];
  EXPECT_EQ(song["name"], "song.bin");

  fs::create_directories(tmp.path() / "back");
  auto downloaded = h.call("download", Json{{"args",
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
  auto again = h.call("download", Json{{"args", Json::array({65537, song["handle"],
                                                                (tmp.path() / "back" / "song.bin").string(), 3,
                                                                false, false})}});
  ASSERT_TRUE(again && again->contains("ok")) << (again ? again->dump() : "no answer");
  EXPECT_EQ((*again)["ok"]["local_path"], (tmp.path() / "back" / "song 2.bin").string());

  // Progress of both directions reached the page, each under its own transfer id (events
  // may arrive after the command's answer).
  for (const std::uint64_t id : {1u, 2u, 3u}) {
    EXPECT_TRUE(h.wait_for([id](const Json& l) {
      return l.value("event", "") == "transfer:progress" && l["payload"]["transfer_id"] == id;
    })) << "no progress for transfer " << id;
  }
}

// A file that grows while it is moved to the device keeps what was added: it is not
// deleted, and the answer says where each version is.
TEST(TransferHarness, AMovedFileThatGrewMeanwhileIsKept) {
  testing::TempFolder tmp;
  const fs::path fixture = tmp.path() / "phone.json";
  std::ofstream(fixture) << R"({"storages": [{"id": 65537, "description": "Internal storage"}]})";
  const fs::path local = tmp.path() / "log.txt";
  std::ofstream(local, std::ios::binary) << "first lines\n";

  HarnessProcess h(fixture, tmp.path());
  ASSERT_TRUE(h.started()) << "build porvale-harness first: " << testing::harness_path();
  ASSERT_TRUE(h.wait_for([](const Json& l) { return l.contains("ready"); }));
  auto connected = h.call("connect_device");
  ASSERT_TRUE(connected && connected->contains("ok"));
  h.send({{"sim", "fault"}, {"fault", {{"fault", "hang"}, {"op", "object_info"}}}});  // the check after the upload
  ASSERT_TRUE(h.wait_for([](const Json& l) { return l.value("ack", "") == "sim"; }));

  h.send({{"id", "move"},
          {"cmd", "upload"},
          {"args",
           {{"args",
             {{"storage_id", 65537},
              {"local_path", local.string()},
              {"parent_handle", nullptr},
              {"transfer_id", 5},
              {"delete_source", true},
              {"verify_checksum", false}}}}}});
  // The upload's closing progress record: every byte has been sent.
  ASSERT_TRUE(h.wait_for([](const Json& l) {
    return l.value("event", "") == "transfer:progress" && l["payload"]["bytes_transferred"] == 12;
  }));
  std::ofstream(local, std::ios::binary | std::ios::app) << "written during the move\n";
  std::optional<Json> answer;
  for (int i = 0; i < 100 && !answer; ++i) {
    h.send({{"sim", "release_stalls"}});  // again until the stalled check has been let go
    answer = h.wait_for([](const Json& l) { return l.contains("id") && l["id"] == "move"; }, 0,
                        std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->contains("err")) << answer->dump();
  EXPECT_EQ((*answer)["err"], local.string() + " changed while it was being moved. Your file was kept at " +
                                  local.string() +
                                  " as it is now; the copy on the Device, log.txt, holds it as it was sent.");
  EXPECT_EQ(read_file(local), "first lines\nwritten during the move\n");
}

// Every transfer command's own events are written before its reply: the "transfer:file"
// event of each file it finished and the last progress of each file. Twenty folder
// transfers each way, then single files, on the simulated phone.
TEST(TransferHarness, EveryTransferWritesItsEventsBeforeItsReply) {
  testing::TempFolder tmp;
  const fs::path fixture = tmp.path() / "phone.json";
  std::ofstream(fixture) << R"({"storages": [{"id": 65537, "description": "Internal storage", "objects": [
      {"name": "Music", "folder": true, "children": [
        {"name": "a.bin", "size": 70000, "seed": 1}, {"name": "b.bin", "size": 90000, "seed": 2},
        {"name": "c.bin", "size": 30000, "seed": 3}, {"name": "d.bin", "size": 50000, "seed": 4}]},
      {"name": "Inbox", "folder": true}]}]})";
  fs::create_directories(tmp.path() / "Trip");
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) std::ofstream(tmp.path() / "Trip" / name) << std::string(40000, name[0]);

  HarnessProcess h(fixture, tmp.path());
  ASSERT_TRUE(h.started()) << "build porvale-harness first: " << testing::harness_path();
  ASSERT_TRUE(h.wait_for([](const Json& l) { return l.contains("ready"); }));
  ASSERT_TRUE(h.call("connect_device"));
  auto root = h.call("walk", Json{{"storageId", 65537}, {"parentHandle", nullptr}});
  ASSERT_TRUE(root && root->contains("ok"));
  std::uint64_t music = 0, inbox = 0;
  for (const auto& e : (*root)["ok"]["entries"]) (e["name"] == "Music" ? music : inbox) = e["handle"].get<std::uint64_t>();

  // Checks one answered command: every id it used has its file event (folders) and a
  // final progress among the lines written before the answer.
  std::uint64_t next_id = 1;
  const auto check = [&](const std::string& cmd, Json args, std::uint64_t files, bool folder) {
    SCOPED_TRACE(cmd + " from id " + std::to_string(next_id));
    std::size_t from = h.line_count();
    auto answer = h.call(cmd, Json{{"args", std::move(args)}});
    ASSERT_TRUE(answer && answer->contains("ok")) << (answer ? answer->dump() : "no answer");
    std::size_t at = 0;
    ASSERT_TRUE(h.wait_for([&](const Json& l) { return l == *answer; }, from, std::chrono::seconds(20), &at));
    const auto lines = h.lines();
    std::set<std::uint64_t> recorded, finished;
    for (std::size_t i = from; i < at; ++i) {
      const auto& l = lines[i];
      const std::string event = l.value("event", "");
      if (event == "transfer:file") recorded.insert(l["payload"]["transfer_id"].get<std::uint64_t>());
      if (event == "transfer:progress" && l["payload"]["bytes_transferred"] == l["payload"]["total_bytes"])
        finished.insert(l["payload"]["transfer_id"].get<std::uint64_t>());
    }
    std::set<std::uint64_t> ids;
    for (std::uint64_t k = 0; k < files; ++k) ids.insert(next_id + k);
    EXPECT_EQ(finished, ids);
    if (folder) {
      EXPECT_EQ(recorded, ids);
    }
    next_id += files;
  };

  for (int round = 0; round < 20; ++round) {
    check("download_folder",
          Json{{"storage_id", 65537}, {"object_handle", music}, {"name", "Music"},
               {"local_dir", (tmp.path() / "in").string()}, {"transfer_id", next_id}, {"verify_checksum", round % 2 == 0},
               {"include_hidden", false}},
          4, true);
    check("upload_folder",
          Json{{"storage_id", 65537}, {"local_dir", (tmp.path() / "Trip").string()}, {"parent_handle", inbox},
               {"transfer_id", next_id}, {"verify_checksum", true}, {"include_hidden", false}, {"collision", "Rename"}},
          3, true);
  }
  check("upload", Json{{"storage_id", 65537}, {"local_path", (tmp.path() / "Trip" / "x.txt").string()},
                       {"parent_handle", inbox}, {"transfer_id", next_id}, {"delete_source", false},
                       {"verify_checksum", true}, {"overwrite", true}},
        1, false);
  auto listed = h.call("walk", Json{{"storageId", 65537}, {"parentHandle", music}});
  ASSERT_TRUE(listed && listed->contains("ok"));
  check("download", Json{{"storage_id", 65537}, {"object_handle", (*listed)["ok"]["entries"][0]["handle"]},
                         {"local_path", (tmp.path() / "one.bin").string()}, {"transfer_id", next_id},
                         {"delete_source", false}, {"verify_checksum", true}},
        1, false);
  // What arrived on disk and on the device is what the records say.
  EXPECT_EQ(read_file(tmp.path() / "in" / "Music 20" / "d.bin").size(), 50000u);
  auto inbox_now = h.call("walk", Json{{"storageId", 65537}, {"parentHandle", inbox}});
  ASSERT_TRUE(inbox_now && inbox_now->contains("ok"));
  EXPECT_EQ((*inbox_now)["ok"]["entries"].size(), 21u);  // twenty folders and x.txt
}

// A download stuck on a read the phone never answers leaves its hidden scratch file to the
// exit. The user moved that file aside and put a file of their own under its name: the
// exit removes only the file the download made, so the user's file stays.
TEST(TransferHarness, TheExitLeavesAFileThatTookTheScratchFilesName) {
  testing::TempFolder tmp;
  const fs::path fixture = tmp.path() / "phone.json";
  std::ofstream(fixture) << R"({"storages": [{"id": 65537, "description": "Internal storage",
                                              "objects": [{"name": "b.bin", "size": 5000}]}]})";
  const fs::path out = tmp.path() / "out";
  fs::create_directory(out);
  fs::path scratch;
  {
    HarnessProcess h(fixture, tmp.path());
    ASSERT_TRUE(h.started()) << "build porvale-harness first: " << testing::harness_path();
    ASSERT_TRUE(h.wait_for([](const Json& l) { return l.contains("ready"); }));
    ASSERT_TRUE(h.call("connect_device"));
    auto root = h.call("walk", Json{{"storageId", 65537}});
    ASSERT_TRUE(root && root->contains("ok"));
    for (const char* op : {"read_partial", "read_whole"}) {
      const std::size_t from = h.line_count();
      h.send({{"sim", "fault"}, {"fault", {{"fault", "hang"}, {"op", op}, {"from_call", 1}}}});
      ASSERT_TRUE(h.wait_for([](const Json& l) { return l.value("ack", "") == "sim"; }, from));
    }
    h.send({{"id", "download"},
            {"cmd", "download"},
            {"args",
             {{"args",
               {{"storage_id", 65537},
                {"object_handle", (*root)["ok"]["entries"][0]["handle"]},
                {"local_path", (out / "b.bin").string()},
                {"transfer_id", 1},
                {"delete_source", false},
                {"verify_checksum", false}}}}}});
    // The scratch file appears; the read that would fill it never answers.
    for (int i = 0; i < 1000 && scratch.empty(); ++i) {
      for (const auto& entry : fs::directory_iterator(out)) scratch = entry.path();
      if (scratch.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(scratch.empty()) << "the download made no scratch file";
    fs::rename(scratch, tmp.path() / "moved aside");
    std::ofstream(scratch, std::ios::binary) << "the user's own";
    // The download does not stop in time: the exit deals with its scratch file.
    ASSERT_EQ(h.quit(), 0);
  }
  EXPECT_EQ(read_file(scratch), "the user's own") << "the exit removed a file it did not make";
  EXPECT_FALSE(fs::exists(out / "b.bin"));
}

}  // namespace
}  // namespace porvale::app::transfers
