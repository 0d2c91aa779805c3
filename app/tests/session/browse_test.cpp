// "list_storages", "walk" and "walk_streaming".
#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "porvale/engine/scratch.hpp"
#include "session_fixture.hpp"

namespace porvale::app::session {
namespace {

using engine::Level;
using testing::RecordedEvent;
using testing::SessionFixture;

// The chunks of one walk as (entry count, total, done), in order.
struct Chunk {
  std::size_t entries;
  std::uint64_t total;
  bool done;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Lets a failed comparison print chunks in the form the tables are written in, such as {40, 100,
// more}.
std::ostream& operator<<(std::ostream& os, const Chunk& c) {
  return os << "{" << c.entries << ", " << c.total << ", " << (c.done ? "done" : "more") << "}";
}

std::vector<Chunk> chunks_of(const std::vector<RecordedEvent>& events, const std::string& tab) {
  std::vector<Chunk> out;
  for (const auto& e : events) {
    // The name is checked first because other events need not carry a tab_id, and reading a
    // missing key of a const JSON object is not allowed.
    if (e.name != "walk:chunk" || e.payload["tab_id"] != tab) continue;
    out.push_back({e.payload["entries"].size(), e.payload["total"].get<std::uint64_t>(), e.payload["done"].get<bool>()});
  }
  return out;
}

TEST(ListStorages, RepliesInTheDevicesOrderAfterOneLogLinePerStorage) {
  SessionFixture f;
  // The id 0x20001 is the 131073 of the JSON text expected below.
  ASSERT_TRUE(f.port->add_storage({.id = 0x20001, .description = "SD card", .capacity = 2000, .free = 500}));
  ASSERT_TRUE(f.connect());
  // Drops what connecting logged, so the lines counted below come from the listing alone.
  f.logger->clear();
  auto r = list_storages(f.handle(), f.state);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]["description"], "Internal storage");
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ((*r)[1].dump(),
            R"({"id":131073,"description":"SD card","total_capacity":2000,"free_space":500,"is_writable":true})");
  auto lines = f.logger->with_message("storage");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::get<std::string>(lines[1].fields[0].value), "SD card");
  EXPECT_EQ(lines[1].fields[1].name, "free");
  EXPECT_EQ(std::get<std::uint64_t>(lines[1].fields[1].value), 500u);
  EXPECT_EQ(lines[1].fields[2].name, "capacity");
  EXPECT_EQ(std::get<std::uint64_t>(lines[1].fields[2].value), 2000u);
}

TEST(Browse, WithoutASessionNothingIsAskedNorSent) {
  SessionFixture f;
  // An ASSERT in this lambda returns from the lambda only, which is enough to keep error() from
  // being read on a result that succeeded.
  const auto expect_no_device = [&](const shell::CommandResult& r) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No device connected");
  };
  expect_no_device(list_storages(f.handle(), f.state));
  expect_no_device(walk(f.handle(), f.state, f.storage, std::nullopt));
  expect_no_device(walk_streaming(f.handle(), f.state, "tab", f.storage, std::nullopt));
  // Unlike a walk that fails on a device, a refused walk_streaming sends no closing chunk either.
  EXPECT_TRUE(f.shell->events().empty());
  EXPECT_TRUE(f.port->requests().empty());
}

