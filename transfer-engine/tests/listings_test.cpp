/*
 * Checks how a simulated device's storages and folders are listed: in batches, as a whole, for a
 * name check and for adding up a folder's size. The tests build objects on the fixture's port,
 * inject faults that delay, break off or withhold parts of a listing, and compare what a device
 * opened on it returns or logs. Objects the device will not describe are left out of a walk but
 * counted, whereas a name check or a folder size is refused because of them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"

namespace porvale::engine {
namespace {

using testing::SimTest;

class ListingsTest : public SimTest {
 protected:
  // Streams the folder and records the batch sizes.
  Result<StreamedWalk> stream(std::optional<std::uint64_t> parent, std::vector<std::size_t>& batches,
                              std::size_t chunk = 40) {
    Device d = open();
    return d.walk_streaming(storage, parent, chunk, [&](std::vector<FileEntry> batch, std::uint64_t) {
      // The vector belongs to the caller, so it still shows what was handed over when the walk
      // itself ends in an error.
      batches.push_back(batch.size());
    });
  }
  std::uint32_t folder_with(std::size_t n) {
    const auto f = add_folder("f");
    for (std::size_t i = 0; i < n; ++i) add_file(fmt::format("{}.txt", i), "x", f);
    return f;
  }
};

TEST_F(ListingsTest, StoragesAreListedInOrder) {
  ASSERT_TRUE(port->add_storage({0, "SD card", 100, 50, 0x0001}));
  Device d = open();
  auto s = d.storages();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[0].id, storage);
  EXPECT_TRUE((*s)[0].is_writable);
  EXPECT_EQ((*s)[1].description, "SD card");
  EXPECT_FALSE((*s)[1].is_writable);
}

TEST_F(ListingsTest, StoragesTimeOutAfterThirtySecondsNotEarlier) {
  // The limit is inclusive: an answer after exactly 30000 ms still counts, and one millisecond
  // more is a timeout.
  for (int ms : {30000, 30001}) {
    SCOPED_TRACE(ms);
    port->clear_faults();
    fault({{"fault", "latency"}, {"op", "storages"}, {"ms", ms}});
    Device d = open();
    auto s = d.storages();
    EXPECT_EQ(static_cast<bool>(s), ms == 30000);
    if (!s) {
      EXPECT_EQ(s.error().display(), "MTP error: operation timed out");
    }
  }
}

TEST_F(ListingsTest, StreamedBatchesOfForty) {
  struct Row {
    std::size_t objects;
    std::vector<std::size_t> batches;
  };
  // A batch goes out once 40 entries are gathered, and the rest at the end: 81 gives 40, 40 and 1.
  // With 80 or 0 objects nothing is left over, and no empty batch may follow.
  const Row rows[] = {{0, {}}, {80, {40, 40}}, {81, {40, 40, 1}}, {39, {39}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.objects);
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto f = folder_with(row.objects);
    std::vector<std::size_t> batches;
    auto r = stream(f, batches);
    ASSERT_TRUE(r);
    EXPECT_EQ(batches, row.batches);
    EXPECT_EQ(*r, (StreamedWalk{row.objects, 0}));
  }
}

TEST_F(ListingsTest, UndescribedObjectsAreCountedAndLogged) {
  // One of the 41 objects is withheld, so the other 40 fill exactly one batch; the total still
  // says 41, with 1 undescribed.
  const auto f = folder_with(41);
  const auto first = port->children(storage, f).front().handle;
  fault({{"fault", "undescribed"}, {"handle", first}});
  std::vector<std::size_t> batches;
  auto r = stream(f, batches);
  ASSERT_TRUE(r);
  EXPECT_EQ(batches, std::vector<std::size_t>{40});
  EXPECT_EQ(*r, (StreamedWalk{41, 1}));
  EXPECT_EQ(logger->count_containing(Level::Warn, "the Device would not describe an Object: invalid data"), 1u);
}

TEST_F(ListingsTest, AFolderNoObjectOfWhichIsDescribed) {
  const auto f = folder_with(3);
  for (const auto& o : port->children(storage, f)) fault({{"fault", "undescribed"}, {"handle", o.handle}});
  std::vector<std::size_t> batches;
  auto r = stream(f, batches);
  ASSERT_TRUE(r);
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(*r, (StreamedWalk{3, 3}));

  Device d = open();
  auto counted = d.walk_counted(storage, f);
  ASSERT_TRUE(counted);
  EXPECT_TRUE(counted->entries.empty());
  EXPECT_EQ(counted->undescribed, 3u);
  // Both walks warn about each object: 3 from the streamed one and 3 from the counted one.
  EXPECT_EQ(logger->count_containing(Level::Warn, "the Device would not describe an Object"), 6u);
  const auto events = logger->events();
  const auto& last = events.back();
  ASSERT_EQ(last.fields.size(), 2u);
  EXPECT_EQ(last.fields[0].name, "handle");
  EXPECT_EQ(last.fields[1].name, "reason");
}

TEST_F(ListingsTest, AListingThatBreaksOffKeepsTheBatchesHandedOver) {
  const auto f = folder_with(60);
  // The break comes after 55 of 60 objects: the first 40 were already handed over as a batch, and
  // the 15 after them never reach the callback.
  fault({{"fault", "list_abort"}, {"folder", f}, {"after", 55}, {"kind", "Disconnected"}});
  std::vector<std::size_t> batches;
  auto r = stream(f, batches);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_mtp(MtpErrorKind::Disconnected));
  EXPECT_EQ(batches, std::vector<std::size_t>{40});
}

TEST_F(ListingsTest, TopLevelIsListedWithoutAParent) {
  add_file("top.txt", "x");
  const auto f = add_folder("DCIM");
  add_file("inside.jpg", "y", f);
  Device d = open();
  auto top = d.walk_counted(storage, std::nullopt);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->entries.size(), 2u);
  EXPECT_EQ(top->entries[0].name, "top.txt");
  EXPECT_TRUE(top->entries[1].is_folder);
  EXPECT_EQ(port->count_requests(fmt::format("list {} root", storage)), 1u);
  // This folder is added only now, or it would have been a third entry in the top level above.
  auto empty = d.walk_counted(storage, add_folder("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->undescribed, 0u);
}

TEST_F(ListingsTest, NameCheckRefusesAnIncompleteListing) {
  const auto f = folder_with(2);
  Device d = open();
  auto s = timed_storage(d, storage);
  ASSERT_TRUE(s);
  auto complete = list_for_name_check(d, *s, f);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->size(), 2u);
  // The withheld name could be the very one being checked, so the folder that passed above must
  // now give an error and not a list of one.
  fault({{"fault", "undescribed"}, {"handle", port->children(storage, f)[1].handle}});
  auto partial = list_for_name_check(d, *s, f);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().display(),
            "this Device would not describe 1 Object(s) in that folder, so whether the name is already taken cannot "
            "be answered");
}

TEST_F(ListingsTest, FolderSizes) {
  const auto root = add_folder("root");
  add_file("a", "12345", root);
  const auto sub = add_folder("sub", root);
  add_file("b", "123", sub);
  add_folder("empty", sub);
  const auto only_empty = add_folder("only-empty");
  add_folder("e1", only_empty);
  add_folder("e2", only_empty);
  Device d = open();
  // root holds 5 bytes in a and, one level down, 3 in b: 8 bytes in 2 files. The folders
  // themselves add to neither number.
  EXPECT_EQ(*d.folder_size(storage, root), (FolderSize{8, 2}));
  EXPECT_EQ(*d.folder_size(storage, only_empty), (FolderSize{0, 0}));

  const auto bad = add_folder("bad", sub);
  // Both objects lie three levels below root and both appear in the message's count, so the walk
  // must go on past the first one it cannot add.
  for (auto name : {"x", "y"}) fault({{"fault", "undescribed"}, {"handle", add_file(name, "z", bad)}});
  auto r = d.folder_size(storage, root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "this Device would not describe 2 Object(s) inside that folder, so its size cannot be added up");
}

TEST_F(ListingsTest, FolderSizeStopsOnAFolderInsideItself) {
  const auto a = add_folder("a");
  const auto b = add_folder("b", a);
  fault({{"fault", "parent"}, {"object", a}, {"parent", b}});  // a now lies inside b, inside a
  Device d = open();
  // Going down without a check would visit a, b, a, b and so on without end.
  auto r = d.folder_size(storage, a);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find("inside itself"), std::string::npos);
}

}  // namespace
}  // namespace porvale::engine
