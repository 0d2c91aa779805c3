#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/device_move.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/engine/upload.hpp"

namespace porvale::engine {
namespace {

using namespace std::chrono_literals;
using testing::masked;
using testing::read_file;
using testing::SimTest;
using testing::text_of;
using testing::write_file;
namespace fs = std::filesystem;

class UploadTest : public SimTest {
 protected:
  Result<UploadedObject> upload(const fs::path& local, bool overwrite = false, std::uint64_t tid = 12,
                                std::optional<std::uint64_t> parent = std::nullopt) {
    Device d = open();
    auto [tx, rx] = make_channel<TransferProgress>();
    auto r = upload_file(d, storage, parent, local, overwrite, std::move(tx), tid);
    records.clear();
    while (auto p = rx.try_recv()) records.push_back(*p);
    return r;
  }
  std::string content_of(const std::string& name) const {
    auto o = port->find(storage, name);
    if (!o) return "<none>";
    auto c = port->content(o->handle);
    return c ? text_of(*c) : std::string("<none>");
  }
  // The content of the top-level Object whose name, tokens masked, is `name`.
  std::string content_masked(const std::string& name) const {
    for (const auto& o : port->children(storage, std::nullopt)) {
      if (masked(o.name) == name) return content_of(o.name);
    }
    return "<none>";
  }
  // How many requests, tokens masked, are exactly `request`.
  std::size_t count_masked(const std::string& request) const {
    std::size_t n = 0;
    for (const auto& r : port->requests()) n += masked(r) == request ? 1 : 0;
    return n;
  }
  std::vector<TransferProgress> records;
};

TEST_F(UploadTest, EntriesThatAreNotFilesAreRefusedBeforeAnyRequest) {
  fs::create_directories(tmp / "dir");
  fs::create_symlink(tmp / "dir", tmp / "link-to-dir");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (tmp / "sock").string();
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  struct Row {
    fs::path path;
    std::string error;
  };
  const auto folder = [](const fs::path& p) {
    return fmt::format("Invalid path: {} is a folder, and only files can be uploaded", p.string());
  };
  const auto special = [](const fs::path& p) {
    return fmt::format(
        "Invalid path: {} is not a regular file (a pipe, socket or device), and only files can be uploaded",
        p.string());
  };
  const Row rows[] = {
      {tmp / "dir", folder(tmp / "dir")},
      {tmp / "link-to-dir", folder(tmp / "link-to-dir")},
      {tmp / "pipe", special(tmp / "pipe")},
      {tmp / "sock", special(tmp / "sock")},
      {"/dev/null", special("/dev/null")},
      {tmp / "missing", "IO error: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    port->clear_requests();
    auto r = upload(row.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(port->count_requests("storage"), 0u);
  }
  ::close(sock);
}

TEST_F(UploadTest, FileUnderItsSanitisedName) {
  write_file(tmp / "a:b.txt", "hello");
  fs::create_symlink(tmp / "a:b.txt", tmp / "link.txt");
  auto r = upload(tmp / "a:b.txt");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->bytes, 5u);
  EXPECT_EQ(port->object(static_cast<std::uint32_t>(r->handle))->name, "a_b.txt");
  EXPECT_EQ(text_of(*port->content(static_cast<std::uint32_t>(r->handle))), "hello");
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), (TransferProgress{12, "a_b.txt", 5, 5, 0, 0}));
  auto linked = upload(tmp / "link.txt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(content_of("link.txt"), "hello");
}

// One Object per name: a file is refused the name of a folder beside it as a new folder
// is refused a taken name, also when the folder's names are known from the upload before
// and when an interrupted replace's backup of that name lies beside it; nothing is sent.
TEST_F(UploadTest, AFileIsRefusedTheNameOfAFolder) {
  struct Row {
    const char* label;
    std::string local;   // the local file's name
    std::string folder;  // the folder's name on the device
    bool overwrite;
    bool names_kept;  // another file went into the folder first, in the same session
    bool backup;      // the backup of an interrupted replace of the name lies beside the folder
  };
  const Row rows[] = {
      {"without overwrite", "up.bin", "up.bin", false, false, false},
      {"with overwrite", "up.bin", "up.bin", true, false, false},
      {"under the sanitised name", "a:b.txt", "a_b.txt", false, false, false},
      {"names kept from the upload before", "up.bin", "up.bin", false, true, false},
      {"names kept, with overwrite", "up.bin", "up.bin", true, true, false},
      {"beside a backup of the name", "up.bin", "up.bin", true, false, true},
  };
  write_file(tmp / "other.txt", "other");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto parent = add_folder("Q");
    const auto folder = add_folder(row.folder, parent);
    add_file("inside.txt", "theirs", folder);
    if (row.backup) add_file(scratch_name(row.folder, kOldPrefix, scratch_token()), "original", parent);
    write_file(tmp / row.local, "mine");
    Device d = open();
    if (row.names_kept) {
      ASSERT_TRUE(upload_file(d, storage, parent, tmp / "other.txt", false, std::nullopt, 1));
    }
    const auto names = device_names(parent);
    port->clear_requests();
    auto r = upload_file(d, storage, parent, tmp / row.local, row.overwrite, std::nullopt, 2);
    EXPECT_FALSE(r) << "a file beside the folder";
    if (!r) {
      EXPECT_EQ(r.error(), EngineError(EngineError::AlreadyExists{row.folder}));
      EXPECT_EQ(r.error().display(), row.folder + " already exists in this folder");
    }
    EXPECT_EQ(port->count_requests("send_object"), 0u);
    EXPECT_EQ(port->count_requests("rename_object"), 0u);
    EXPECT_EQ(device_names(parent), names);
    EXPECT_TRUE(port->object(folder)->is_folder());
    EXPECT_EQ(device_names(folder), (std::vector<std::string>{"inside.txt"}));
  }
}

// A plain upload takes its name only once all the bytes have arrived, so an upload cut
// short never leaves a partial Object that looks like the real file.
TEST_F(UploadTest, PlainUploadTakesItsNameOnlyWhenComplete) {
  struct Row {
    const char* label;
    bool rename = true;
    std::vector<nlohmann::json> faults;
    std::string error;     // empty: success
    std::vector<std::string> left;  // names on the device afterwards
    std::string partial = {};  // what a send cut short left under the final name
  };
  const std::string scratch = "a.txt.pv-incoming-<token>.txt";
  const std::string cut_short =
      "MTP upload error: device disconnected (phase: data phase, parent: storage root, storage: 65537)";
  // A send under the final name, cut short where nothing can remove what arrived.
  const std::string left_part =
      cut_short + ". The Upload was cut short and may have left part of a.txt on the Device: check it there, or "
                  "delete it and upload it again.";
  const std::string failed_data =
      "MTP upload error: I/O error: pipe stall (phase: data phase, parent: storage root, storage: 65537)";
  const nlohmann::json data_fault = {
      {"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Io"}, {"detail", "pipe stall"}};
  const nlohmann::json unplugged = {
      {"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Disconnected"}, {"unplug", true}};
  const nlohmann::json disconnect = {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 4}};
  const nlohmann::json naming_refused = {{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}};
  // The fault on the second send: the one under the final name after a refused rename.
  const auto on_second_send = [](nlohmann::json f) {
    f["call"] = 2;
    return f;
  };
  const Row rows[] = {
      {"complete", true, {}, "", {"a.txt"}},
      {"failed in the data phase", true, {data_fault}, failed_data, {}},
      {"unplugged in the data phase", true, {unplugged}, cut_short, {scratch}},
      {"disconnected at byte 4", true, {disconnect}, cut_short, {scratch}},
      // The plain upload follows (a case of its own elsewhere).
      {"naming refused", true, {naming_refused}, "", {"a.txt"}},
      {"unplugged while naming",
       true,
       {{{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}}},
       "MTP error: device disconnected",
       {scratch}},
      {"naming refused, then the plain upload failed", true, {naming_refused, on_second_send(data_fault)},
       failed_data, {}},
      {"naming refused, then the plain upload unplugged", true, {naming_refused, on_second_send(unplugged)},
       left_part, {"a.txt"}, "the "},
      {"naming refused, then the plain upload disconnected", true, {naming_refused, on_second_send(disconnect)},
       left_part, {"a.txt"}, "the "},
      {"device without rename", false, {}, "", {"a.txt"}},
      {"device without rename, failed in the data phase", false, {data_fault}, failed_data, {}},
      {"device without rename, unplugged", false, {unplugged}, left_part, {"a.txt"}, "the "},
      {"device without rename, disconnected", false, {disconnect}, left_part, {"a.txt"}, "the "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    if (!row.rename) port->set_capabilities({true, false, sim::PartialReads::Bits64});
    for (const auto& f : row.faults) fault(f);
    write_file(tmp / "a.txt", "the contents");
    auto r = upload(tmp / "a.txt", false, 12);
    port->plug();
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->bytes, 12u);
      const auto made = port->object(static_cast<std::uint32_t>(r->handle));
      EXPECT_EQ(made->name, "a.txt");
      EXPECT_EQ(made->format, 0x3004);  // text, from the final name's extension
      EXPECT_EQ(content_of("a.txt"), "the contents");
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back(), (TransferProgress{12, "a.txt", 12, 12, 0, 0}));
      const std::string sent_as = row.rename ? scratch : "a.txt";
      EXPECT_EQ(count_masked(fmt::format("send_object {} root {} 12", storage, sent_as)), 1u);
      EXPECT_EQ(port->count_requests("rename_object"), row.rename ? 1u : 0u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), row.error);
    }
    EXPECT_EQ(masked(device_names()), row.left);
    if (!row.partial.empty()) {
      EXPECT_EQ(content_of("a.txt"), row.partial);
    }
  }
}

