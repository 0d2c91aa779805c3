// Dropping dragged Objects: the file and folder downloads with their "dragout:run" pair and
// "transfer:dragged-file" records, the session checks, the promised path's checks, the
// answers handed back to the drop target, and the order of several drops.
#include <future>
#include <set>

#include "frame/subsystem.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#include "transfers/dragout/file_promise.hpp"
#include "dragout_fixture.hpp"
#include "porvale/engine/log.hpp"

namespace porvale::app::testing {
namespace {

using DraggedDownloadTest = DragOutTest;

constexpr const char* kReconnected =
    "The Device reconnected after this drag started, so what it points at can no longer be trusted. Drag it again.";

// Folds the three outcomes of a drop into one string, so a single comparison tells them apart: no
// answer within the fixture's twenty seconds, success, or the error's own text. The angle brackets
// keep the first two from looking like an error message.
std::string answer_text(const std::optional<shell::ShellStatus>& s) {
  if (!s) return "<no answer>";
  if (*s) return "<ok>";
  return s->error();
}

TEST_F(DraggedDownloadTest, AFileIsWrittenToExactlyThePromisedPath) {
  connect();
  const auto h = add_file("a:b.txt", "alpha beta");
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a:b.txt", false, 9, true)})));
  const fs::path dest = tmp / "chosen.txt";
  write_file(dest, "older");  // a file already there is replaced, no numbered name is picked
  EXPECT_EQ(answer_text(drop(0, dest.string())), "<ok>");
  EXPECT_EQ(read_file(dest), "alpha beta");
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{"chosen.txt"});
  EXPECT_EQ(runs(), (std::vector<shell::Json>{run_json(9, "a:b.txt", true), run_json(9, "a:b.txt", false)}));
  auto files = events("transfer:dragged-file");
  ASSERT_EQ(files.size(), 1u);
  // The record keeps the Device's name for the file and gives the chosen path separately. The ten
  // bytes are "alpha" (5), the space (1) and "beta" (4).
  EXPECT_EQ(files[0].payload,
            (shell::Json{{"transfer_id", 9}, {"name", "a:b.txt"}, {"bytes", 10}, {"local_path", dest.string()}}));
  EXPECT_EQ(active->size(), 0u);
  // The run and file records were checked before this call, so they have to be out by the time the
  // drop answers; progress is looked for only after settling.
  settle();
  EXPECT_FALSE(events("transfer:progress").empty());
}

// The same failure runs twice, first into a free place and then over an existing file. The second
// round shows that the new bytes may not replace the old file before the check has passed.
TEST_F(DraggedDownloadTest, AChecksumMismatchFailsPlainlyAndKeepsAnEarlierFile) {
  connect();
  const auto h = add_file("a.txt", "alpha");
  // The download's own read is call 1 and stays intact; one altered byte at offset 0 of call 2 is
  // enough to make the two differ.
  fault({{"fault", "corrupt"}, {"from", 0}, {"length", 1}, {"call", 2}});  // the check's read
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a.txt", false, 1, true)})));
  const fs::path fresh = tmp / "fresh.txt";
  EXPECT_EQ(answer_text(drop(0, fresh.string())), "Checksum mismatch");
  EXPECT_FALSE(fs::exists(fresh));

  fault({{"fault", "corrupt"}, {"from", 0}, {"length", 1}, {"call", 2}});
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a.txt", false, 2, true)})));
  const fs::path kept = tmp / "kept.txt";
  write_file(kept, "mine");
  EXPECT_EQ(answer_text(drop(0, kept.string())), "Checksum mismatch");
  EXPECT_EQ(read_file(kept), "mine");
  EXPECT_EQ(names_in(tmp), std::vector<std::string>{"kept.txt"});

  EXPECT_EQ(runs().back(), run_json(2, "a.txt", false, "Checksum mismatch"));
  EXPECT_TRUE(events("transfer:dragged-file").empty());
  auto warned = logger->named("a dragged Download failed");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].level, engine::Level::Warn);
  EXPECT_EQ(warned[0].target, "app_lib::dragout");
  ASSERT_EQ(warned[0].fields.size(), 1u);
  EXPECT_EQ(warned[0].fields[0].name, "detail");
  const auto* detail = std::get_if<std::string>(&warned[0].fields[0].value);  // a quoted text field
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(*detail, "Checksum mismatch");
}

