// The simulated device's scripted faults, one scenario each.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "porvale/sim/sim_port.hpp"

namespace porvale::sim {
namespace {

using engine::MtpErrorKind;
using nlohmann::json;

// Serves an upload's bytes from memory. Each read continues where the last one stopped, and once
// the data is used up it returns 0, so a second upload needs a new source.
class VectorSource final : public mtp::ByteSource {
 public:
  explicit VectorSource(std::string_view s) : bytes_(s.begin(), s.end()) {}
  mtp::MtpResult<std::size_t> read(std::span<std::uint8_t> into) override {
    // at_ never passes the end, so the subtraction cannot wrap. With 5 bytes held and a 4-byte
    // buffer, the reads return 4, then 1, then 0.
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

// Internal storage: DCIM/{a.jpg "0123456789", b.jpg "abcdefghij", Sub/}
struct Device {
  // Members are initialised in the order they are declared, and each builds on the earlier ones:
  // the port needs the clock, the objects need the storage and their folder, and the session opens
  // last. Reordering them would use a member before it exists. The order also fixes the handles,
  // and one test relies on a.jpg having handle 2.
  std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
  SimPort port{clock};
  std::uint32_t storage = *port.add_storage({});
  std::uint32_t dcim = *port.add_folder(storage, std::nullopt, "DCIM");
  std::uint32_t a = *port.add_file(storage, dcim, "a.jpg", text_content("0123456789"));
  std::uint32_t b = *port.add_file(storage, dcim, "b.jpg", text_content("abcdefghij"));
  std::uint32_t sub = *port.add_folder(storage, dcim, "Sub");
  std::shared_ptr<mtp::Session> session = *port.open({});

  // Stops on a fault the port refuses and prints its JSON, so a mistyped script does not pass as a
  // fault that never fired. The return type is void because ASSERT_TRUE needs that.
  void fault(const json& j) { ASSERT_TRUE(port.add_fault(j)) << j.dump(); }
  // Gathers every chunk that arrives, including those before a failure, so a test can compare the
  // partial bytes and, through status, the error that ended the read. Returning true from the
  // callback asks for the next chunk.
  std::vector<std::uint8_t> whole(std::uint32_t handle, mtp::MtpStatus* status = nullptr) {
    std::vector<std::uint8_t> got;
    auto ok = session->read_whole(handle, [&](std::span<const std::uint8_t> c) {
      got.insert(got.end(), c.begin(), c.end());
      return true;
    });
    if (status) *status = ok;
    return got;
  }
};

TEST(SimFaults, ErrorOnTheNthCall) {
  struct Row {
    const char* label;
    json fault;
    std::vector<bool> fails;  // calls 1.. of object_info on a.jpg
  };
  // Without a call number a fault hits the first matching call only. "call" picks one other call,
  // while "from_call" keeps failing from that call on. Calls on another object or operation do not
  // match, so the last two rows see no failure.
  const Row rows[] = {
      {"first_call_by_default", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}}, {true, false, false}},
      {"second_call_only", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"call", 2}}, {false, true, false}},
      {"from_second_call_on",
       {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"from_call", 2}},
       {false, true, true}},
      {"other_object_not_counted",
       {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"object", "/Internal storage/DCIM/b.jpg"}},
       {false, false, false}},
      {"other_operation_not_counted", {{"fault", "error"}, {"op", "storages"}, {"kind", "Busy"}}, {false, false, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Device d;
    d.fault(row.fault);
    for (std::size_t i = 0; i < row.fails.size(); ++i) {
      // The call is always on a.jpg, so the row's list of failures reads as the history of one
      // object.
      const auto got = d.session->object_info(d.a);
      EXPECT_EQ(!got.has_value(), row.fails[i]) << "call " << i + 1;
      if (!got) {
        EXPECT_EQ(got.error().kind, MtpErrorKind::Busy);
      }
    }
  }
}

