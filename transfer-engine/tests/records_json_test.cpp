/*
 * Pins the exact JSON text of the engine's records and the conversion of MTP descriptions into
 * those records. The JSON tests compare whole compact strings instead of parsed values, so a
 * changed key order, a renamed key or a rounded integer fails them. The conversion tests start
 * from mtp structures and compare the resulting records, covering how the folder and writable
 * flags are derived.
 */
#include "porvale/engine/records_json.hpp"

#include <gtest/gtest.h>

namespace porvale::engine {
namespace {

// The value is 9007199254740993. Passing it through a double would give 9007199254740992, so a
// size that took that route shows up in the last digit.
constexpr std::uint64_t kAbove2p53 = (std::uint64_t{1} << 53) + 1;  // not a double

TEST(RecordsJson, FileEntryKeysInOrderAndExactSizes) {
  FileEntry e{"a \"b\".txt", kAbove2p53, false, 7, 0xFFFFFFFF};
  EXPECT_EQ(dump_compact(to_json(e)),
            R"({"name":"a \"b\".txt","size":9007199254740993,"is_folder":false,"handle":7,"parent":4294967295})");
  EXPECT_EQ(dump_compact(to_json(FileEntry{})), R"({"name":"","size":0,"is_folder":false,"handle":0,"parent":0})");
}

TEST(RecordsJson, StorageListingKeysInOrder) {
  // UINT64_MAX has to stay unsigned all the way to the text; as a signed 64-bit number it would
  // print as -1.
  StorageListing s{65537, "Internal shared storage", UINT64_MAX, kAbove2p53, true};
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"id":65537,"description":"Internal shared storage","total_capacity":18446744073709551615,)"
            R"("free_space":9007199254740993,"is_writable":true})");
}

