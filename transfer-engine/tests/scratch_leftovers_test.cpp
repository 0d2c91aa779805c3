// The leftovers of scratch Objects on the device: the sweep of dead uploads' copies (and
// only of the exact scratch form), and the roll back of a replace cut off between its two
// renames, for long names whose scratch names are cut as for short ones.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/engine/scratch_repair.hpp"
#include "scratch_fixture.hpp"

namespace porvale::engine {
namespace {

using testing::DeviceScratchTest;
using testing::masked;
using testing::name_of;
using testing::Names;
using testing::write_file;

// Leftovers of uploads that are no longer running go before an upload of their name; the
// user's look-alikes, other names' leftovers, folders and live uploads' copies stay.
TEST_F(DeviceScratchTest, OnlyStaleScratchObjectsOfTheExactFormAreSwept) {
  const LiveToken live;
  const std::string stale = scratch_token();
  const Names kept = {
      "z.bin.pv-incoming-12",
      "y.bin.pv-old-3",
      scratch_name("w.bin", kIncomingPrefix, stale),
      scratch_name("z.bin", kIncomingPrefix, live.value()),
      scratch_name("z.bin", kIncomingPrefix, stale) + ".part",
  };
  add_file(scratch_name("z.bin", kIncomingPrefix, stale), "dead upload");
  add_file(scratch_name("z.bin", kIncomingPrefix, scratch_token()), "another dead upload");
  add_folder(scratch_name("z.bin", kIncomingPrefix, scratch_token()));
  for (const auto& n : kept) add_file(n, "keep");
  write_file(tmp / "z.bin", "new");
  write_file(tmp / "y.bin", "new y");
  ASSERT_TRUE(upload(tmp / "z.bin"));
  ASSERT_TRUE(upload(tmp / "y.bin"));
  Names expected = kept;
  expected.push_back("z.bin");
  expected.push_back("y.bin");
  expected.push_back(masked(scratch_name("z.bin", kIncomingPrefix, scratch_token())));  // the folder
  EXPECT_EQ(masked(device_names()), masked(expected));
  EXPECT_EQ(text_at("y.bin"), "new y");
  EXPECT_EQ(text_at("y.bin.pv-old-3"), "keep");
}

TEST_F(DeviceScratchTest, AMergedFolderLosesTheLeftoversOfDeadUploads) {
  const auto folder = add_folder("T");
  const LiveToken live;
  add_file(scratch_name("gone.bin", kIncomingPrefix, scratch_token()), "dead upload", folder);
  add_file(scratch_name("busy.bin", kIncomingPrefix, live.value()), "live upload", folder);
  add_file("gone.bin.pv-incoming-7", "the user's", folder);
  write_file(tmp / "T" / "a.txt", "a");
  auto r = upload_folder(tmp / "T", TreeCollision::Merge);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(masked(device_names(folder)),
            masked(Names{"a.txt", "gone.bin.pv-incoming-7", scratch_name("busy.bin", kIncomingPrefix, live.value())}));
}

// A replace cut off between its two renames leaves the original under its backup name and
// the new copy under its incoming name. Whatever next lists or uploads into that folder
// gives the original its name back and removes the copy, for long names whose scratch
// names are cut (the backup keeping the name's end, the copy its beginning) as for short
// ones, and around the lengths where first the copy's and then the backup's name is cut.
TEST_F(DeviceScratchTest, AReplaceCutOffMidSwapIsRolledBackNextTime) {
  enum class Next { Listing, Upload, FolderUpload };
  struct Row {
    const char* label;
    Next next;
  };
  const Row rows[] = {{"a listing", Next::Listing}, {"an upload of the name", Next::Upload},
                      {"a folder upload merging into it", Next::FolderUpload}};
  const Names targets = {
      "photo.jpg",
      name_of(200, "a"),
      name_of(205, "a"),
      name_of(206, "a"),
      name_of(210, "a"),
      name_of(211, "a"),
      name_of(236, "a"),
      name_of(251, "a"),
      name_of(251, "\xC3\xA9"),
      name_of(251, "\xE5\x86\x99"),
      name_of(251, "\xF0\x9F\x98\x80"),
      name_of(255, "\xE5\x86\x99"),
      name_of(251, "a").substr(0, 247),  // no extension
  };
  for (const auto& target : targets) {
    for (const auto& row : rows) {
      SCOPED_TRACE(fmt::format("{}, {} bytes", row.label, target.size()));
      fresh_port();
      logger = std::make_shared<testing::KeepingLogger>();
      const auto folder = add_folder("T");
      add_file(target, "original", folder);
      testing::TempFolder dir;
      write_file(dir / "T" / target, "replacement");
      fault({{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 2}});
      ASSERT_FALSE(upload(dir / "T" / target, true, folder));
      const Names interrupted = device_names(folder);
      ASSERT_EQ(interrupted.size(), 2u);
      std::set<std::optional<std::string_view>> kinds;
      for (const auto& n : interrupted) kinds.insert(scratch_kind(n, target));
      EXPECT_EQ(kinds, (std::set<std::optional<std::string_view>>{kIncomingPrefix, kOldPrefix}));
      port->plug();

      switch (row.next) {
        case Next::Listing: {
          Device d = open();
          auto listed = d.walk_counted(storage, folder);
          ASSERT_TRUE(listed);
          repair_listing(d, storage, folder, listed->entries);
          ASSERT_EQ(listed->entries.size(), 1u);
          EXPECT_EQ(listed->entries[0].name, target);
          break;
        }
        case Next::Upload: {
          auto r = upload(dir / "T" / target, false, folder);
          ASSERT_FALSE(r);
          EXPECT_TRUE(r.error().is<EngineError::AlreadyExists>()) << r.error().display();
          break;
        }
        case Next::FolderUpload: {
          write_file(dir / "T" / "other.txt", "other");
          auto r = upload_folder(dir / "T", TreeCollision::Merge);
          ASSERT_TRUE(r) << r.error().error.display();
          EXPECT_EQ(r->skipped, 1u);  // the name is there again, so it is not overwritten
          break;
        }
      }
      EXPECT_EQ(text_at("T/" + target), "original");
      const Names left = device_names(folder);
      EXPECT_EQ(std::count(left.begin(), left.end(), target), 1);
      for (const auto& n : left) EXPECT_EQ(n.find(".pv-"), std::string::npos) << n;
      EXPECT_GE(logger->count_containing(Level::Warn, "interrupted mid-swap"), 1u);
    }
  }
}

// Beside a long name's interrupted replace, which the listing rolls back, Objects of the
// scratch form that this program did not make for one name of that folder, or that an upload
// of this process is working with, are neither renamed nor deleted.
TEST_F(DeviceScratchTest, ARepairTouchesOnlyThePairsItMadeForOneName) {
  const std::string own = name_of(251, "\xE5\x86\x99");
  const std::string a = name_of(251, "a");
  std::string begins_alike = a;
  begins_alike.replace(a.size() - 5, 1, "x");
  std::string ends_alike = a;
  ends_alike.replace(0, 1, "x");
  const std::string t = scratch_token();
  const LiveToken live;
  auto backup = [](const std::string& n, const std::string& token) { return scratch_name(n, kOldPrefix, token); };
  auto copy = [](const std::string& n, const std::string& token) { return scratch_name(n, kIncomingPrefix, token); };
  auto with_hash_of = [](std::string name, const std::string& from) {
    const auto at = name.rfind(parse_scratch(name)->hash);
    return name.replace(at, kScratchHashLength, parse_scratch(from)->hash);
  };
  struct Row {
    const char* label;
    Names files;
    Names folders;
  };
  const Row rows[] = {
      {"a backup whose copy is gone", {backup(a, t)}, {}},
      {"a backup and a copy of two tokens", {backup(a, t), copy(a, scratch_token())}, {}},
      {"a backup and a copy of names beginning alike", {backup(begins_alike, t), copy(a, t)}, {}},
      {"a backup and a copy of names ending alike", {backup(a, t), copy(ends_alike, t)}, {}},
      {"a backup of another name carrying the copy's hash",
       {with_hash_of(backup(begins_alike, t), copy(a, t)), copy(a, t)},
       {}},
      {"a live upload's backup and copy", {backup(a, live.value()), copy(a, live.value())}, {}},
      {"a backup and a copy whose name is taken", {backup(a, t), copy(a, t), a}, {}},
      {"a name too long for this program", {backup(name_of(300, "a"), t), copy(name_of(300, "a"), t)}, {}},
      {"folders of the scratch form", {}, {backup(a, t), copy(a, t)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fresh_port();
    const std::string own_token = scratch_token();
    const auto original = add_file(backup(own, own_token), "original");
    add_file(copy(own, own_token), "copy");
    for (const auto& n : row.files) add_file(n, "not ours");
    for (const auto& n : row.folders) add_folder(n);
    Device d = open();
    auto listed = d.walk_counted(storage, std::nullopt);
    ASSERT_TRUE(listed);
    repair_listing(d, storage, std::nullopt, listed->entries);
    Names expected = row.files;
    expected.insert(expected.end(), row.folders.begin(), row.folders.end());
    expected.push_back(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(device_names(), expected);
    Names shown;
    for (const auto& e : listed->entries) shown.push_back(e.name);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(port->object(original)->name, own);
    EXPECT_EQ(port->count_requests("rename_object"), 1u);
    EXPECT_EQ(port->count_requests("delete_object"), 1u);
  }
}

// A folder upload merging into a folder sweeps the copies of dead uploads, but not the copy
// that tells a cut backup's name while that name is taken: once it is free, the next listing
// gives the backup its name back.
TEST_F(DeviceScratchTest, TheCopyThatTellsACutBackupsNameOutlivesTheSweep) {
  const auto folder = add_folder("T");
  const std::string name = name_of(251, "\xC3\xA9");
  const std::string token = scratch_token();
  const auto taken = add_file(name, "someone else's", folder);
  const auto original = add_file(scratch_name(name, kOldPrefix, token), "original", folder);
  add_file(scratch_name(name, kIncomingPrefix, token), "copy", folder);
  const std::string dead = scratch_name("dead.bin", kIncomingPrefix, scratch_token());
  add_file(dead, "dead upload", folder);
  write_file(tmp / "T" / "a.txt", "a");
  auto r = upload_folder(tmp / "T", TreeCollision::Merge);
  ASSERT_TRUE(r) << r.error().error.display();
  Names left = device_names(folder);
  EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
  EXPECT_EQ(left.size(), 4u);  // a.txt, the name, its backup and its copy

  Device d = open();
  ASSERT_TRUE(d.core().run([&](mtp::Session& session) { return session.delete_object(taken); }));
  auto listed = d.walk_counted(storage, folder);
  ASSERT_TRUE(listed);
  repair_listing(d, storage, folder, listed->entries);
  EXPECT_EQ(device_names(folder), (Names{"a.txt", name}));
  EXPECT_EQ(port->object(original)->name, name);
  EXPECT_EQ(text_at("T/" + name), "original");
}

// Two long names that begin alike share the cut stem of their scratch names; only the
// hash of the whole name tells their leftovers apart. A replace of one cut off mid-swap is
// not restored under, nor swept by, an upload of the other, and still is by its own.
TEST_F(DeviceScratchTest, LongNamesBeginningAlikeKeepTheirOwnLeftovers) {
  struct Row {
    const char* label;
    std::string unit;
  };
  const Row rows[] = {{"one-byte characters", "a"}, {"three-byte characters", "\xE5\x86\x99"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string a = name_of(255, row.unit);
    std::string b = a;
    b.replace(b.size() - 5, 1, "b");  // differs in its last byte before ".bin"
    ASSERT_EQ(scratch_name(a, kIncomingPrefix, "x").substr(0, 150),
              scratch_name(b, kIncomingPrefix, "x").substr(0, 150));
    fresh_port();
    logger = std::make_shared<testing::KeepingLogger>();
    testing::TempFolder dir;
    add_file(a, "original a");
    write_file(dir / a, "replacement a");
    write_file(dir / b, "b");
    fault({{"fault", "error"}, {"op", "rename_object"}, {"kind", "Disconnected"}, {"unplug", true}, {"call", 2}});
    ASSERT_FALSE(upload(dir / a, true));
    port->plug();
    const Names interrupted = device_names();
    ASSERT_EQ(interrupted.size(), 2u);

    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(overwrite ? "b replacing" : "b fresh");
      auto other = upload(dir / b, overwrite);
      ASSERT_TRUE(other) << other.error().display();
      EXPECT_EQ(text_at(b), "b");
      Names expected = interrupted;
      expected.push_back(b);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(device_names(), expected);
      EXPECT_EQ(logger->count_containing(Level::Warn, "interrupted mid-swap"), 0u);
    }

    auto own = upload(dir / a, false);
    ASSERT_FALSE(own);
    EXPECT_TRUE(own.error().is<EngineError::AlreadyExists>()) << own.error().display();
    EXPECT_EQ(text_at(a), "original a");
    EXPECT_EQ(text_at(b), "b");
    EXPECT_GE(logger->count_containing(Level::Warn, "interrupted mid-swap"), 1u);
  }
}

TEST(ScratchRepair, ABackupWhoseNameIsTakenOrWhoseCopyIsGoneIsLeftAlone) {
  auto clock = std::make_shared<ManualClock>();
  auto port = std::make_shared<sim::SimPort>(clock);
  const auto storage = *port->add_storage({});
  const std::string token = scratch_token();
  const std::string long_target = name_of(255, "a");
  const auto taken = *port->add_file(storage, std::nullopt, scratch_name("a.jpg", kOldPrefix, token),
                                     sim::text_content("old a"));
  (void)*port->add_file(storage, std::nullopt, "a.jpg", sim::text_content("new a"));
  const auto cut = *port->add_file(storage, std::nullopt, scratch_name(long_target, kOldPrefix, token),
                                   sim::text_content("old long"));
  auto d = Device::open(Env{port, clock, nullptr});
  ASSERT_TRUE(d);
  auto listed = d->walk_counted(storage, std::nullopt);
  ASSERT_TRUE(listed);
  const auto before = listed->entries;
  repair_listing(*d, storage, std::nullopt, listed->entries);
  EXPECT_EQ(listed->entries, before);
  EXPECT_EQ(port->count_requests("rename_object"), 0u);
  EXPECT_TRUE(port->object(taken) && port->object(cut));
}

}  // namespace
}  // namespace porvale::engine