TEST(SimFaults, ErrorCarriesItsDetailAndMayUnplug) {
  Device d;
  d.fault({{"fault", "error"}, {"op", "read_partial"}, {"kind", "Io"}, {"detail", "pipe stall 0xe00002c5"}});
  const auto got = d.session->read_partial(d.a, 0, 4);
  EXPECT_EQ(got.error(), (mtp::MtpError{MtpErrorKind::Io, "pipe stall 0xe00002c5"}));
  // An error alone leaves the device attached, even an Io one. It goes away only when the fault
  // also says "unplug".
  EXPECT_TRUE(d.port.plugged());

  d.fault({{"fault", "error"}, {"op", "enumerate"}, {"kind", "Io"}, {"detail", "x"}});
  // enumerate and open are called on the port and not on a session, and faults reach them as well.
  EXPECT_FALSE(d.port.enumerate());
  d.fault({{"fault", "error"}, {"op", "open"}, {"kind", "HeldExclusively"}});
  EXPECT_EQ(d.port.open({}).error().kind, MtpErrorKind::HeldExclusively);

  d.fault({{"fault", "error"}, {"op", "storages"}, {"kind", "Disconnected"}, {"unplug", true}});
  EXPECT_EQ(d.session->storages().error().kind, MtpErrorKind::Disconnected);
  EXPECT_FALSE(d.port.plugged());
  // Listing devices with nothing plugged in succeeds with an empty list. The enumerate fault above
  // does not interfere, as it was used up by its one call.
  EXPECT_TRUE(d.port.enumerate()->empty());
}

TEST(SimFaults, LatencySleepsOnTheInjectedClock) {
  Device d;
  d.fault({{"fault", "latency"}, {"op", "list"}, {"ms", 250}});
  d.fault({{"fault", "latency"}, {"op", "list_item"}, {"ms", 10}});
  auto listing = d.session->list(d.storage, d.dcim);
  ASSERT_TRUE(listing);
  // Only the "list" delay has been slept so far. The "list_item" delay is charged as items are
  // fetched, not when the listing is opened.
  EXPECT_EQ(d.clock->slept(), std::chrono::milliseconds(250));
  while ((*listing)->next()->has_value()) {
  }
  // DCIM holds three items, so next() runs four times but sleeps three times: the call that finds
  // the end costs nothing.
  EXPECT_EQ(d.clock->slept(), std::chrono::milliseconds(250 + 3 * 10));
  ASSERT_TRUE(d.session->storages());
  // 250 + 30 = 280 ms, unchanged, because no latency was set for storages.
  EXPECT_EQ(d.clock->slept(), std::chrono::milliseconds(280));
}

TEST(SimFaults, HangBlocksUntilReleasedOrUnplugged) {
  Device d;
  d.fault({{"fault", "hang"}, {"op", "storages"}});
  // The hanging call needs its own thread, since it blocks until this one releases it.
  auto released = std::async(std::launch::async, [&] { return d.session->storages(); });
  // Waits until the call has really stalled. Releasing earlier could miss it and leave the call
  // hanging for good. The 10 seconds only bound a failing run.
  ASSERT_TRUE(d.port.wait_for_stalled(1, std::chrono::seconds(10)));
  // The device's lock is free while the call hangs.
  EXPECT_TRUE(d.port.find("/Internal storage/DCIM"));
  ASSERT_TRUE(d.port.add_fault({{"fault", "hang"}, {"op", "thumbnail"}}));
  // Frees the calls stalled now and lets them finish normally. The thumbnail fault added just
  // before is still pending, and the next part uses it.
  d.port.release_stalls();
  EXPECT_TRUE(released.get());
  EXPECT_EQ(d.port.stalled_calls(), 0u);

  auto cut = std::async(std::launch::async, [&] { return d.session->thumbnail(d.a); });
  ASSERT_TRUE(d.port.wait_for_stalled(1, std::chrono::seconds(10)));
  // Pulling the device also ends a stalled call, but with Disconnected instead of a result.
  d.port.unplug();
  EXPECT_EQ(cut.get().error().kind, MtpErrorKind::Disconnected);
}