TEST(RecordsJson, DeviceListingSerialNullVersusEmpty) {
  struct Case {
    const char* label;
    DeviceListing d;
    std::string json;
  };
  // A missing string is written as null and an empty one as "", so a reader of the JSON can tell a
  // device without a serial from one that reports a blank serial.
  const Case cases[] = {
      {"absent", {0x18d1, 0x4ee1, std::nullopt, std::nullopt, 3},
       R"({"vendor_id":6353,"product_id":20193,"product":null,"serial":null,"location_id":3})"},
      {"empty", {0x18d1, 0x4ee1, "Pixel", "", kAbove2p53},
       R"({"vendor_id":6353,"product_id":20193,"product":"Pixel","serial":"","location_id":9007199254740993})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dump_compact(to_json(c.d)), c.json);
  }
}

TEST(RecordsJson, ListsKeepOrderAndDuplicates) {
  // The two devices share vendor, product and name and differ only in serial and location. Both
  // must appear, in the order given.
  std::vector<DeviceListing> two{{1, 2, "P", "A", 10}, {1, 2, "P", "B", 11}};
  EXPECT_EQ(dump_compact(to_json(two)),
            R"([{"vendor_id":1,"product_id":2,"product":"P","serial":"A","location_id":10},)"
            R"({"vendor_id":1,"product_id":2,"product":"P","serial":"B","location_id":11}])");
  // An empty list is still an array, not null.
  EXPECT_EQ(dump_compact(to_json(std::vector<FileEntry>{})), "[]");
}

TEST(RecordsJson, ProgressAndFileRecords) {
  EXPECT_EQ(dump_compact(to_json(TransferProgress{5, "x.bin", 10, kAbove2p53, 1000, 10})),
            R"({"transfer_id":5,"filename":"x.bin","bytes_transferred":10,"total_bytes":9007199254740993,)"
            R"("speed_bps":1000,"elapsed_ms":10})");
  EXPECT_EQ(dump_compact(to_json(TransferredFile{6, "a.txt", 3, "/tmp/a.txt"})),
            R"({"transfer_id":6,"name":"a.txt","bytes":3,"local_path":"/tmp/a.txt"})");
  // No kind is given here, so this also pins the default, which is written as "not_made".
  EXPECT_EQ(dump_compact(to_json(FailedFolder{"sub", "/tmp/T/sub", "access denied"})),
            R"({"name":"sub","local_path":"/tmp/T/sub","cause":"access denied","kind":"not_made"})");
  EXPECT_EQ(dump_compact(to_json(FailedFolder{"in", "/tmp/in", "Permission denied", FailedFolderKind::ChosenUnusable})),
            R"({"name":"in","local_path":"/tmp/in","cause":"Permission denied","kind":"chosen_unusable"})");
  EXPECT_EQ(dump_compact(to_json(FailedFolder{"in", "/tmp/in", "Not a directory", FailedFolderKind::ChosenNotAFolder})),
            R"({"name":"in","local_path":"/tmp/in","cause":"Not a directory","kind":"chosen_not_a_folder"})");
  EXPECT_EQ(dump_compact(to_json(TreeTransferResult{2, 1, 8, "/tmp/d"})),
            R"({"files":2,"skipped":1,"next_transfer_id":8,"root_path":"/tmp/d"})");
}

TEST(RecordsJson, InvalidUtf8IsReplacedNotThrown) {
  // 0xFF cannot occur in UTF-8. It is written as U+FFFD, whereas the JSON library's default dump
  // would throw on it. The expected text is an ordinary literal because a raw one would not
  // interpret the \x escapes.
  EXPECT_EQ(dump_compact(to_json(TransferredFile{1, "a\xff", 0, "/x"})),
            "{\"transfer_id\":1,\"name\":\"a\xEF\xBF\xBD\",\"bytes\":0,\"local_path\":\"/x\"}");
}

TEST(RecordsConversion, FileEntryFromObjectInfo) {
  struct Case {
    const char* label;
    std::uint16_t format;
    std::uint16_t association;
    bool folder;
  };
  // Either sign is enough to make a folder: the second row gets there by its format, the third by
  // its association although its format is 0x3004.
  const Case cases[] = {
      {"plain_file", mtp::kFormatUndefined, 0, false},
      {"association", mtp::kFormatAssociation, 0x0002, true},
      {"generic_folder_other_format", 0x3004, mtp::kAssociationGenericFolder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A size of 5 * 2^32 has all its low 32 bits zero, so a cut to 32 bits would show as 0. The
    // root parent must come through as 0xFFFFFFFF, and the empty name as it is.
    mtp::ObjectInfo info{42, engine::kRootHandle, 0x10001, "", std::uint64_t{5} << 32, c.format, c.association};
    EXPECT_EQ(to_file_entry(info), (FileEntry{"", std::uint64_t{5} << 32, c.folder, 42, 0xFFFFFFFF}));
  }
}

TEST(RecordsConversion, StorageWritableOnlyForReadWrite) {
  struct Case {
    std::uint16_t access;
    bool writable;
  };
  // Only access value 0x0000 counts as writable, so a value outside the expected ones, such as
  // 0x0003, falls on the read-only side.
  const Case cases[] = {{0x0000, true}, {0x0001, false}, {0x0002, false}, {0x0003, false}};
  std::vector<mtp::StorageInfo> infos;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access);
    mtp::StorageInfo info{0x10001, "Card", 100, 0, c.access};
    infos.push_back(info);
    EXPECT_EQ(to_storage_listing(info), (StorageListing{0x10001, "Card", 100, 0, c.writable}));
  }
  const auto listings = to_storage_listings(infos);
  // The list conversion must keep one entry per storage in input order: the first is the writable
  // one, the last is not.
  ASSERT_EQ(listings.size(), 4u);
  EXPECT_TRUE(listings[0].is_writable);
  EXPECT_FALSE(listings[3].is_writable);
  EXPECT_TRUE(to_file_entries({}).empty());
}

}  // namespace
}  // namespace porvale::engine