// A run of one-file uploads into a folder of thousands of Objects reads the folder once,
// however many files go in, and still finds the names already there.
TEST_F(UploadTest, ARunOfUploadsIntoOneFolderReadsItOnce) {
  const auto folder = add_folder("DCIM");
  for (int i = 0; i < 3000; ++i) add_file(fmt::format("IMG_{:04}.jpg", i), "x", folder);
  for (int i = 0; i < 40; ++i) write_file(tmp / fmt::format("new-{:02}.jpg", i), "new");
  write_file(tmp / "IMG_2999.jpg", "mine");
  Device d = open();
  port->clear_requests();
  for (int i = 0; i < 40; ++i) {
    auto r = upload_file(d, storage, folder, tmp / fmt::format("new-{:02}.jpg", i), false, std::nullopt, 1);
    ASSERT_TRUE(r) << r.error().display();
  }
  const std::string listing = fmt::format("list {} {}", storage, folder);
  EXPECT_EQ(port->count_requests(listing), 1u);
  auto taken = upload_file(d, storage, folder, tmp / "IMG_2999.jpg", false, std::nullopt, 1);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().display(), "IMG_2999.jpg already exists in this folder");
  EXPECT_EQ(device_text("DCIM/IMG_2999.jpg"), "x");
  EXPECT_EQ(port->children(storage, folder).size(), 3040u);
}

