/*
 * Runs the one-file upload against the simulated Device and checks what it refuses before sending,
 * which names the copy goes through, when a folder's names are read again, and how a cancel or a
 * growing file ends. Tests fill the Device through the port, set faults, upload, then compare the
 * error text, the names and contents left and the requests logged. The fixture's upload opens a
 * Device for each call, so tests about names kept between uploads hold one Device and call
 * upload_file themselves. Tables whose rows change the Device start each row with a fresh port and
 * storage, and set the row's faults on that new port.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "upload_fixture.hpp"
#include "porvale/engine/device_move.hpp"
#include "porvale/engine/object_requests.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::engine {
namespace {

TEST_F(UploadTest, EntriesThatAreNotFilesAreRefusedBeforeAnyRequest) {
  fs::create_directories(tmp / "dir");
  fs::create_symlink(tmp / "dir", tmp / "link-to-dir");
  // A plain open of a pipe for reading blocks until a writer comes, so an upload that opened the
  // file before checking its type would hang here.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (tmp / "sock").string();
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock_path.c_str());
  // bind makes the socket's entry in the file system, so the path has to fit into sun_path with
  // its terminator.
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
  // The link is refused as a folder, so the type checked is that of its target. A missing file has
  // no type to name and gives the system's own error text.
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
    // The fixture opens the Device before upload_file runs, so the test looks for the storage
    // request instead of expecting an empty log.
    EXPECT_EQ(port->count_requests("storage"), 0u);
  }
  ::close(sock);
}

// The colon becomes an underscore on the Device: a:b.txt is stored, and reported in the progress,
// as a_b.txt.
TEST_F(UploadTest, FileUnderItsSanitisedName) {
  write_file(tmp / "a:b.txt", "hello");
  fs::create_symlink(tmp / "a:b.txt", tmp / "link.txt");
  auto r = upload(tmp / "a:b.txt");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->bytes, 5u);
  EXPECT_EQ(port->object(static_cast<std::uint32_t>(r->handle))->name, "a_b.txt");
  EXPECT_EQ(text_of(*port->content(static_cast<std::uint32_t>(r->handle))), "hello");
  ASSERT_FALSE(records.empty());
  // The last record carries the fixture's default tid 12 and counts 5 of 5 bytes, the length of
  // "hello".
  EXPECT_EQ(records.back(), (TransferProgress{12, "a_b.txt", 5, 5, 0, 0}));
  // A link to a file is followed for its bytes but keeps its own name: link.txt holds the contents
  // of a:b.txt.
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
    // A file inside the folder shows afterwards that the folder was neither emptied nor replaced.
    add_file("inside.txt", "theirs", folder);
    // The backup lies in the same parent, since a backup is looked for beside the name it belongs
    // to. It is part of the names compared before and after, so restoring or sweeping it would
    // fail the row.
    if (row.backup) add_file(scratch_name(row.folder, kOldPrefix, scratch_token()), "original", parent);
    write_file(tmp / row.local, "mine");
    Device d = open();
    if (row.names_kept) {
      // This upload makes the session read Q's names. The upload under test has to go through the
      // same Device, because names kept by one session are not there for a new one.
      ASSERT_TRUE(upload_file(d, storage, parent, tmp / "other.txt", false, std::nullopt, 1));
    }
    // Taken after the optional first upload, so that other.txt is in both lists and only the
    // refused upload could make them differ.
    const auto names = device_names(parent);
    port->clear_requests();
    auto r = upload_file(d, storage, parent, tmp / row.local, row.overwrite, std::nullopt, 2);
    EXPECT_FALSE(r) << "a file beside the folder";
    // error() holds only for a failed result, so a wrong success is recorded above and the checks
    // on the Device below still run for that row.
    if (!r) {
      ASSERT_NE(r.error().get<EngineError::AlreadyExists>(), nullptr);
      EXPECT_TRUE(r.error().get<EngineError::AlreadyExists>()->folder) << "the refusal says a folder holds the name";
      EXPECT_EQ(r.error().display(), row.folder + " already exists in this folder as a folder");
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
  // One row is one upload of a.txt. The names in left are compared with their tokens masked, as a
  // scratch name's token is not known beforehand.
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
  // The send fails at byte 4 but the Device stays connected, so the upload can still delete what
  // arrived: rows with this fault leave no Object.
  const nlohmann::json data_fault = {
      {"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Io"}, {"detail", "pipe stall"}};
  // With unplug the Device is gone after the error, so the clean-up cannot reach it and the
  // partial Object stays under the name it was sent as.
  const nlohmann::json unplugged = {
      {"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 4}, {"kind", "Disconnected"}, {"unplug", true}};
  const nlohmann::json disconnect = {{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 4}};
  const nlohmann::json naming_refused = {{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}};
  // The fault on the second send: the one under the final name after a refused rename.
  const auto on_second_send = [](nlohmann::json f) {
    f["call"] = 2;
    return f;
  };
  // What a cut connection leaves depends on the name in use. Under the scratch name the remains
  // cannot be taken for the file and the plain error is enough; under a.txt they can, so the
  // message adds a warning. "the " is the first 4 of the 12 bytes of "the contents".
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
    // The second capability is renaming. Without it there is no way from a scratch name to the
    // final one, so the file is sent as a.txt from the start.
    if (!row.rename) port->set_capabilities({true, false, sim::PartialReads::Bits64});
    for (const auto& f : row.faults) fault(f);
    write_file(tmp / "a.txt", "the contents");
    auto r = upload(tmp / "a.txt", false, 12);
    // Rows that unplug or disconnect the Device leave it gone, so it is connected again before its
    // contents are checked.
    port->plug();
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->bytes, 12u);
      const auto made = port->object(static_cast<std::uint32_t>(r->handle));
      EXPECT_EQ(made->name, "a.txt");
      // The scratch name repeats the extension at its end (a.txt.pv-incoming-<token>.txt), so the
      // copy has the right format from its creation and a rename need not change it.
      EXPECT_EQ(made->format, 0x3004);  // text, from the final name's extension
      EXPECT_EQ(content_of("a.txt"), "the contents");
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back(), (TransferProgress{12, "a.txt", 12, 12, 0, 0}));
      // In the row where naming is refused the file is sent twice, first under the scratch name
      // and then as a.txt; this counts the scratch send. That row also expects a single rename, so
      // a rename answered AccessDenied is not tried again.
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
  // The counts below must cover the run alone, so requests logged while the Device was opened are
  // dropped.
  port->clear_requests();
  for (int i = 0; i < 40; ++i) {
    auto r = upload_file(d, storage, folder, tmp / fmt::format("new-{:02}.jpg", i), false, std::nullopt, 1);
    ASSERT_TRUE(r) << r.error().display();
  }
  const std::string listing = fmt::format("list {} {}", storage, folder);
  // Forty uploads and one listing: the names read for the first upload serve the other 39.
  EXPECT_EQ(port->count_requests(listing), 1u);
  // IMG_2999.jpg is the last of the 3000 files added, so finding it taken shows that the names
  // kept reach to the end of the folder.
  auto taken = upload_file(d, storage, folder, tmp / "IMG_2999.jpg", false, std::nullopt, 1);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().display(), "IMG_2999.jpg already exists in this folder");
  EXPECT_EQ(device_text("DCIM/IMG_2999.jpg"), "x");
  // 3000 files from the start and 40 uploaded; the refused one adds none.
  EXPECT_EQ(port->children(storage, folder).size(), 3040u);
}

// The names kept of a folder are read again whenever something else may have changed it:
// a name that came between two uploads of one run is still found taken.
TEST_F(UploadTest, AFolderIsReadAgainWhenItMayHaveChanged) {
  struct Row {
    const char* label;
    // Runs between the upload of a.txt, which makes the session read the folder, and that of
    // b.txt. Each row has to bring a b.txt into the folder in its own way.
    std::function<void(Device&, std::uint32_t folder, std::uint32_t elsewhere)> between;
  };
  const Row rows[] = {
      {"moved in by another command",
       [&](Device& d, std::uint32_t folder, std::uint32_t elsewhere) {
         // The move goes through a second handle of the same Device, as another command's would,
         // and brings G's b.txt into the folder.
         ASSERT_TRUE(move_objects(d.clone_handle(), storage, {elsewhere}, storage, folder));
       }},
      {"named so by another command",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         const auto other = add_file("other.txt", "theirs", folder);
         // The turn on the folder is held in a local, so it lasts over the rename and ends with
         // the lambda, before the next upload starts.
         auto turn = d.core().folder_locks().take(storage, folder, Cancel{});
         ASSERT_TRUE(turn);
         ASSERT_TRUE(rename_object(d, other, "b.txt"));
       }},
      {"added by the Device some seconds later",
       [&](Device&, std::uint32_t folder, std::uint32_t) {
         // add_file puts the Object straight into the simulated storage, so no command of this
         // session could notice it. Only the age of the names kept can make the upload read the
         // folder again; the 6 seconds pass on the simulated clock.
         add_file("b.txt", "theirs", folder);
         clock->advance(6s);
       }},
      {"added by the Device, then a new session",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         add_file("b.txt", "theirs", folder);
         // Assigns through the reference, so the upload after this step runs on the new session.
         d = open();
       }},
      {"added by the Device after a failed upload",
       [&](Device& d, std::uint32_t folder, std::uint32_t) {
         // This fault names no call, so it is not limited to c.txt. The exact error text checked
         // for b.txt tells a refusal by name from a send that failed for lack of storage.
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
    // The Device allows two Objects of one name, so the contents alone would not rule out a second
    // b.txt; the count below does.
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
  // The same file name from another local folder, with other contents, so that the text on the
  // Device tells which of the two is there.
  write_file(tmp / "again" / "a.txt", "second");
  write_file(tmp / "b.txt", "b");
  Device d = open();
  ASSERT_TRUE(upload_file(d, storage, folder, tmp / "a.txt", false, std::nullopt, 1));
  ASSERT_TRUE(upload_file(d, storage, folder, tmp / "b.txt", false, std::nullopt, 2));
  // That one listing was read while F was still empty. For the names kept to refuse the second
  // a.txt, the first upload must have added its own name to them.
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
  // A replace sets the original aside by renaming it. On a Device that cannot rename, the
  // overwrite is refused and the old file stays, whereas a plain upload of a free name still works
  // there.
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
  // The last row breaks off after one entry, when a.txt may already have been seen. It still
  // expects the listing's error, not "already exists": a listing that did not finish decides
  // nothing about names.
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
    // A second entry, so that a listing cut off after one is really incomplete.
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
  // 100 bytes in size with 10 free: the 20-byte file would fit the storage's size, so the refusal
  // must go by the free space.
  storage = *port->add_storage({0, "Small", 100, 10});
  write_file(tmp / "a.txt", std::string(20, 'x'));
  auto r = upload(tmp / "a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Invalid path: storage has 10 bytes free, need 20 for a.txt");
}

TEST_F(UploadTest, CancelDuringTheUploadDeletesTheCreatedObject) {
  write_file(tmp / "a.txt", std::string(300000, 'a'));
  fault({{"fault", "hang"}, {"op", "send_object"}});
  Device d = open();
  Result<UploadedObject> r = UploadedObject{};
  std::thread t([&] { r = upload_file(d, storage, std::nullopt, tmp / "a.txt", false, std::nullopt, 1); });
  // Waits until the send is held at the Device. A cancel given earlier could stop the upload
  // before it created anything, and the clean-up would go untested.
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  // The cancel comes before the stall is released, so the send finds it set when it goes on. The
  // join then has to come before r is read, as the other thread writes it.
  d.cancel().cancel();
  port->release_stalls();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Transfer cancelled");
  EXPECT_EQ(port->count_requests("send_object"), 1u);
  // The half-sent Object is deleted although the cancel is already set, so the clean-up must not
  // be stopped by the cancel that caused it.
  EXPECT_TRUE(device_names().empty());
  EXPECT_TRUE(fs::exists(tmp / "a.txt"));
}

TEST_F(UploadTest, BytesAreTheSizeReadBeforeTheUploadEvenWhenTheFileGrows) {
  write_file(tmp / "grows.log", "12345");
  fault({{"fault", "hang"}, {"op", "send_object"}});
  Device d = open();
  Result<UploadedObject> r = UploadedObject{};
  std::thread t([&] { r = upload_file(d, storage, std::nullopt, tmp / "grows.log", false, std::nullopt, 1); });
  // Once the send is held the size has been read, so the bytes added next come too late to count.
  ASSERT_TRUE(port->wait_for_stalled(1, 5s));
  // The temporary stream is closed at the end of this statement, so all 8 bytes are in the file
  // before the send goes on. The upload still announces and sends the first 5.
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
  // Without a handle there is no Object to ask about: the description is empty and no request is
  // made.
  EXPECT_EQ(describe_object(d, *s, std::nullopt), ParentDescription{});
  EXPECT_TRUE(port->requests().empty());
  EXPECT_EQ(describe_object(d, *s, top), (ParentDescription{std::nullopt, "top"}));
  EXPECT_EQ(describe_object(d, *s, inner), (ParentDescription{top, "inner"}));
  fault({{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}});
  // A failed lookup is no error to the caller. It gives the same empty description as the storage
  // root, so the result alone does not tell the two apart.
  EXPECT_EQ(describe_object(d, *s, inner), ParentDescription{});
}

}  // namespace
}  // namespace porvale::engine
