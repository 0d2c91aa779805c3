// The simulated device's ordinary behaviour: tree, listings, reads, uploads, capability
// switches, plug state and the request record.
#include "porvale/sim/sim_port.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

namespace porvale::sim {
namespace {

using engine::MtpErrorKind;

// Feeds uploads from memory. Each read continues where the last one stopped, and once the bytes
// are used up it returns 0, so one source serves one upload.
class VectorSource final : public mtp::ByteSource {
 public:
  explicit VectorSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  mtp::MtpResult<std::size_t> read(std::span<std::uint8_t> into) override {
    // at_ never passes the size, so this unsigned subtraction cannot wrap. With 11 bytes and a
    // buffer of 4, successive reads return 4, 4, 3 and then 0.
    const auto n = std::min(into.size(), bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
    at_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The small tree most tests start from: one storage with default settings, a DCIM folder at its
// top and a ten-byte a.jpg inside. Tests that count Objects or compare whole listings depend on
// there being nothing else.
struct Device {
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  // Members are initialised in the order they are declared, so clock has to stay above port, which
  // is built from it.
  SimPort port{clock};
  std::uint32_t storage = 0;
  std::uint32_t dcim = 0;
  std::uint32_t photo = 0;

  // Each step needs the id returned by the one before. The order also gives DCIM a lower handle
  // than the photo, and both lower ones than whatever a test adds later.
  Device() {
    storage = *port.add_storage({});
    dcim = *port.add_folder(storage, std::nullopt, "DCIM");
    photo = *port.add_file(storage, dcim, "a.jpg", text_content("0123456789"));
  }
  std::shared_ptr<mtp::Session> open() { return *port.open({}); }
};

// Reads a listing to its end. next() has two layers: the outer one is a failure, the inner one is
// empty when the listing is over. A failure marks the test as failed and returns the items read so
// far, so the loop ends either way.
std::vector<mtp::ListItem> drain(mtp::Listing& listing) {
  std::vector<mtp::ListItem> items;
  while (true) {
    auto item = listing.next();
    EXPECT_TRUE(item.has_value());
    if (!item || !*item) return items;
    items.push_back(**item);
  }
}

// Collects the chunks of a whole read into one vector. A caller that cares about the outcome
// passes status; after a failure the vector holds what arrived before it.
std::vector<std::uint8_t> read_whole(mtp::Session& session, std::uint32_t handle, mtp::MtpStatus* status = nullptr) {
  std::vector<std::uint8_t> got;
  auto ok = session.read_whole(handle, [&](std::span<const std::uint8_t> chunk) {
    got.insert(got.end(), chunk.begin(), chunk.end());
    return true;
  });
  if (status) *status = ok;
  return got;
}

TEST(SimPort, TreeReportsParentZeroAtTopAndFoldersAsAssociations) {
  Device d;
  auto session = d.open();
  auto top = session->list(d.storage, std::nullopt);
  ASSERT_TRUE(top);
  // The total counts direct children only: a.jpg lies inside DCIM and is not included.
  EXPECT_EQ((*top)->total(), 1u);
  const auto items = drain(**top);
  ASSERT_EQ(items.size(), 1u);
  // std::get throws if the item holds another alternative, so this line also checks that the
  // listing delivered full object information.
  const auto& folder = std::get<mtp::ObjectInfo>(items[0]);
  EXPECT_EQ(folder.name, "DCIM");
  EXPECT_EQ(folder.parent, 0u);
  EXPECT_TRUE(folder.is_folder());
  EXPECT_EQ(folder.format, mtp::kFormatAssociation);

  auto info = session->object_info(d.photo);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->parent, d.dcim);
  EXPECT_EQ(info->size, 10u);
  // The content is plain digits, so the JPEG format can only come from the file name.
  EXPECT_EQ(info->format, 0x3801);
  EXPECT_GT(d.photo, d.dcim);  // handles grow

  EXPECT_EQ(d.port.find("/Internal storage/DCIM/a.jpg")->handle, d.photo);
  // The same file by the other form of find: a storage id with a path relative to it, in place of
  // a full path that begins with the storage's description.
  EXPECT_EQ(d.port.find(d.storage, "DCIM/a.jpg")->handle, d.photo);
  EXPECT_FALSE(d.port.find("/Internal storage/DCIM/b.jpg"));
  EXPECT_FALSE(d.port.find("/Other/DCIM"));
  EXPECT_EQ(session->object_info(999).error().kind, MtpErrorKind::NotFound);
  // The photo exists but cannot have children, which is a DeviceError; a storage that does not
  // exist is NotFound.
  EXPECT_EQ(session->list(d.storage, d.photo).error().kind, MtpErrorKind::DeviceError);
  EXPECT_EQ(session->list(77, std::nullopt).error().kind, MtpErrorKind::NotFound);
}

TEST(SimPort, SeededContentIsReproducibleAndCostsNoMemory) {
  auto a = seeded_content(42, 1000);
  auto b = seeded_content(42, 1000);
  auto c = seeded_content(43, 1000);
  EXPECT_EQ(*read_all(*a), *read_all(*b));
  EXPECT_NE(*read_all(*a), *read_all(*c));
  // A read at an odd offset gives the same bytes as the whole.
  std::vector<std::uint8_t> part(13);
  // Offset 501 is 5 past a multiple of 8 (496 + 5), so a generator that works in blocks of eight
  // bytes has to begin in the middle of one.
  ASSERT_TRUE(a->read(501, part));
  const auto whole = *read_all(*a);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 501));
  EXPECT_EQ(seeded_byte(42, 501), whole[501]);
  // Every start alignment and length agrees byte for byte with seeded_byte.
  for (std::uint64_t offset = 0; offset < 9; ++offset) {
    // The lengths lie on both sides of one, two and three blocks of eight bytes. Length 0 has to
    // succeed as well and write nothing.
    for (std::size_t length : {0, 1, 7, 8, 9, 17, 24}) {
      std::vector<std::uint8_t> got(length);
      ASSERT_TRUE(a->read(offset, got));
      for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(got[i], seeded_byte(42, offset + i)) << offset << "+" << i;
    }
  }