// The names kept of a folder are read again whenever something else may have changed it:
// a name that came between two uploads of one run is still found taken.
TEST_F(UploadTest, AFolderIsReadAgainWhenItMayHaveChanged) {
  struct Row {
    const char* label;
    std::function<void(Device&, std::uint32_t folder, std::uint32_t elsewhere)> between;
  };
  const Row rows[] = {
      {"moved in by another command",
       [&](Device& d, std::uint32_t folder, std::uint32_t elsewhere) {
         ASSERT_TRUE(move_objects(d.clone_handle(), storage, {elsewhere}, storage, folder));
       }},
      {"named so by another command",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         const auto other = add_file("other.txt", "theirs", folder);
         auto turn = d.core().folder_locks().take(storage, folder, Cancel{});
         ASSERT_TRUE(turn);
         ASSERT_TRUE(rename_object(d, other, "b.txt"));
       }},
      {"added by the Device some seconds later",
       [&](Device&, std::uint32_t folder, std::uint32_t) {
         add_file("b.txt", "theirs", folder);
         clock->advance(6s);
       }},
      {"added by the Device, then a new session",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         add_file("b.txt", "theirs", folder);
         d = open();
       }},
      {"added by the Device after a failed upload",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         fault({{"fault", "upload_fail"}, {"kind", "StorageFull"}});
         EXPECT_FALSE(upload_file(d, storage, folder, tmp / "c.txt", false, std::nullopt, 1));
         add_file("b.txt", "theirs", folder);
       }},
  };
  write_file(tmp / "a.txt", "first");
  write_file(tmp / "b.txt", "mine");
  write_file(tmp / "c.txt", "failing");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto folder = add_folder("F");
    const auto elsewhere = add_file("b.txt", "theirs", add_folder("G"));
    for (int i = 0; i < 100; ++i) add_file(fmt::format("{}.txt", i), "x", folder);
    Device d = open();
    ASSERT_TRUE(upload_file(d, storage, folder, tmp / "a.txt", false, std::nullopt, 1));
    row.between(d, folder, elsewhere);
    auto r = upload_file(d, storage, folder, tmp / "b.txt", false, std::nullopt, 1);
    EXPECT_FALSE(r) << "a second b.txt";
    if (!r) {
      EXPECT_EQ(r.error().display(), "b.txt already exists in this folder");
    }
    EXPECT_EQ(device_text("F/b.txt"), "theirs");
    const auto names = device_names(folder);
    EXPECT_EQ(std::count(names.begin(), names.end(), "b.txt"), 1);
  }
}