TEST_F(DraggedDownloadTest, RefusesADragStartedBeforeTheLatestReconnect) {
  connect();
  const auto h = add_file("a.txt", "alpha");
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a.txt", false, 1)})));
  // The drag was stamped with the fixture's epoch 3 and this makes the current one 4, so the two
  // no longer match although the session itself is still connected.
  epoch->value += 1;  // ejected and connected again
  EXPECT_EQ(answer_text(drop(0, (tmp / "a.txt").string())), kReconnected);
  EXPECT_TRUE(names_in(tmp).empty());
  // A refused drop still sends its pair, so the page sees the run begin and then end with the
  // reason.
  EXPECT_EQ(runs(), (std::vector<shell::Json>{run_json(1, "a.txt", true), run_json(1, "a.txt", false, kReconnected)}));
}

TEST_F(DraggedDownloadTest, RefusalsBeforeAnythingIsRead) {
  struct Row {
    const char* name;
    bool connected;
    std::string dest;
    bool folder;
    std::string text;
  };
  // Row order matters: the first row that needs a session opens it, and it then stays open for the
  // rest, so the row without one has to come first.
  const std::vector<Row> rows = {
      {"no session", false, (tmp / "a").string(), false, "No device connected"},
      {"relative path", true, "a.txt", false, "Invalid path: local path must be absolute: a.txt"},
      {"climbing path", true, (tmp / ".." / "a").string(), false,
       "Invalid path: local path must not climb out of its directory: " + (tmp / ".." / "a").string()},
      {"folder at the root", true, "/", true, "The drop destination has no folder."},
      {"folder without a name", true, "/tmp/\xff\xfe", true, "The drop destination has no name."},
  };
  const auto file = add_file("a.txt", "alpha");
  const auto folder = add_folder("F");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.connected && !connected()) connect();
    ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(row.folder ? folder : file, "a", row.folder, 1)})));
    EXPECT_EQ(answer_text(drop(0, row.dest)), row.text);
    EXPECT_EQ(runs().back(), run_json(1, "a", false, row.text));
  }
  EXPECT_EQ(active->size(), 0u);
}

// Unlike the refusals above, an empty path fails before the run is announced, so there is neither
// a start and end pair nor a warning in the log.
TEST_F(DraggedDownloadTest, ADestinationWithoutAPathFailsWithoutEvents) {
  connect();
  const auto h = add_file("a.txt", "alpha");
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a.txt", false, 1)})));
  EXPECT_EQ(answer_text(drop(0, "")), "The drop destination has no path.");
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(logger->named("a dragged Download failed").empty());

  // The same answer in the drop target's own terms.
  transfers::dragout::FilePromise promise(app->handle(), transfers::DragObject{});
  std::optional<transfers::dragout::DragError> error;
  // The callback stores into a local by reference and the next check does not wait, so the answer
  // to an empty path has to come before write returns.
  promise.write("", [&](std::optional<transfers::dragout::DragError> e) { error = std::move(e); });
  EXPECT_EQ(error, (transfers::dragout::DragError{"dev.porvale.dragout", 1, "The drop destination has no path."}));
  EXPECT_EQ(transfers::dragout::FilePromise::source_operation_mask(), 1u);
}

// The tree holds three files: one empty, one inside a hidden subfolder and one at the top. The
// first file record takes the drag's own id 12 and the later ones count on from it, 13 and 14,
// while the run's pair keeps 12 for the folder as a whole.
TEST_F(DraggedDownloadTest, AFolderArrivesWithItsHiddenNamesAndNumberedRecords) {
  connect();
  const auto top = add_folder("Camera");
  add_file(".nomedia", "", top);
  const auto hidden = add_folder(".thumbs", top);
  add_file("t.jpg", "tt", hidden);
  add_file("b.jpg", "bbb", top);
  write_file(tmp / "Pictures" / "x", "");  // the promised name is taken: the folder gets a number
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(top, "Camera", true, 12)})));
  // The trailing slash must not leave the folder without a name: the last part is still read as
  // "Pictures", found taken, and turned into "Pictures 2". The Object's own name "Camera" plays no
  // part in the name on disk.
  EXPECT_EQ(answer_text(drop(0, (tmp / "Pictures").string() + "/")), "<ok>");
  const fs::path made = tmp / "Pictures 2";
  EXPECT_EQ(read_file(made / ".nomedia"), "");
  EXPECT_EQ(read_file(made / ".thumbs" / "t.jpg"), "tt");
  EXPECT_EQ(read_file(made / "b.jpg"), "bbb");
  EXPECT_EQ(runs(), (std::vector<shell::Json>{run_json(12, "Camera", true), run_json(12, "Camera", false)}));
  settle();
  auto files = events("transfer:dragged-file");
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::uint64_t> ids;
  for (auto& f : files) ids.push_back(f.payload["transfer_id"].get<std::uint64_t>());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{12, 13, 14}));
  EXPECT_TRUE(events("transfer:file").empty());
}