  Device d;
  // The ull suffix is needed, as 3 << 30 does not fit in an int.
  constexpr std::uint64_t kThreeGiB = 3ull << 30;
  const auto big = *d.port.add_file(d.storage, std::nullopt, "big.mp4", seeded_content(7, kThreeGiB));
  auto session = d.open();
  // This asks for 64 bytes with 16 left, and the read succeeds with those 16 instead of failing.
  auto tail = session->read_partial(big, kThreeGiB - 16, 64);
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->size(), 16u);
  for (std::uint64_t i = 0; i < 16; ++i) EXPECT_EQ((*tail)[i], seeded_byte(7, kThreeGiB - 16 + i));
  // A read that starts exactly at the end is a success with no bytes, not an error.
  EXPECT_TRUE(session->read_partial(big, kThreeGiB, 64)->empty());
}

TEST(SimPort, PartialReadCapabilities) {
  struct Row {
    const char* label;
    PartialReads partial;
    bool low_ok;
    bool high_ok;
  };
  const Row rows[] = {
      {"64-bit", PartialReads::Bits64, true, true},
      {"32-bit", PartialReads::Bits32, true, false},
      {"none", PartialReads::None, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Device d;
    // 5 GiB lies beyond both offsets tried below. In a smaller file the high read would start past
    // the end and say nothing about 64-bit offsets.
    const auto big = *d.port.add_file(d.storage, std::nullopt, "big", seeded_content(1, 5ull << 30));
    d.port.set_capabilities({true, true, row.partial});
    auto session = d.open();
    EXPECT_EQ(session->capabilities().partial_read, row.partial != PartialReads::None);
    EXPECT_EQ(session->capabilities().partial_read_64, row.partial == PartialReads::Bits64);
    // This starts at the last offset that fits in 32 bits and runs past 4 GiB. The 32-bit row
    // expects it to work, so the limit applies to where a read starts and not to where it ends.
    const auto low = session->read_partial(big, 0xFFFFFFFFull, 8);
    const auto high = session->read_partial(big, 0x100000000ull, 8);
    EXPECT_EQ(low.has_value(), row.low_ok);
    EXPECT_EQ(high.has_value(), row.high_ok);
    // error() may be asked for only when there is no value, hence the condition.
    if (!high) {
      EXPECT_EQ(high.error().kind, MtpErrorKind::NotSupported);
    }
  }
}

TEST(SimPort, ReadWholeDeliversChunksAndStopsWhenTheSinkSaysSo) {
  Device d;
  // Two full chunks and five bytes over, so the sink has to be called three times.
  const auto big = *d.port.add_file(d.storage, std::nullopt, "v.mp4", seeded_content(3, kWholeReadChunk * 2 + 5));
  auto session = d.open();
  std::size_t chunks = 0;
  std::uint64_t bytes = 0;
  ASSERT_TRUE(session->read_whole(big, [&](std::span<const std::uint8_t> c) {
    ++chunks;
    bytes += c.size();
    return true;
  }));
  EXPECT_EQ(chunks, 3u);
  EXPECT_EQ(bytes, kWholeReadChunk * 2 + 5);
  auto stopped = session->read_whole(big, [](std::span<const std::uint8_t>) { return false; });
  EXPECT_EQ(stopped.error().kind, MtpErrorKind::OperationCancelled);
  // Reading again after the cancelled transfer shows that the session is still usable.
  EXPECT_EQ(read_whole(*session, d.photo), bytes_of("0123456789"));
  EXPECT_EQ(session->read_whole(d.dcim, [](auto) { return true; }).error().kind, MtpErrorKind::DeviceError);
}

TEST(SimPort, UploadKeepsTheBytesAndUsesUpFreeSpace) {
  Device d;
  // Id 0 lets the port choose one, which is why several storages here can be added with it. The
  // 1000 is the capacity and the 100 the free space.
  const auto s2 = *d.port.add_storage({0, "SD card", 1000, 100, mtp::kAccessReadWrite});
  auto session = d.open();
  std::vector<std::uint64_t> progress;
  VectorSource source(bytes_of("hello world"));
  // Leaving out the parent puts the file at the top of the storage, where its parent is then
  // reported as 0.
  auto handle = session->send_object(s2, std::nullopt, {"note.txt", 11, 0x3004}, source,
                                     [&](std::uint64_t sent, std::uint64_t total) {
                                       EXPECT_EQ(total, 11u);
                                       progress.push_back(sent);
                                       return true;
                                     });
  ASSERT_TRUE(handle);
  EXPECT_EQ(*d.port.content("/SD card/note.txt"), bytes_of("hello world"));
  EXPECT_EQ(d.port.object(*handle)->parent, 0u);
  // Only the last report is checked, so the number and size of the steps before it are left open.
  EXPECT_EQ(progress.back(), 11u);
  // 100 free bytes less the 11 uploaded.
  EXPECT_EQ(session->storage(s2)->free_space, 89u);

  // One byte more than the 89 that are left, the smallest upload that has to be refused.
  VectorSource too_big(std::vector<std::uint8_t>(90));
  auto full = session->send_object(s2, std::nullopt, {"big.bin", 90, 0x3000}, too_big, nullptr);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().error.kind, MtpErrorKind::StorageFull);
  // created tells the caller whether a failed upload left an Object behind that may need deleting.
  // Here the upload is refused before there is one; the stopped upload at the end of this test is
  // the opposite case.
  EXPECT_FALSE(full.error().created);

  ASSERT_TRUE(session->delete_object(*handle));
  // Deleting gives the 11 bytes back: 89 + 11 = 100.
  EXPECT_EQ(session->storage(s2)->free_space, 100u);

  // Free space 0 means unknown: never enforced, never changed.
  VectorSource any(std::vector<std::uint8_t>(5000));
  const auto s3 = *d.port.add_storage({0, "Unknown", 0, 0, mtp::kAccessReadWrite});
  // kRootHandle is another way to name the top of a storage, besides leaving the parent out.
  ASSERT_TRUE(session->send_object(s3, engine::kRootHandle, {"x", 5000, 0x3000}, any, nullptr));
  EXPECT_EQ(session->storage(s3)->free_space, 0u);

  // A progress callback answering false stops the upload; the Object was created.
  VectorSource stop(bytes_of("abc"));
  auto stopped = session->send_object(d.storage, d.dcim, {"s.txt", 3, 0x3004}, stop, [](auto, auto) { return false; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().error.kind, MtpErrorKind::OperationCancelled);
  EXPECT_TRUE(stopped.error().created);
}

TEST(SimPort, AccessCapabilityGuardsWrites) {
  struct Row {
    const char* label;
    std::uint16_t access;
    bool writes;
    bool deletes;
  };
  const Row rows[] = {{"read-write", 0, true, true}, {"read-only", 1, false, false}, {"read-only-delete", 2, false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    SimPort port(std::make_shared<engine::ManualClock>());
    // Free space 0 counts as unknown, so no upload here can fail for lack of room and the access
    // value alone decides.
    const auto s = *port.add_storage({0, "S", 1000, 0, row.access});
    const auto file = *port.add_file(s, std::nullopt, "f.txt", text_content("x"));
    auto session = *port.open({});
    VectorSource src(bytes_of("y"));
    EXPECT_EQ(session->send_object(s, std::nullopt, {"g.txt", 1, 0x3004}, src, nullptr).has_value(), row.writes);
    EXPECT_EQ(session->create_folder(s, std::nullopt, "F").has_value(), row.writes);
    EXPECT_EQ(session->rename_object(file, "h.txt").has_value(), row.writes);
    // The delete has to come last, because the rename needs the file to be there. In the
    // read-only-delete row the rename is refused and the same file can still be deleted.
    EXPECT_EQ(session->delete_object(file).has_value(), row.deletes);
  }
}

TEST(SimPort, RenameMoveAndTheirCapabilitySwitches) {
  Device d;
  const auto sd = *d.port.add_storage({0, "SD card", 1000, 0, 0});
  const auto sub = *d.port.add_folder(d.storage, d.dcim, "Sub");
  auto session = d.open();
  ASSERT_TRUE(session->rename_object(d.photo, "b.jpg"));
  EXPECT_TRUE(d.port.find("/Internal storage/DCIM/b.jpg"));
  // Parent 0 means the top of the storage. Taking the photo out of DCIM first also keeps it on
  // this storage when DCIM goes to the SD card below.
  ASSERT_TRUE(session->move_object(d.photo, d.storage, 0));
  EXPECT_EQ(d.port.object(d.photo)->parent, 0u);
  // Sub lies inside DCIM, so this move would cut the folder off from the tree in a loop. It is
  // refused and changes nothing, as the next move of DCIM shows.
  EXPECT_EQ(session->move_object(d.dcim, d.storage, sub).error().kind, MtpErrorKind::DeviceError);  // into itself
  ASSERT_TRUE(session->move_object(d.dcim, sd, 0));
  EXPECT_EQ(d.port.object(sub)->storage_id, sd);  // the subtree moves along
  EXPECT_TRUE(d.port.find("/SD card/DCIM/Sub"));

  d.port.set_capabilities({false, false, PartialReads::Bits64});
  auto limited = d.open();
  EXPECT_FALSE(limited->capabilities().move);
  EXPECT_EQ(limited->rename_object(d.photo, "c.jpg").error().kind, MtpErrorKind::NotSupported);
  // The photo and the SD card both exist, so the refusal comes from the switched-off capability
  // and not from a missing Object.
  EXPECT_EQ(limited->move_object(d.photo, sd, 0).error().kind, MtpErrorKind::NotSupported);
}

TEST(SimPort, DeleteRemovesTheSubtreeAndFolderCreationNests) {
  Device d;
  auto session = d.open();
  const auto made = session->create_folder(d.storage, d.dcim, "New");
  ASSERT_TRUE(made);
  EXPECT_TRUE(d.port.object(*made)->is_folder());
  EXPECT_EQ(d.port.object(*made)->parent, d.dcim);
  // The photo is a file, so it cannot be the parent of a folder.
  EXPECT_EQ(session->create_folder(d.storage, d.photo, "X").error().kind, MtpErrorKind::DeviceError);
  ASSERT_TRUE(session->delete_object(d.dcim));
  // DCIM, a.jpg and the folder made above are all gone after the one delete.
  EXPECT_EQ(d.port.object_count(), 0u);
  EXPECT_EQ(session->delete_object(d.dcim).error().kind, MtpErrorKind::NotFound);
}

// A folder's listing follows the Objects that moved in and out of it, across storages
// too, and forgets those deleted with their folder.
TEST(SimPort, ListingsFollowMovesAndDeletes) {
  Device d;
  const auto sd = *d.port.add_storage({0, "SD card", 1000, 0, 0});
  const auto music = *d.port.add_folder(d.storage, std::nullopt, "Music");
  const auto song = *d.port.add_file(d.storage, music, "s.mp3", text_content("s"));
  const auto sub = *d.port.add_folder(d.storage, d.dcim, "Sub");
  const auto deep = *d.port.add_file(d.storage, sub, "d.jpg", text_content("d"));
  auto session = d.open();
  // Returns the names in a folder as the session lists them, and checks on the way that the port's
  // own children() gives the same names in the same order. A listing that fails comes back as
  // "(failed)", which matches none of the expected lists.
  const auto listed = [&](std::uint32_t storage, std::optional<std::uint32_t> parent) {
    std::vector<std::string> names;
    auto listing = session->list(storage, parent);
    if (!listing) return std::vector<std::string>{"(failed)"};
    for (const auto& item : drain(**listing)) names.push_back(std::get<mtp::ObjectInfo>(item).name);
    std::vector<std::string> direct;
    for (const auto& o : d.port.children(storage, parent)) direct.push_back(o.name);
    EXPECT_EQ(names, direct);
    return names;
  };
  using Names = std::vector<std::string>;

  ASSERT_TRUE(session->move_object(d.photo, d.storage, music));
  EXPECT_EQ(listed(d.storage, d.dcim), Names{"Sub"});
  // The photo was made in Device's constructor, before s.mp3, so its handle is lower and it comes
  // first although it arrived later.
  EXPECT_EQ(listed(d.storage, music), (Names{"a.jpg", "s.mp3"}));  // handle order, not arrival

  ASSERT_TRUE(session->move_object(sub, d.storage, 0));
  EXPECT_EQ(listed(d.storage, d.dcim), Names{});
  EXPECT_EQ(listed(d.storage, std::nullopt), (Names{"DCIM", "Music", "Sub"}));

  // Only Sub is named in the move, but d.jpg inside it has to change storage too, as the checks
  // below confirm.
  ASSERT_TRUE(session->move_object(sub, sd, 0));
  EXPECT_EQ(listed(d.storage, std::nullopt), (Names{"DCIM", "Music"}));
  EXPECT_EQ(listed(sd, std::nullopt), Names{"Sub"});
  EXPECT_EQ(listed(sd, sub), Names{"d.jpg"});
  EXPECT_EQ(d.port.object(deep)->storage_id, sd);

  ASSERT_TRUE(session->delete_object(music));
  EXPECT_EQ(listed(d.storage, std::nullopt), Names{"DCIM"});
  EXPECT_FALSE(d.port.object(song));
  // The photo began in DCIM and is deleted here with Music, so the delete follows where Objects
  // are now and not where they were added.
  EXPECT_FALSE(d.port.object(d.photo));
  EXPECT_EQ(session->list(d.storage, music).error().kind, MtpErrorKind::NotFound);
  ASSERT_TRUE(d.port.add_file(d.storage, d.dcim, "n.jpg", text_content("n")));
  EXPECT_EQ(listed(d.storage, d.dcim), Names{"n.jpg"});
  EXPECT_EQ(d.port.object_count(), 4u);  // DCIM, n.jpg, Sub, d.jpg
}

TEST(SimPort, Thumbnails) {
  Device d;
  // Four bytes are not a complete image; they are stored and returned as they are.
  ASSERT_TRUE(d.port.set_thumbnail(d.photo, {0x89, 0x50, 0x4E, 0x47}));
  auto session = d.open();
  EXPECT_EQ(*session->thumbnail(d.photo), (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47}));
  EXPECT_EQ(session->thumbnail(d.dcim).error().kind, MtpErrorKind::DeviceError);
}

TEST(SimPort, UnplugCutsSessionsForGoodAndPlugLetsNewOnesOpen) {
  Device d;
  auto first = d.open();
  EXPECT_EQ(d.port.open_sessions(), 1u);
  EXPECT_EQ(d.port.enumerate()->size(), 1u);
  // Opened before the unplugging, so that a listing already under way can be seen to fail as well.
  auto listing = *first->list(d.storage, std::nullopt);

  d.port.unplug();
  EXPECT_FALSE(d.port.plugged());
  EXPECT_EQ(d.port.open_sessions(), 0u);
  EXPECT_TRUE(d.port.enumerate()->empty());
  EXPECT_EQ(d.port.open({}).error().kind, MtpErrorKind::NoDeviceFound);
  EXPECT_EQ(first->storages().error().kind, MtpErrorKind::Disconnected);
  EXPECT_EQ(listing->next().error().kind, MtpErrorKind::Disconnected);

  d.port.plug();
  // Plugging in again does not revive the old session; the caller has to open a new one.
  EXPECT_EQ(first->object_info(d.photo).error().kind, MtpErrorKind::Disconnected);
  auto second = d.open();
  EXPECT_TRUE(second->object_info(d.photo));
  ASSERT_TRUE(second->close());
  EXPECT_EQ(d.port.open_sessions(), 0u);
  // A session closed by its owner answers DeviceError, while one cut off by unplugging answers
  // Disconnected, so callers can tell the two apart.
  EXPECT_EQ(second->storages().error().kind, MtpErrorKind::DeviceError);
}

TEST(SimPort, ReadWholeStopsWhenUnpluggedFromAnotherThreadMidway) {
  Device d;
  const auto big = *d.port.add_file(d.storage, std::nullopt, "v", seeded_content(3, kWholeReadChunk * 4));
  auto session = d.open();
  std::size_t chunks = 0;
  auto ok = session->read_whole(big, [&](std::span<const std::uint8_t>) {
    // The join makes the unplugging complete before the sink returns, so the outcome does not
    // depend on timing. It also means the test would hang if read_whole called the sink while
    // holding a lock that unplug needs.
    if (++chunks == 2) std::thread([&] { d.port.unplug(); }).join();
    return true;
  });
  EXPECT_EQ(ok.error().kind, MtpErrorKind::Disconnected);
  // The sink asked to go on, so it is the unplugging that keeps the third and fourth chunks from
  // arriving.
  EXPECT_EQ(chunks, 2u);
}

TEST(SimPort, RecordsEveryRequest) {
  Device d;
  ASSERT_TRUE(d.port.enumerate());
  auto session = d.open();
  ASSERT_TRUE(session->storages());
  ASSERT_TRUE(session->list(d.storage, std::nullopt));
  ASSERT_TRUE(session->list(d.storage, d.dcim));
  ASSERT_TRUE(session->read_partial(d.photo, 2, 4));
  read_whole(*session, d.photo);
  VectorSource src(bytes_of("ab"));
  ASSERT_TRUE(session->send_object(d.storage, d.dcim, {"n.txt", 2, 0x3004}, src, nullptr));
  ASSERT_TRUE(session->move_object(d.photo, d.storage, 0));
  ASSERT_TRUE(session->close());
  // The record keeps calls in order, with ids in decimal. The calls Device's constructor makes to
  // build the tree leave no lines. A listing without a parent is written as "root", while a move
  // to the top keeps the 0 it was given.
  const std::vector<std::string> expected{
      "enumerate",
      "open",
      "storages",
      fmt::format("list {} root", d.storage),
      fmt::format("list {} {}", d.storage, d.dcim),
      fmt::format("read_partial {} 2 4", d.photo),
      fmt::format("read_whole {}", d.photo),
      fmt::format("send_object {} {} n.txt 2", d.storage, d.dcim),
      fmt::format("move_object {} {} 0", d.photo, d.storage),
      "close",
  };
  EXPECT_EQ(d.port.requests(), expected);
  // One read_partial and one read_whole, both matched by the shared beginning of their names.
  EXPECT_EQ(d.port.count_requests("read_"), 2u);
  EXPECT_EQ(d.port.count_requests("thumbnail"), 0u);
  d.port.clear_requests();
  EXPECT_TRUE(d.port.requests().empty());
}

// A long run adds a line a call; what the record held must go when it is cleared or
// turned off, and the record must go on working after either.
TEST(SimPort, RequestRecordGivesItsMemoryBackWhenClearedOrTurnedOff) {
  Device d;
  auto session = d.open();
  // An ASSERT in a lambda leaves only the lambda, so after a failed read the test itself goes on.
  // The offsets lie far past the end of the ten-byte photo, so each read succeeds with no bytes
  // and still adds its line.
  const auto read_many = [&] {
    // Lines longer than a string's small buffer, as most of a transfer's are.
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(session->read_partial(d.photo, 1000000 + i, 4));
  };
  read_many();
  // A line such as "read_partial 2 1000000 4" has at least 24 characters, so counting 16 for each
  // beside the string object itself leaves some margin.
  EXPECT_GE(d.port.request_record_bytes(), 2000 * (sizeof(std::string) + 16));
  d.port.clear_requests();
  // Exactly 0, so the capacity has to go as well; clear() on a std::vector would keep it.
  EXPECT_EQ(d.port.request_record_bytes(), 0u);
  ASSERT_TRUE(session->object_info(d.photo));
  EXPECT_EQ(d.port.requests(), std::vector<std::string>{fmt::format("object_info {}", d.photo)});

  read_many();
  // Turning the record off also drops what it holds, without a separate clear.
  d.port.record_requests(false);
  EXPECT_FALSE(d.port.recording_requests());
  EXPECT_EQ(d.port.request_record_bytes(), 0u);
  read_many();
  EXPECT_TRUE(d.port.requests().empty());
  d.port.record_requests(true);
  ASSERT_TRUE(session->object_info(d.photo));
  // Just the one call made after the record was turned on again is counted.
  EXPECT_EQ(d.port.count_requests("object_info "), 1u);
}

TEST(ObjectFormat, ExtensionsLowerCasedAndUndefinedOtherwise) {
  struct Row {
    const char* name;
    std::uint16_t format;
  };
  // Only the part after the last dot counts, so archive.tar.gz is looked up as gz and gets the
  // undefined format 0x3000, as do names with no extension or an empty one. The name .jpg counts
  // as having the extension jpg, unlike in std::filesystem, where it has none.
  const Row rows[] = {{"a.jpg", 0x3801}, {"A.JPEG", 0x3801}, {"b.png", 0x380B}, {"c.Mp3", 0x3009},
                      {"d.mp4", 0xB982}, {"e.txt", 0x3004}, {"f.html", 0x3005}, {"g.flac", 0xB906},
                      {"archive.tar.gz", 0x3000}, {"README", 0x3000}, {"trailing.", 0x3000}, {".jpg", 0x3801}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(mtp::format_for_name(row.name), row.format);
  }
}

}  // namespace
}  // namespace porvale::sim