TEST(WalkStreaming, ChunksOfFortyThenTheClosingChunk) {
  struct Case {
    std::size_t count;
    std::vector<Chunk> chunks;
  };
  // The total is the whole folder's count from the first chunk on. A full chunk is never the last
  // one: 40 entries still need an empty chunk with done set, and 41 make chunks of 40, 1 and 0.
  const Case cases[] = {
      {0, {{0, 0, true}}},
      {40, {{40, 40, false}, {0, 40, true}}},
      {41, {{40, 41, false}, {1, 41, false}, {0, 41, true}}},
      {100, {{40, 100, false}, {40, 100, false}, {20, 100, false}, {0, 100, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // A fresh fixture for each case, so that events and log lines are not counted twice.
    SessionFixture f;
    const std::uint32_t folder = f.folder_of(c.count);
    ASSERT_TRUE(f.connect());
    auto r = walk_streaming(f.handle(), f.state, "tab-1", f.storage, folder);
    ASSERT_TRUE(r.has_value()) << r.error();
    // fmt turns doubled braces into single ones, so a count of 41 expects
    // {"total":41,"skipped":0}.
    EXPECT_EQ(r->dump(), fmt::format(R"({{"total":{},"skipped":0}})", c.count));
    EXPECT_EQ(chunks_of(f.shell->events(), "tab-1"), c.chunks);
    EXPECT_EQ(f.event_names().size(), c.chunks.size());  // nothing but the chunks
    // Entries come in the device's order, each in its record form.
    std::vector<std::string> names;
    for (const auto& e : f.shell->events_named("walk:chunk"))
      for (const auto& entry : e.payload["entries"]) names.push_back(entry["name"]);
    // Stops here on a wrong count, since the loop below indexes names up to c.count.
    ASSERT_EQ(names.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(names[i], "f" + std::to_string(i) + ".bin");
    // Copies the payload, so it does not depend on how long the list returned by events() lives.
    const auto closing = f.shell->events().back().payload;
    EXPECT_EQ(closing.dump(), fmt::format(R"({{"tab_id":"tab-1","entries":[],"total":{},"done":true}})", c.count));
    // The log was not cleared after connecting, so this one line is all that the connect and the
    // walk together write at Debug.
    EXPECT_EQ(f.logger->messages(Level::Debug).size(), 1u);
    EXPECT_TRUE(f.has_session());
  }
}

TEST(WalkStreaming, UndescribedObjectsCountInTotalAndSkipped) {
  struct Case {
    const char* label;
    std::size_t files;
    std::size_t undescribed;
    std::vector<Chunk> chunks;
  };
  // With 3 of 10 files undescribed the data chunk has 7 entries but a total of 10. With none of 4
  // described there is no data chunk at all, only the closing one, and it still says 4.
  const Case cases[] = {
      {"three_of_ten", 10, 3, {{7, 10, false}, {0, 10, true}}},
      {"all_of_four", 4, 4, {{0, 4, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    const std::uint32_t folder = f.folder_of(c.files);
    // The faults name the objects by path, so they rely on folder_of calling the folder "folder"
    // and its files f0.bin, f1.bin and so on.
    for (std::size_t i = 0; i < c.undescribed; ++i)
      ASSERT_TRUE(f.port->add_fault({{"fault", "undescribed"}, {"object", fmt::format("/Internal storage/folder/f{}.bin", i)}}));
    ASSERT_TRUE(f.connect());
    f.logger->clear();
    auto r = walk_streaming(f.handle(), f.state, "t", f.storage, folder);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dump(), fmt::format(R"({{"total":{},"skipped":{}}})", c.files, c.undescribed));
    EXPECT_EQ(chunks_of(f.shell->events(), "t"), c.chunks);
    // One line sums up the whole folder; the comparison fails if Info gets a line per object.
    EXPECT_EQ(f.logger->messages(Level::Info),
              std::vector<std::string>{fmt::format("the Device would not describe {} of {} Objects in this folder",
                                                   c.undescribed, c.files)});
  }
}

TEST(Walk, RepliesWithTheDescribedEntriesAndTheSkippedCount) {
  SessionFixture f;
  const std::uint32_t folder = f.folder_of(10);
  // Taken from the middle and the end, so f0.bin stays the first entry and 7 of the 10 are left.
  for (int i : {2, 5, 9})
    ASSERT_TRUE(f.port->add_fault({{"fault", "undescribed"}, {"object", fmt::format("/Internal storage/folder/f{}.bin", i)}}));
  ASSERT_TRUE(f.connect());
  auto r = walk(f.handle(), f.state, f.storage, folder);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ((*r)["entries"].size(), 7u);
  EXPECT_EQ((*r)["skipped"], 3);
  EXPECT_EQ(r->begin().key(), "entries");
  const auto& first = (*r)["entries"][0];
  // The expected handle is folder + 1 because the simulated device gives the folder's first file
  // the number after the folder's own.
  EXPECT_EQ(first.dump(), fmt::format(R"({{"name":"f0.bin","size":1,"is_folder":false,"handle":{},"parent":{}}})",
                                      folder + 1, folder));
  // One warning for each undescribed object, under the engine's device target.
  EXPECT_EQ(f.logger->messages(Level::Warn, engine::kDeviceTarget).size(), 3u);
  // The text is compared whole, so the walk must take no time on the clock it is measured by.
  EXPECT_EQ(f.logger->messages(Level::Debug), std::vector<std::string>{"walk returned 7 entries in 0ms"});
  EXPECT_TRUE(f.shell->events().empty());
}

TEST(Walk, AbsentParentListsTheTopLevel) {
  SessionFixture f;
  (void)f.folder_of(2, "a");
  (void)f.folder_of(0, "b");
  ASSERT_TRUE(f.connect());
  auto listed = walk(f.handle(), f.state, f.storage, std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // Only the folders a and b are listed; the two files inside a belong to a deeper level.
  ASSERT_EQ((*listed)["entries"].size(), 2u);
  EXPECT_EQ((*listed)["entries"][1]["name"], "b");
  // An empty tab id is passed on like any other, and the chunks are found under it.
  auto streamed = walk_streaming(f.handle(), f.state, "", f.storage, std::nullopt);
  ASSERT_TRUE(streamed.has_value()) << streamed.error();
  EXPECT_EQ(chunks_of(f.shell->events(), ""), (std::vector<Chunk>{{2, 2, false}, {0, 2, true}}));
}

struct FailureCase {
  const char* label;
  // Handed to add_fault as it stands, so each case describes its failure entirely as data.
  nlohmann::json fault;
  std::string text;
  std::vector<std::string> events;  // "chunk:<n>" for data chunks, "close" for the closing chunk
  // Whether the session still stands after the failure. In the table, the I/O failure, the
  // exclusive hold and the timeout end it; a device error or an unknown storage leaves it in
  // place.
  bool session_after;
};

// The events of a failed walk in order, the chunks written as "chunk:<entries>" and the
// closing chunk as "close" (its total must be 0).
std::vector<std::string> failure_trace(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Other events are kept by name, so the trace also shows where they fall among the chunks.
    if (e.name != "walk:chunk") {
      out.push_back(e.name);
    } else if (e.payload["done"].get<bool>()) {
      EXPECT_EQ(e.payload["total"], 0);
      EXPECT_TRUE(e.payload["entries"].empty());
      out.emplace_back("close");
    } else {
      out.push_back("chunk:" + std::to_string(e.payload["entries"].size()));
    }
  }
  return out;
}

TEST(WalkStreaming, FailureStillSendsTheClosingChunkAfterWiresEvents) {
  // Entries gathered for a chunk that is not yet full are lost when the listing fails: an abort
  // after 95 sends two chunks of 40 and drops 15, one after 50 sends one chunk and drops 10.
  // Events about the device come before the closing chunk, so that chunk is the last thing the
  // page hears of the walk.
  const FailureCase cases[] = {
      {"transport_failure_after_some_chunks",
       {{"fault", "list_abort"}, {"after", 95}, {"kind", "Io"}, {"detail", "pipe stall"}},
       "MTP error: I/O error: pipe stall",
       {"chunk:40", "chunk:40", "device:disconnected", "close"},
       false},
      {"other_failure_after_some_chunks",
       {{"fault", "list_abort"}, {"after", 50}, {"kind", "DeviceError"}, {"detail", "bad dataset"}},
       "MTP error: device error: bad dataset",
       {"chunk:40", "close"},
       true},
      {"held_exclusively_at_the_start",
       {{"fault", "error"}, {"op", "list"}, {"kind", "HeldExclusively"}},
       "MTP error: device is held exclusively by another process",
       {"device:disconnected", "device:taken", "close"},
       false},
      {"unknown_storage", {{"fault", "error"}, {"op", "storage"}, {"kind", "NotFound"}}, "MTP error: not found", {"close"}, true},
      // The storage lookup takes longer than its 30 s deadline (virtual time).
      {"storage_lookup_past_the_deadline",
       {{"fault", "latency"}, {"op", "storage"}, {"ms", 31000}},
       "MTP error: operation timed out",
       {"device:disconnected", "close"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    // More files than either abort lets through, so both failures come in the middle of the
    // listing.
    const std::uint32_t folder = f.folder_of(100);
    ASSERT_TRUE(f.connect());
    // Added only once connected, so the fault meets the walk and not the connect.
    ASSERT_TRUE(f.port->add_fault(c.fault));
    auto r = walk_streaming(f.handle(), f.state, "tab", f.storage, folder);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(failure_trace(f.shell->events()), c.events);
    EXPECT_EQ(f.has_session(), c.session_after);
    // The Debug line of a finished walk must not appear for one that failed.
    EXPECT_TRUE(f.logger->messages(Level::Debug).empty());
  }
}

TEST(WalkStreaming, UnplugDuringTheWalkEndsWithDisconnectedThenTheClosingChunk) {
  SessionFixture f;
  const std::uint32_t folder = f.folder_of(100);
  ASSERT_TRUE(f.connect());
  // The 46th description never comes until the cable is pulled.
  ASSERT_TRUE(f.port->add_fault({{"fault", "hang"}, {"op", "list_item"}, {"call", 46}}));
  // The walk blocks on the stalled description, so it needs a thread of its own while this one
  // pulls the cable.
  auto walking = std::async(std::launch::async, [&] { return walk_streaming(f.handle(), f.state, "tab", f.storage, folder); });
  // Unplugging before the walk has stalled could end it earlier, with fewer chunks sent than
  // expected below.
  ASSERT_TRUE(f.port->wait_for_stalled(1, std::chrono::seconds(5)));
  f.port->unplug();
  auto r = walking.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "MTP error: device disconnected");
  // 45 objects were described before the stall: 40 went out as a chunk, and the other 5 are never
  // sent.
  EXPECT_EQ(failure_trace(f.shell->events()), (std::vector<std::string>{"chunk:40", "device:disconnected", "close"}));
  EXPECT_FALSE(f.has_session());
  // The slot is empty by now, so later calls get the plain refusal and not the walk's own error.
  EXPECT_EQ(current_device(*f.state).error(), "No device connected");

  // Plugged in again, a new connect works.
  f.port->plug();
  ASSERT_TRUE(f.connect());
  // Uses the handle from before the unplugging, which the simulated device keeps.
  EXPECT_TRUE(walk_streaming(f.handle(), f.state, "tab", f.storage, folder).has_value());
}

// The two walks may run in either order or interleave, so the chunks are counted and their
// sequence is not checked. Neither walk may cancel the other or swallow its closing chunk because
// they share a tab id.
TEST(WalkStreaming, TwoWalksOfOneTabEachSendTheirClosingChunk) {
  SessionFixture f;
  const std::uint32_t folder = f.folder_of(3);
  ASSERT_TRUE(f.connect());
  auto a = std::async(std::launch::async, [&] { return walk_streaming(f.handle(), f.state, "same", f.storage, folder); });
  auto b = std::async(std::launch::async, [&] { return walk_streaming(f.handle(), f.state, "same", f.storage, folder); });
  EXPECT_TRUE(a.get().has_value());
  EXPECT_TRUE(b.get().has_value());
  auto chunks = chunks_of(f.shell->events(), "same");
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), Chunk{3, 3, false}), 2);
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), Chunk{0, 3, true}), 2);
}

}  // namespace
}  // namespace porvale::app::session