// Of the folder's three files, x and y cannot be described. The drop still succeeds with a alone;
// the count of 2 goes into the note while the error stays null.
TEST_F(DraggedDownloadTest, AFolderNotesTheObjectsTheDeviceWouldNotDescribe) {
  connect();
  const auto top = add_folder("F");
  add_file("a", "1", top);
  const auto x = add_file("x", "2", top);
  const auto y = add_file("y", "3", top);
  fault({{"fault", "undescribed"}, {"handle", x}});
  fault({{"fault", "undescribed"}, {"handle", y}});
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(top, "F", true, 1)})));
  EXPECT_EQ(answer_text(drop(0, (tmp / "F").string())), "<ok>");
  EXPECT_EQ(runs().back(),
            run_json(1, "F", false, nullptr, "arrived without 2 Object(s): the Device would not describe them"));
  EXPECT_EQ(names_in(tmp / "F"), std::vector<std::string>{"a"});

  // A failure after undescribed Objects carries no note.
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Io"}, {"detail", "pipe"}, {"from_call", 1}});
  // With reads failing from call 1 on, not even the file a can arrive, so this run ends with an
  // error in place of the note.
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(top, "F", true, 2)})));
  auto answer = drop(0, (tmp / "G").string());
  ASSERT_TRUE(answer && !*answer);
  const shell::Json end = runs().back();
  EXPECT_EQ(end["note"], shell::Json(nullptr));
  EXPECT_EQ(end["error"], shell::Json(answer->error()));
}

TEST_F(DraggedDownloadTest, ATransportFailureDropsTheSession) {
  connect();
  const auto h = add_file("a.txt", "alpha");
  fault({{"fault", "error"}, {"op", "read_whole"}, {"kind", "Disconnected"}, {"unplug", true}});
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(h, "a.txt", false, 1)})));
  auto answer = drop(0, (tmp / "a.txt").string());
  ASSERT_TRUE(answer && !*answer);
  // Nothing settles before these checks: the session must be gone, and the page told exactly once,
  // by the time the drop target has its answer.
  EXPECT_FALSE(connected());
  EXPECT_EQ(events("device:disconnected").size(), 1u);
  EXPECT_EQ(runs().back()["error"], shell::Json(answer->error()));
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));
}

TEST_F(DraggedDownloadTest, StopRequestEndsTheRunningDropAndTheNextStartsAfresh) {
  connect();
  const auto a = add_file("a.txt", "alpha");
  const auto b = add_file("b.txt", "beta");
  fault({{"fault", "hang"}, {"op", "read_whole"}});
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(a, "a.txt", false, 1), drag_object(b, "b.txt", false, 2)})));
  auto first = drop_async(0, (tmp / "a.txt").string());
  auto second = drop_async(1, (tmp / "b.txt").string());
  // Without this wait the stop request could come before the first drop is active and find nothing
  // to stop.
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  EXPECT_EQ(active->size(), 1u);  // the queued drop has not started
  // The request names no transfer, and only the first drop is active at this point. It must come
  // before the stalled read is released; the other way round, the read could finish and the first
  // drop succeed.
  ASSERT_TRUE(*shell->call(*app, "cancel_transfer", shell::Json::object()));
  port->release_stalls();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer_text(first.get()), "Transfer cancelled");
  EXPECT_EQ(answer_text(second.get()), "<ok>");
  EXPECT_EQ(read_file(tmp / "b.txt"), "beta");
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));
}