// The name an upload of the run gave is taken for the next one, and the names stay kept
// over the run when only the run's own uploads came in between.
TEST_F(UploadTest, TheRunsOwnNamesAreKeptTaken) {
  const auto folder = add_folder("F");
  write_file(tmp / "a.txt", "first");
  fs::create_directories(tmp / "again");
  write_file(tmp / "again" / "a.txt", "second");
  write_file(tmp / "b.txt", "b");
  Device d = open();
  ASSERT_TRUE(upload_file(d, storage, folder, tmp / "a.txt", false, std::nullopt, 1));
  ASSERT_TRUE(upload_file(d, storage, folder, tmp / "b.txt", false, std::nullopt, 2));
  EXPECT_EQ(port->count_requests(fmt::format("list {} {}", storage, folder)), 1u);
  auto r = upload_file(d, storage, folder, tmp / "again" / "a.txt", false, std::nullopt, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "a.txt already exists in this folder");
  EXPECT_EQ(device_text("F/a.txt"), "first");
  EXPECT_EQ(device_names(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(UploadTest, TakenNameAndItsRefusals) {
  add_file("report.pdf", "old");
  write_file(tmp / "report.pdf", "new");
  auto r = upload(tmp / "report.pdf");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "report.pdf already exists in this folder");
  port->set_capabilities({true, false, sim::PartialReads::Bits64});
  auto no_rename = upload(tmp / "report.pdf", true);
  ASSERT_FALSE(no_rename);
  EXPECT_EQ(no_rename.error().display(),
            "Unsupported: this Device cannot rename Objects, so report.pdf cannot be replaced safely");
  EXPECT_EQ(content_of("report.pdf"), "old");
}

// A name check that cannot list the folder fails the upload with its reason: nothing is
// sent, so no second Object of the name (and with overwrite the old one is not left as is).
TEST_F(UploadTest, AFailedNameCheckFailsTheUpload) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    bool overwrite;
    std::string error;
  };
  const Row rows[] = {
      {"listing refused", {{"fault", "error"}, {"op", "list"}, {"kind", "Busy"}}, false, "MTP error: device busy"},
      {"listing cut short", {{"fault", "list_abort"}, {"after", 0}, {"kind", "Io"}, {"detail", "stall"}}, true,
       "MTP error: I/O error: stall"},
      {"listing cut short after the name", {{"fault", "list_abort"}, {"after", 1}, {"kind", "Io"}, {"detail", "stall"}},
       false, "MTP error: I/O error: stall"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    add_file("a.txt", "old");
    add_file("b.txt", "other");
    write_file(tmp / "a.txt", "new");
    fault(row.fault);
    auto r = upload(tmp / "a.txt", row.overwrite);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(port->count_requests("send_object"), 0u);
    EXPECT_EQ(device_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(content_of("a.txt"), "old");
  }
}

TEST_F(UploadTest, NotEnoughFreeSpace) {
  storage = *port->add_storage({0, "Small", 100, 10});
  write_file(tmp / "a.txt", std::string(20, 'x'));
  auto r = upload(tmp / "a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Invalid path: storage has 10 bytes free, need 20 for a.txt");
}

TEST_F(UploadTest, BackupOfAnInterruptedSwapIsRestored) {
  add_file(scratch_name("N.txt", kOldPrefix, scratch_token()), "original");
  write_file(tmp / "N.txt", "new");
  auto r = upload(tmp / "N.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "N.txt already exists in this folder");
  EXPECT_EQ(device_names(), std::vector<std::string>{"N.txt"});
  EXPECT_EQ(content_of("N.txt"), "original");
  EXPECT_EQ(logger->count_containing(Level::Warn, "an earlier replace was interrupted mid-swap"), 1u);
}

TEST_F(UploadTest, SafeReplaceGoesThroughScratchNames) {
  const auto old = add_file("report.pdf", "old");
  const std::string token = scratch_token();
  add_file(scratch_name("report.pdf", kIncomingPrefix, scratch_token()), "left over");
  add_file(scratch_name("report.pdf", kOldPrefix, token), "left over");
  add_file(scratch_name("M", kOldPrefix, token), "another name's");
  add_folder(scratch_name("report.pdf", kOldPrefix, token));
  write_file(tmp / "report.pdf", "new contents");
  auto r = upload(tmp / "report.pdf", true, 12);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(masked(device_names()),
            (std::vector<std::string>{"M.pv-old-<token>", "report.pdf", "report.pdf.pv-old-<token>.pdf"}));
  EXPECT_EQ(content_of("report.pdf"), "new contents");
  EXPECT_FALSE(port->object(old).has_value());
  EXPECT_EQ(count_masked(fmt::format("send_object {} root report.pdf.pv-incoming-<token>.pdf 12", storage)), 1u);
  EXPECT_EQ(count_masked(fmt::format("rename_object {} report.pdf.pv-old-<token>.pdf", old)), 1u);
  // The scratch name is the program's: the progress the user reads names the file they chose.
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) EXPECT_EQ(record.filename, "report.pdf");
}

// A line about the file being sent names the file the user chose, whatever name the program
// sent it under; that scratch name follows as the detail.
TEST_F(UploadTest, LinesAboutTheSentFileNameTheUsersFile) {
  struct Row {
    const char* label;
    bool rename;
    bool existing;           // an Object of that name is replaced
    bool leftover;           // a scratch copy an earlier upload left behind is swept first
    std::string message;     // the line that must be there
    std::string detail;      // its detail, tokens masked; empty: none
  };
  const std::string incoming = "a.txt.pv-incoming-<token>.txt";
  const Row rows[] = {
      {"a new name fails", true, false, false, "the upload failed after 0ns of silence, out of a 120s budget",
       incoming},
      {"a replace's copy fails", true, true, false, "the upload failed after 0ns of silence, out of a 120s budget",
       incoming},
      {"a Device without rename fails", false, false, false,
       "the upload failed after 0ns of silence, out of a 120s budget", ""},
      {"a leftover copy is swept", true, false, true, "removed a scratch copy an earlier upload left behind",
       incoming},
  };
  const auto text = [](const LogEvent& event, std::string_view key) -> std::optional<std::string> {
    for (const auto& field : event.fields) {
      if (field.name != key) continue;
      if (const auto* s = std::get_if<std::string>(&field.value)) return *s;
      if (const auto* d = std::get_if<Display>(&field.value)) return d->text;
    }
    return std::nullopt;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    logger = std::make_shared<testing::KeepingLogger>();
    if (!row.rename) port->set_capabilities({true, false, sim::PartialReads::Bits64});
    if (row.existing) add_file("a.txt", "theirs");
    if (row.leftover) add_file(scratch_name("a.txt", kIncomingPrefix, scratch_token()), "cut short");
    if (!row.leftover) {
      fault({{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Io"}, {"detail", "pipe stall"}});
    }
    write_file(tmp / "a.txt", "the contents");
    auto r = upload(tmp / "a.txt", row.existing, 12);
    EXPECT_EQ(bool(r), row.leftover);

    const auto lines = logger->named(row.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(text(lines[0], "file"), "a.txt");
    const auto detail = text(lines[0], "detail");
    if (row.detail.empty()) {
      EXPECT_EQ(detail, std::nullopt);
    } else {
      ASSERT_TRUE(detail);
      EXPECT_EQ(masked(*detail), row.detail);
    }
    // No line of the upload, at any level, takes a scratch name for the user's file.
    for (const auto& event : logger->events()) {
      if (auto file = text(event, "file")) {
        EXPECT_EQ(*file, "a.txt") << event.message.value_or("");
      }
    }
  }
}

// Whatever goes wrong during a replace, the device keeps the original's bytes (under its
// own name or its backup name) and the local file is untouched.
TEST_F(UploadTest, ReplaceNeverLosesTheOriginal) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;        // empty: success
    std::string original_at;  // where the original's bytes are afterwards
  };
  const Row rows[] = {
      {"disconnect while sending the copy", {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 4}},
       "MTP upload error: device disconnected (phase: data phase, parent: storage root, storage: 65537)", "r.txt"},
      {"copy refused at creation", {{"fault", "upload_fail"}, {"kind", "StorageFull"}},
       "MTP upload error: storage full (phase: create-object phase, parent: storage root, storage: 65537)", "r.txt"},
      {"disconnect while hashing the copy", {{"fault", "disconnect"}, {"op", "read_whole"}, {"at_byte", 2}},
       "MTP error: device disconnected", "r.txt"},
      {"copy reads back different", {{"fault", "corrupt"}, {"op", "read_whole"}, {"from", 1}, {"length", 1}},
       "Checksum mismatch", "r.txt"},
      {"copy cannot be described", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"call", 1}},
       "MTP error: device busy", "r.txt"},
      {"setting the original aside fails",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 1}},
       "MTP error: device disconnected", "r.txt"},
      {"naming the copy fails", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}, {"call", 2}},
       "MTP upload error: replace could not name the new copy r.txt: access denied; the original was restored",
       "r.txt"},
      {"naming the copy and the way back both fail",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 2}},
       "MTP upload error: replace could not name the new copy r.txt: device disconnected; the original could not "
       "be renamed back and is kept as r.txt.pv-old-<token>.txt",
       "r.txt.pv-old-<token>.txt"},
      {"deleting the backup fails", {{"fault", "error"}, {"op", "delete_object"}, {"kind", "AccessDenied"}}, "",
       "r.txt.pv-old-<token>.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    add_file("r.txt", "the original");
    write_file(tmp / "r.txt", "replacement");
    fault(row.fault);
    auto r = upload(tmp / "r.txt", true, 12);
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(content_of("r.txt"), "replacement");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(masked(r.error().display()), row.error);
    }
    EXPECT_EQ(content_masked(row.original_at), "the original");
    EXPECT_EQ(read_file(tmp / "r.txt"), "replacement");

    // A later replace of the same name recovers and leaves only the new copy.
    port->plug();
    port->clear_faults();
    auto again = upload(tmp / "r.txt", true, 13);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(device_names(), std::vector<std::string>{"r.txt"});
    EXPECT_EQ(content_of("r.txt"), "replacement");
  }
}