namespace porvale::app::session {
namespace {

// A replace cut off between its two renames left the original as a backup and the checked
// copy under its incoming name; listing the folder gives the original its name back and
// removes the copy, and the page sees the folder as it is afterwards. A long name's scratch
// names are cut (the backup keeps the name's end, the copy its beginning), and the two give
// the name back together.
TEST(Browse, ListingRollsBackAReplaceCutOffMidSwap) {
  // Adds whole units while ".jpg" still fits, so a character of several bytes is never split. For
  // 251 bytes, "a" gives 247 + 4 = 251, and the three-byte character gives 82 * 3 + 4 = 250.
  auto long_name = [](std::size_t bytes, const std::string& unit) {
    std::string out;
    while (out.size() + unit.size() + 4 <= bytes) out += unit;
    return out + ".jpg";
  };
  for (const std::string& target : {std::string("photo.jpg"), long_name(251, "a"), long_name(251, "\xE5\x86\x99")}) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {} bytes", streamed ? "walk_streaming" : "walk", target.size()));
      SessionFixture f;
      // With the restored original this makes 46 entries, so the streamed listing needs a second
      // data chunk.
      const std::uint32_t folder = f.folder_of(45);
      // Both scratch names carry the same token, which marks them as the two halves of one
      // replace.
      const std::string token = engine::scratch_token();
      // The handle is kept to check later that this very object got its name back.
      const auto backup = *f.port->add_file(f.storage, folder, engine::scratch_name(target, engine::kOldPrefix, token),
                                            sim::text_content("original"));
      (void)*f.port->add_file(f.storage, folder, engine::scratch_name(target, engine::kIncomingPrefix, token),
                              sim::text_content("copy"));
      ASSERT_TRUE(f.connect());
      std::vector<std::string> names;
      if (streamed) {
        auto r = walk_streaming(f.handle(), f.state, "t", f.storage, folder);
        ASSERT_TRUE(r.has_value()) << r.error();
        // The folder holds 47 objects before the listing, so a total of 46 shows that the count
        // was taken after the clean-up.
        EXPECT_EQ((*r)["total"], 46);
        for (const auto& e : f.shell->events_named("walk:chunk"))
          for (const auto& entry : e.payload["entries"]) names.push_back(entry["name"]);
        EXPECT_EQ(f.shell->events().back().payload["total"], 46);
      } else {
        auto r = walk(f.handle(), f.state, f.storage, folder);
        ASSERT_TRUE(r.has_value()) << r.error();
        for (const auto& entry : (*r)["entries"]) names.push_back(entry["name"]);
      }
      EXPECT_EQ(names.size(), 46u);
      EXPECT_EQ(std::count(names.begin(), names.end(), target), 1);
      // Neither scratch name may reach the page, in any chunk.
      for (const auto& n : names) EXPECT_EQ(n.find(".pv-"), std::string::npos) << n;
      // Looked up by the backup's handle: the original must be renamed in place, not replaced by
      // the copy under the same name.
      const auto restored = f.port->object(backup);
      ASSERT_TRUE(restored);
      EXPECT_EQ(restored->name, target);
      // Asks the device itself, since a copy merely left out of the reply would still be stored
      // there.
      EXPECT_EQ(f.port->children(f.storage, folder).size(), 46u);
      // The rollback is told once, however the folder was listed.
      EXPECT_EQ(f.logger->messages(Level::Warn, engine::kTransferTarget).size(), 1u);
    }
  }
}

}  // namespace
}  // namespace porvale::app::session