// The drop's folder renamed while the Object is read: the drop fails saying so, for a
// file (nothing is put in the renamed folder) and for a folder (it says where the files
// already written went).
TEST_F(DraggedDownloadTest, ADestinationRenamedMidwayFailsSayingWhere) {
  connect();
  const auto file = add_file("a.txt", "alpha");
  const auto top = add_folder("Camera");
  add_file("1.jpg", "one", top);
  add_file("2.jpg", "two", top);
  const std::string moved = " was moved or renamed while the Download ran, so nothing more is saved there";
  struct Row {
    const char* label;
    shell::Json object;
    std::string promised;
    // Which read_whole call stalls. The file stalls on its first; the folder on its second, when
    // one picture has already been written and the message has something to locate.
    int hang_call;
    bool says_where;  // the folder's files already written: where they went
    std::vector<std::string> in_renamed;
  };
  const Row rows[] = {
      {"file", drag_object(file, "a.txt", false, 1), "a.txt", 1, false, {}},
      {"folder", drag_object(top, "Camera", true, 5), "Camera", 2, true, {"Camera"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Both names must be free for each row: a "renamed" folder left by the row before would get in
    // the way of the rename and of the listing after it.
    fs::remove_all(tmp / "into");
    fs::remove_all(tmp / "renamed");
    fs::create_directories(tmp / "into");
    fault({{"fault", "hang"}, {"op", "read_whole"}, {"call", row.hang_call}});
    ASSERT_TRUE(*start_drag(shell::Json::array({row.object})));
    auto dropped = drop_async(0, (tmp / "into" / row.promised).string());
    ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
    fs::rename(tmp / "into", tmp / "renamed");
    port->release_stalls();
    ASSERT_EQ(dropped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::string expected = (tmp / "into").string() + moved;
    if (row.says_where) {
      // The first half of the message quotes the path as promised, the second the resolved one,
      // hence canonical: the spellings can differ where the temporary folder is reached through a
      // symbolic link.
      expected += ". Files already written are now in " + fs::canonical(tmp / "renamed").string() + ".";
    }
    EXPECT_EQ(answer_text(dropped.get()), expected);
    EXPECT_EQ(names_in(tmp / "renamed"), row.in_renamed);
    port->clear_faults();
  }
}

TEST_F(DraggedDownloadTest, ObjectsDroppedTogetherRunOneAfterAnother) {
  connect();
  const auto a = add_file("a.txt", std::string(300000, 'a'));
  const auto f = add_folder("F");
  add_file("in.txt", "in", f);
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(a, "a.txt", false, 1), drag_object(f, "F", true, 2)})));
  auto first = drop_async(0, (tmp / "a.txt").string());
  auto second = drop_async(1, (tmp / "F").string());
  // Waiting for the second drop and then giving the first no time at all shows that the first had
  // already answered. With 300000 bytes against 2, drops running side by side could well finish
  // the other way round.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // answered before
  EXPECT_EQ(answer_text(first.get()), "<ok>");
  EXPECT_EQ(answer_text(second.get()), "<ok>");
  EXPECT_EQ(runs(), (std::vector<shell::Json>{run_json(1, "a.txt", true), run_json(1, "a.txt", false),
                                       run_json(2, "F", true), run_json(2, "F", false)}));
}

// The end of a drop's run comes after its file records and last progress, even when no
// forwarding task can run meanwhile (the one worker of the pool is taken).
TEST_F(DraggedDownloadTest, TheEndOfARunComesAfterItsFileRecords) {
  // Replaces the fixture's application with one that has a single worker. Managed states and
  // commands belong to an application, so they all have to be set up again here, before connect()
  // and the drag rely on them.
  app = std::make_unique<frame::Application>(shell, frame::Services{std::make_shared<engine::TaskPool>(1), env()});
  app->manage(slot);
  app->manage(active);
  app->manage(epoch);
  frame::register_commands(*app, {session::session_subsystem(), transfers::transfers_subsystem()});
  connect();
  const auto top = add_folder("Camera");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) add_file(name, name, top);
  const auto single = add_file("d.jpg", "dddd");
  ASSERT_TRUE(*start_drag(shell::Json::array({drag_object(top, "Camera", true, 12), drag_object(single, "d.jpg", false, 20)})));

  std::promise<void> release;
  // The job holds its own copy of the shared future and blocks the only worker until release is
  // set, so both drops below must finish without help from another pool task.
  app->handle().spawn([held = release.get_future().share()] { held.wait(); });
  EXPECT_EQ(answer_text(drop(0, (tmp / "Camera").string())), "<ok>");
  EXPECT_EQ(answer_text(drop(1, (tmp / "d.jpg").string())), "<ok>");

  // What each run's start and end frame, in the order the page got it; between two
  // channels there is no order, so each run's share is compared as a set.
  std::vector<std::set<std::string>> framed;
  std::vector<std::string> marks;
  for (const auto& e : shell->events()) {
    const auto id = [&] { return std::to_string(e.payload["transfer_id"].get<int>()); };
    if (e.name == "dragout:run") {
      const bool start = e.payload["running"].get<bool>();
      marks.push_back(start ? "start" : "end");
      if (start) framed.emplace_back();
    } else if (e.name == "transfer:dragged-file" && !framed.empty() && marks.back() == "start") {
      // Records count only between a start and its end, so one that comes late is missing from its
      // set and fails the comparison below.
      framed.back().insert("file " + id());
    } else if (e.name == "transfer:progress" && e.payload["bytes_transferred"] == e.payload["total_bytes"] &&
               !framed.empty() && marks.back() == "start") {
      framed.back().insert("done " + id());
    }
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"start", "end", "start", "end"}));
  // The folder's three pictures take 12 to 14 and the single file keeps its own 20; each needs
  // both its last progress and its file record inside the frame.
  EXPECT_EQ(framed, (std::vector<std::set<std::string>>{
                        {"done 12", "file 12", "done 13", "file 13", "done 14", "file 14"}, {"done 20", "file 20"}}));
  release.set_value();
}

}  // namespace
}  // namespace porvale::app::testing