TEST_F(UploadTest, FailedUploadIsRetriedOnlyIntoAFolderFoundAgain) {
  write_file(tmp / "a.txt", "abc");
  // Into the root: no retry.
  fault({{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 1}, {"kind", "Io"}, {"detail", "pipe stall"}});
  auto root = upload(tmp / "a.txt");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().display(),
            "MTP upload error: I/O error: pipe stall (phase: data phase, parent: storage root, storage: 65537)");
  EXPECT_EQ(port->count_requests("send_object"), 1u);
  EXPECT_TRUE(device_names().empty());  // the half-created Object was deleted

  // Into a folder found again under another handle (the first of that name): one retry.
  port->clear_faults();
  port->clear_requests();
  const auto first = add_folder("dest");
  const auto second = add_folder("dest");
  fault({{"fault", "upload_fail"}, {"kind", "StaleHandle"}, {"call", 1}});
  auto retried = upload(tmp / "a.txt", false, 1, second);
  ASSERT_TRUE(retried) << retried.error().display();
  EXPECT_EQ(port->object(static_cast<std::uint32_t>(retried->handle))->parent, first);
  EXPECT_EQ(port->count_requests("send_object"), 2u);

  // Into the first folder itself: found again under the same handle, so no retry.
  port->clear_requests();
  fault({{"fault", "upload_fail"}, {"kind", "StaleHandle"}, {"call", 1}});
  write_file(tmp / "b.txt", "abc");
  auto same = upload(tmp / "b.txt", false, 1, first);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().display(), fmt::format("MTP upload error: stale object handle (device re-keyed it; re-list "
                                                "and retry) (phase: create-object phase, parent: {}, "
                                                "storage: 65537)",
                                                first));
  EXPECT_EQ(port->count_requests("send_object"), 1u);
}

