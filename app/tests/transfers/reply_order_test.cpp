// A transfer command answers only after its own records have been handed to the page:
// its "transfer:file" events and the last progress of each file come before the reply.
// The commands run on a pool of one worker, so a forwarding task cannot run before the
// command has answered: whatever the page must see first has to go out with the command.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "frame/subsystem.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#include "transfer_fixture.hpp"

namespace porvale::app::transfers {
namespace {

using testing::error_of;
using testing::TransferTest;
using testing::write_file;
namespace fs = std::filesystem;

class ReplyOrder : public TransferTest {
 protected:
  ReplyOrder() {
    app = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(1), env()});
    app->manage(slot);
    app->manage(active);
    frame::register_commands(*app, {session::session_subsystem(), transfers_subsystem()});
  }

  // The file ids of the "transfer:file" events recorded so far.
  [[nodiscard]] std::set<std::uint64_t> file_ids() const {
    std::set<std::uint64_t> ids;
    for (const auto& e : events("transfer:file")) ids.insert(e.payload["transfer_id"].get<std::uint64_t>());
    return ids;
  }
  // For each transfer id, whether its last progress so far says the whole file moved.
  [[nodiscard]] std::map<std::uint64_t, bool> finished_progress() const {
    std::map<std::uint64_t, bool> last;
    for (const auto& e : events("transfer:progress")) {
      last[e.payload["transfer_id"].get<std::uint64_t>()] =
          e.payload["bytes_transferred"] == e.payload["total_bytes"];
    }
    return last;
  }
};

struct Case {
  const char* name;
  const char* command;
  bool folder;
  std::set<std::uint64_t> files;  // expected "transfer:file" ids
  std::map<std::uint64_t, bool> progress;
};

class ReplyOrderOf : public ReplyOrder, public ::testing::WithParamInterface<Case> {};

TEST_P(ReplyOrderOf, TheRecordsArriveBeforeTheReply) {
  const Case& c = GetParam();
  connect();
  const auto music = add_folder("Music");
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) add_seeded(name, 300000, name[0], music);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) write_file(tmp / "Trip" / name, std::string(200000, name[0]));

  shell::Json record;
  const std::string cmd = c.command;
  if (cmd == "download_folder") {
    record = shell::Json{{"storage_id", storage}, {"object_handle", music}, {"name", "Music"}, {"local_dir", (tmp / "in").string()},
                  {"transfer_id", 5}, {"verify_checksum", true}, {"include_hidden", false}};
  } else if (cmd == "upload_folder") {
    record = shell::Json{{"storage_id", storage}, {"local_dir", (tmp / "Trip").string()}, {"parent_handle", nullptr},
                  {"transfer_id", 5}, {"verify_checksum", true}, {"include_hidden", false}};
  } else if (cmd == "download") {
    const auto a = port->find(storage, "Music/a.bin");
    ASSERT_TRUE(a);
    record = shell::Json{{"storage_id", storage}, {"object_handle", a->handle}, {"local_path", (tmp / "a.bin").string()},
                  {"transfer_id", 5}, {"delete_source", false}, {"verify_checksum", true}};
  } else {
    record = shell::Json{{"storage_id", storage}, {"local_path", (tmp / "Trip" / "a.bin").string()}, {"parent_handle", music},
                  {"transfer_id", 5}, {"delete_source", false}, {"verify_checksum", true}, {"overwrite", true}};
  }

  auto r = transfer(cmd, record);
  ASSERT_TRUE(r && *r) << error_of(r);
  // Read at the moment of the answer, before anything else could run.
  EXPECT_EQ(file_ids(), c.files);
  EXPECT_EQ(finished_progress(), c.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplyOrderOf,
    ::testing::Values(Case{"FolderDownload", "download_folder", true, {5, 6, 7}, {{5, true}, {6, true}, {7, true}}},
                      Case{"FolderUpload", "upload_folder", true, {5, 6, 7}, {{5, true}, {6, true}, {7, true}}},
                      Case{"Download", "download", false, {}, {{5, true}}},
                      Case{"Upload", "upload", false, {}, {{5, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyOrder, AFolderDownloadThatFailsMidwayStillReportsTheFilesItFinishedFirst) {
  connect();
  const auto music = add_folder("Music");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) add_file(name, name, music);
  // The third file cannot be read.
  fault({{"fault", "error"}, {"op", "read_whole"}, {"call", 3}, {"kind", "InvalidData"}});
  auto r = transfer("download_folder", shell::Json{{"storage_id", storage}, {"object_handle", music}, {"name", "Music"},
                                            {"local_dir", (tmp / "in").string()}, {"transfer_id", 1},
                                            {"verify_checksum", false}, {"include_hidden", false}});
  ASSERT_TRUE(r && !*r) << error_of(r);
  EXPECT_EQ(file_ids(), (std::set<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace porvale::app::transfers