TEST(SimFaults, DisconnectAtByteOfAReadOrAnUpload) {
  {
    SCOPED_TRACE("read_whole");
    Device d;
    d.fault({{"fault", "disconnect"}, {"at_byte", 4}});
    mtp::MtpStatus status;
    // at_byte 4 lets bytes 0 to 3 through and cuts the read before the fifth.
    EXPECT_EQ(d.whole(d.a, &status), bytes_of("0123"));
    EXPECT_EQ(status.error().kind, MtpErrorKind::Disconnected);
    EXPECT_FALSE(d.port.plugged());
    EXPECT_TRUE(d.port.enumerate()->empty());
    // The fault is spent: after plugging in, the same read completes.
    d.port.plug();
    // The session is opened anew after plugging back in and replaces the one that was cut off.
    d.session = *d.port.open({});
    EXPECT_EQ(d.whole(d.a), bytes_of("0123456789"));
  }
  {
    SCOPED_TRACE("read_partial");
    Device d;
    d.fault({{"fault", "disconnect"}, {"op", "read_partial"}, {"at_byte", 6}});
    // The first read covers bytes 0 to 3 and stays short of byte 6. The second asks for 4 to 7 and
    // fails as a whole, without handing over bytes 4 and 5.
    EXPECT_EQ(*d.session->read_partial(d.a, 0, 4), bytes_of("0123"));
    EXPECT_EQ(d.session->read_partial(d.a, 4, 4).error().kind, MtpErrorKind::Disconnected);
    EXPECT_FALSE(d.port.plugged());
  }
  {
    SCOPED_TRACE("send_object");
    Device d;
    d.fault({{"fault", "disconnect"}, {"op", "send_object"}, {"at_byte", 3}});
    VectorSource source("hello");
    const auto sent = d.session->send_object(d.storage, d.dcim, {"h.txt", 5, 0x3004}, source, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().error.kind, MtpErrorKind::Disconnected);
    // The object already exists when the transfer breaks, and the error carries its handle, so a
    // caller can find what was left behind: here 3 of the 5 bytes.
    ASSERT_TRUE(sent.error().created);
    EXPECT_EQ(*d.port.content(*sent.error().created), bytes_of("hel"));
    EXPECT_FALSE(d.port.plugged());
  }
}

TEST(SimFaults, ShortLongAndCorruptDelivery) {
  struct Row {
    const char* label;
    json fault;
    std::string whole;                   // what read_whole delivers of a.jpg
    std::vector<std::uint8_t> at_eight;  // read_partial(a, 8, 4)
  };
  // Corruption inverts every bit of a byte, so '8' (0x38) becomes 0xC7 and '9' (0x39) becomes
  // 0xC6.
  const std::vector<std::uint8_t> flipped_89{static_cast<std::uint8_t>('8' ^ 0xFF), static_cast<std::uint8_t>('9' ^ 0xFF)};
  // The empty strings in the "long" and "corrupt" rows are not expectations; those rows are
  // checked piece by piece in the branches below.
  const Row rows[] = {
      {"short", {{"fault", "short"}, {"object", "/Internal storage/DCIM/a.jpg"}, {"deliver", 4}}, "0123", {}},
      {"long", {{"fault", "long"}, {"handle", 2}, {"extra", 3}}, "", {}},
      {"corrupt", {{"fault", "corrupt"}, {"object", "/Internal storage/DCIM/a.jpg"}, {"from", 8}}, "", flipped_89},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Device d;
    // The "long" row names its object by handle 2, so that number has to be a.jpg.
    ASSERT_EQ(d.a, 2u);
    d.fault(row.fault);
    // The whole read and the partial reads run against the same fault, so it must go on acting
    // after its first use, unlike an error on one call.
    const auto whole = d.whole(d.a);
    const auto part = *d.session->read_partial(d.a, 8, 4);
    EXPECT_EQ(d.session->object_info(d.a)->size, 10u);  // the description is unchanged
    EXPECT_EQ(d.whole(d.b), bytes_of("abcdefghij"));    // other objects are untouched
    if (std::string_view(row.label) == "long") {
      // The 10 real bytes are followed by 3 extra ones. Reading 4 bytes at 8 gives '8', '9' and
      // the first two extras, which must equal the ones the whole read delivered.
      ASSERT_EQ(whole.size(), 13u);
      EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 10, bytes_of("0123456789").begin()));
      ASSERT_EQ(part.size(), 4u);
      EXPECT_EQ(part[0], '8');
      EXPECT_TRUE(std::equal(part.begin() + 2, part.end(), whole.begin() + 10));
    } else if (std::string_view(row.label) == "corrupt") {
      ASSERT_EQ(whole.size(), 10u);
      EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 8, bytes_of("01234567").begin()));
      EXPECT_TRUE(std::equal(whole.begin() + 8, whole.end(), flipped_89.begin()));
      EXPECT_EQ(part, row.at_eight);
    } else {
      EXPECT_EQ(whole, bytes_of(row.whole));
      EXPECT_EQ(part, row.at_eight);
      // Delivery behaves as if the object ended after 4 bytes: a read of 8 from offset 2 gets
      // "23", and the read at 8 above gets nothing.
      EXPECT_EQ(*d.session->read_partial(d.a, 2, 8), bytes_of("23"));
    }
  }
}