// The user uploads up.bin into P; while the device holds a request of it, another tab
// deletes P, makes it again and uploads its own up.bin there. Whichever request P's
// removal catches (the send, or the rename from the scratch name), the upload fails and
// sends nothing under the final name: the new P keeps one up.bin, the other tab's.
TEST_F(UploadTest, AFolderRemovedAndMadeAgainMidUploadKeepsOneObjectPerName) {
  struct Row {
    const char* label;
    const char* hang_op;
    std::string error;  // {} = the new P's handle
  };
  const Row rows[] = {
      {"removed before the send", "send_object",
       "MTP upload error: not found (phase: create-object phase, parent: {old}, storage: 65537)"},
      {"removed before the rename", "rename_object",
       "MTP upload error: the copy of up.bin could not take its name: it, or the folder it was sent to, was removed "
       "from the Device while the Upload ran, so nothing was saved under that name"},
  };
  write_file(tmp / "up.bin", std::string(200000, 'u'));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto p = add_folder("P");
    fault({{"fault", "hang"}, {"op", row.hang_op}});
    Device d = open();
    Result<UploadedObject> r = UploadedObject{};
    std::thread t([&] { r = upload_file(d, storage, p, tmp / "up.bin", false, std::nullopt, 1); });
    ASSERT_TRUE(port->wait_for_stalled(1, 5s));
    Device other = open();
    ASSERT_TRUE(other.core().run([&](mtp::Session& s) { return s.delete_object(p); }));
    const auto again = add_folder("P");
    add_file("up.bin", "the other tab's", again);
    port->release_stalls();
    t.join();

    ASSERT_FALSE(r) << "answered success";
    EXPECT_EQ(r.error().display(), fmt::format(fmt::runtime(row.error), fmt::arg("old", p)));
    EXPECT_EQ(device_names(again), std::vector<std::string>{"up.bin"});
    EXPECT_EQ(device_text("P/up.bin"), "the other tab's");
    EXPECT_EQ(port->count_requests("send_object"), 1u);
  }
}

// A device that answers the copy's rename as if the copy were gone while it still stands
// where it was sent: the copy is named once more, and when the device refuses again the
// user is told so, not that anything was removed; nothing is left under either name.
TEST_F(UploadTest, ARenameAnsweredNotFoundWhileTheCopyIsThere) {
  struct Row {
    const char* label;
    nlohmann::json fault;
    std::string error;  // empty: success
  };
  const Row rows[] = {
      {"not found once", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "NotFound"}, {"call", 1}}, ""},
      {"stale handle once", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "StaleHandle"}, {"call", 1}}, ""},
      {"not found every time",
       {{"fault", "error"}, {"op", "rename_object"}, {"kind", "NotFound"}, {"from_call", 1}},
       "MTP upload error: the Device refused to give the copy of a.txt its name (not found), so nothing was saved "
       "under that name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto folder = add_folder("F");
    write_file(tmp / "a.txt", "the contents");
    fault(row.fault);
    auto r = upload(tmp / "a.txt", false, 12, folder);
    if (row.error.empty()) {
      if (!r) {
        ADD_FAILURE() << r.error().display();
        continue;
      }
      EXPECT_EQ(device_names(folder), std::vector<std::string>{"a.txt"});
      EXPECT_EQ(device_text("F/a.txt"), "the contents");
      EXPECT_EQ(port->count_requests("rename_object"), 2u);
    } else if (r) {
      ADD_FAILURE() << "answered success";
    } else {
      EXPECT_EQ(r.error().display(), row.error);
      EXPECT_TRUE(device_names(folder).empty());
    }
    EXPECT_EQ(port->count_requests("send_object"), 1u);
  }
}