TEST(SimFaults, UndescribedObjects) {
  Device d;
  d.fault({{"fault", "undescribed"}, {"object", "/Internal storage/DCIM/b.jpg"}, {"kind", "InvalidData"},
           {"detail", "bad dataset"}});
  const mtp::MtpError reason{MtpErrorKind::InvalidData, "bad dataset"};
  EXPECT_EQ(d.session->object_info(d.b).error(), reason);
  EXPECT_TRUE(d.session->object_info(d.a));
  auto listing = *d.session->list(d.storage, d.dcim);
  // The object that cannot be described still counts and keeps its place between a.jpg and Sub.
  // Its entry carries the handle and the same reason object_info gives, so one bad object does not
  // end the listing.
  EXPECT_EQ(listing->total(), 3u);
  std::vector<mtp::ListItem> items;
  while (auto item = *listing->next()) items.push_back(*item);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<mtp::ObjectInfo>(items[0]).handle, d.a);
  const auto& undescribed = std::get<mtp::Undescribed>(items[1]);
  EXPECT_EQ(undescribed.handle, d.b);
  EXPECT_EQ(undescribed.reason, reason);
  EXPECT_EQ(std::get<mtp::ObjectInfo>(items[2]).handle, d.sub);
}

TEST(SimFaults, ListingAbortedAfterKItems) {
  Device d;
  d.fault({{"fault", "list_abort"}, {"folder", "/Internal storage/DCIM"}, {"after", 2}, {"kind", "Io"}, {"detail", "stall"}});
  auto listing = *d.session->list(d.storage, d.dcim);
  EXPECT_EQ(listing->total(), 3u);
  EXPECT_TRUE(listing->next()->has_value());
  EXPECT_TRUE(listing->next()->has_value());
  // The total was given as 3 and two items arrived, so the abort shows up as an error on the third
  // call and not as an early end of the list.
  EXPECT_EQ(listing->next().error(), (mtp::MtpError{MtpErrorKind::Io, "stall"}));
  // Another folder lists whole.
  auto top = *d.session->list(d.storage, std::nullopt);
  // The storage's top level holds DCIM alone: one item, then a normal end.
  EXPECT_TRUE(top->next()->has_value());
  EXPECT_FALSE(top->next()->has_value());
}

TEST(SimFaults, UploadFailingBeforeOrAfterTheObjectExists) {
  {
    SCOPED_TRACE("create phase");
    Device d;
    d.fault({{"fault", "upload_fail"}, {"phase", "create"}, {"kind", "StorageFull"}});
    VectorSource source("hello");
    const auto count = d.port.object_count();
    const auto sent = d.session->send_object(d.storage, d.dcim, {"h.txt", 5, 0x3004}, source, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().error.kind, MtpErrorKind::StorageFull);
    EXPECT_FALSE(sent.error().created);
    // Failing in the create phase leaves nothing on the device and no handle in the error.
    EXPECT_EQ(d.port.object_count(), count);
    VectorSource again("hello");
    // The same upload then succeeds, which shows the fault acted once. It reads from a fresh
    // source so that it does not depend on how much the failed attempt took from the first.
    EXPECT_TRUE(d.session->send_object(d.storage, d.dcim, {"h.txt", 5, 0x3004}, again, nullptr));
  }
  {
    SCOPED_TRACE("data phase");
    Device d;
    d.fault({{"fault", "upload_fail"}, {"phase", "data"}, {"at_byte", 2}, {"kind", "Io"}, {"detail", "pipe"}});
    VectorSource source("hello");
    const auto sent = d.session->send_object(d.storage, d.dcim, {"h.txt", 5, 0x3004}, source, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().error, (mtp::MtpError{MtpErrorKind::Io, "pipe"}));
    ASSERT_TRUE(sent.error().created);
    const auto left = d.port.find("/Internal storage/DCIM/h.txt");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->handle, *sent.error().created);
    // The leftover object keeps the declared size of 5 although only 2 bytes arrived, so its size
    // alone does not show that it is incomplete.
    EXPECT_EQ(left->size, 5u);
    EXPECT_EQ(*d.port.content(left->handle), bytes_of("he"));
  }
}