TEST_F(UploadTest, CancelDuringTheUploadDeletesTheCreatedObject) {
  write_file(tmp / "a.txt", std::string(300000, 'a'));
  fault({{"fault", "hang"}, {"op", "send_object"}});
  Device d = open();
  Result<UploadedObject> r = UploadedObject{};
  std::thread t([&] { r = upload_file(d, storage, std::nullopt, tmp / "a.txt", false, std::nullopt, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  EXPECT_EQ(port->count_requests("send_object"), 1u);
  EXPECT_TRUE(device_names().empty());
  EXPECT_TRUE(fs::exists(tmp / "a.txt"));
}

TEST_F(UploadTest, BytesAreTheSizeReadBeforeTheUploadEvenWhenTheFileGrows) {
  write_file(tmp / "grows.log", "12345");
  fault({{"fault", "hang"}, {"op", "send_object"}});
  Device d = open();
  Result<UploadedObject> r = UploadedObject{};
  std::thread t([&] { r = upload_file(d, storage, std::nullopt, tmp / "grows.log", false, std::nullopt, 1); });
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  std::ofstream(tmp / "grows.log", std::ios::app) << "678";
  port->release_stalls();
  t.join();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->bytes, 5u);
  EXPECT_EQ(content_of("grows.log"), "12345");
}

TEST_F(UploadTest, DescribeObject) {
  const auto top = add_folder("top");
  const auto inner = add_folder("inner", top);
  Device d = open();
  auto s = timed_storage(d, storage);
  port->clear_requests();
  EXPECT_EQ(describe_object(d, *s, std::nullopt), ParentDescription{});
  EXPECT_TRUE(port->requests().empty());
  EXPECT_EQ(describe_object(d, *s, top), (ParentDescription{std::nullopt, "top"}));
  EXPECT_EQ(describe_object(d, *s, inner), (ParentDescription{top, "inner"}));
  fault({{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}});
  EXPECT_EQ(describe_object(d, *s, inner), ParentDescription{});
}

}  // namespace
}  // namespace porvale::engine