TEST(SimFaults, SelfParentAndCyclicChains) {
  Device d;
  d.fault({{"fault", "parent"}, {"object", "/Internal storage/DCIM/Sub"}, {"parent", "/Internal storage/DCIM/Sub"}});
  EXPECT_EQ(d.session->object_info(d.sub)->parent, d.sub);
  // Sub is now its own parent, so listing it returns Sub itself; a walk that simply descends would
  // never end.
  auto self = *d.session->list(d.storage, d.sub);
  ASSERT_EQ(self->total(), 1u);
  EXPECT_EQ(std::get<mtp::ObjectInfo>(**self->next()).handle, d.sub);

  Device c;
  const auto sub = c.sub;
  // The parent is given here as a handle, and in the case above as a path; both forms are
  // accepted. DCIM now lies in Sub while Sub still lies in DCIM, a loop of two.
  c.fault({{"fault", "parent"}, {"object", "/Internal storage/DCIM"}, {"parent", sub}});
  auto inside = *c.session->list(c.storage, sub);
  ASSERT_EQ(inside->total(), 1u);
  EXPECT_EQ(std::get<mtp::ObjectInfo>(**inside->next()).handle, c.dcim);
  EXPECT_EQ(c.port.object(c.dcim)->parent, sub);
  // Deleting through the cycle ends.
  EXPECT_TRUE(c.session->delete_object(c.dcim));
  // a.jpg, b.jpg and Sub go along with DCIM, so nothing is left, and each is removed once even
  // though the chain leads back to its start.
  EXPECT_EQ(c.port.object_count(), 0u);
}

TEST(SimFaults, InvalidFaultsAreRefusedWithAReason) {
  struct Row {
    const char* label;
    json fault;
    // A piece of the message is enough to match. It ties each refusal to its own reason, so a row
    // cannot pass because the fault was refused for something else.
    std::string says;
  };
  const Row rows[] = {
      {"no type", json::object(), "\"fault\" type"},
      {"unknown type", {{"fault", "gremlin"}}, "unknown fault type \"gremlin\""},
      {"unknown key", {{"fault", "error"}, {"op", "list"}, {"kind", "Busy"}, {"colour", 1}}, "unknown key \"colour\""},
      {"unknown kind", {{"fault", "error"}, {"op", "list"}, {"kind", "Gone"}}, "unknown error kind \"Gone\""},
      {"unknown op", {{"fault", "error"}, {"op", "format"}, {"kind", "Busy"}}, "unknown operation \"format\""},
      {"error without op", {{"fault", "error"}, {"kind", "Busy"}}, "needs \"op\""},
      {"op the type ignores", {{"fault", "short"}, {"op", "list"}}, "does not act on \"list\""},
      {"missing object", {{"fault", "undescribed"}, {"object", "/Internal storage/nope"}}, "no object at"},
      {"call zero", {{"fault", "error"}, {"op", "list"}, {"kind", "Busy"}, {"call", 0}}, "counted from 1"},
      {"bad phase", {{"fault", "upload_fail"}, {"phase", "later"}}, "\"phase\""},
      {"wrong type", {{"fault", "latency"}, {"op", "list"}, {"ms", "slow"}}, "\"ms\" must be"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Device d;
    // Calls the port directly because the fixture's fault() treats a refusal as a test failure.
    const auto added = d.port.add_fault(row.fault);
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().display().find(row.says), std::string::npos) << added.error().display();
  }
}

}  // namespace
}  // namespace porvale::sim
