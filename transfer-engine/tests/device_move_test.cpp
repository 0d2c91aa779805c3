#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>

#include <fmt/format.h>

#include "device_sim_fixture.hpp"
#include "porvale/engine/device_move.hpp"

namespace porvale::engine {
namespace {

using testing::SimTest;
using Names = std::vector<std::string>;
using Handles = std::vector<std::uint64_t>;

class DeviceMoveTest : public SimTest {
 protected:
  // Opens the session, then forgets the requests made so far.
  Device fresh() {
    Device d = open();
    port->clear_requests();
    return d;
  }
  Result<std::uint64_t> move(const Handles& handles, std::optional<std::uint64_t> dest,
                             std::optional<std::uint64_t> dest_storage = std::nullopt,
                             std::uint64_t* untold = nullptr) {
    Device d = fresh();
    return move_objects(d, storage, handles, dest_storage.value_or(storage), dest, untold);
  }
  std::uint64_t parent_of(std::uint32_t handle) const { return port->object(handle)->parent; }
};

TEST_F(DeviceMoveTest, WithoutTheCapabilityNothingIsAsked) {
  const auto a = add_file("a.txt", "a");
  const auto dest = add_folder("dest");
  port->set_capabilities({.move = false});
  auto r = move({a}, dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Unsupported: this Device cannot move Objects between its own folders");
  EXPECT_TRUE(port->requests().empty());
}

TEST_F(DeviceMoveTest, EmptyListStillLooksUpAndLists) {
  const auto dest = add_folder("dest");
  auto r = move({}, dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(port->requests(), (Names{fmt::format("storage {}", storage), fmt::format("list {} {}", storage, dest)}));
}

TEST_F(DeviceMoveTest, MovesInOrderAndPassesOverWhatIsAlreadyThere) {
  const auto dest = add_folder("dest");
  const auto inside = add_file("inside.txt", "i", dest);
  const auto a = add_file("a.txt", "a");
  const auto b = add_folder("b");
  add_file("c.txt", "c", b);

  auto r = move({inside}, dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(port->count_requests("move_object"), 0u);

  // The same handle twice moves once: the second time it is already there.
  r = move({a, b, a, inside}, dest);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(port->count_requests("move_object"), 2u);
  EXPECT_EQ(device_names(dest), (Names{"a.txt", "b", "inside.txt"}));
  EXPECT_EQ(port->count_requests(fmt::format("move_object {} {} {}", a, storage, dest)), 1u);
}

TEST_F(DeviceMoveTest, TakenNames) {
  const auto dest = add_folder("dest");
  add_file("Photo.jpg", "there", dest);
  const auto lower = add_file("photo.jpg", "lower");
  const auto same = add_file("Photo.jpg", "same name");
  const auto other = add_folder("other");
  const auto twin = add_file("photo.jpg", "twin", other);

  // The first Object's name is taken: nothing moves.
  auto r = move({same, lower}, dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError(EngineError::AlreadyExists{"Photo.jpg"}));
  EXPECT_EQ(r.error().display(), "Photo.jpg already exists in this folder");
  EXPECT_EQ(port->count_requests("move_object"), 0u);

  // Names are compared exactly; a second Object of a name this call moved is refused.
  std::uint64_t untold = 99;
  r = move({lower, twin}, dest, std::nullopt, &untold);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "photo.jpg already exists in the destination folder. 1 had already moved.");
  EXPECT_EQ(untold, 0u);  // said by the text itself
  EXPECT_TRUE(r.error().is<EngineError::Other>());
  EXPECT_EQ(parent_of(lower), dest);
  EXPECT_EQ(parent_of(twin), other);
}

TEST_F(DeviceMoveTest, FoldersIntoThemselves) {
  const auto top = add_folder("top");
  const auto mid = add_folder("mid", top);
  const auto low = add_folder("low", mid);
  const auto f1 = add_file("f1", "1");
  const auto f2 = add_file("f2", "2");
  struct Row {
    const char* label;
    Handles handles;
    std::uint32_t dest;
    std::string error;
  };
  const Row rows[] = {
      {"into itself", {top}, top, "top cannot be moved into itself."},
      {"into its subfolder", {top}, mid, "top cannot be moved into a folder inside itself."},
      {"two levels down", {top}, low, "top cannot be moved into a folder inside itself."},
      {"after two moved", {f1, f2, mid}, low, "mid cannot be moved into a folder inside itself. 2 had already moved."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto r = move(row.handles, row.dest);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<EngineError::Other>());
    EXPECT_EQ(r.error().display(), row.error);
  }
  EXPECT_EQ(parent_of(f1), low);
  EXPECT_EQ(parent_of(top), 0u);
  // Into itself with earlier moves, handled before any chain is read.
  auto r = move({f1, f2, top}, top);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "top cannot be moved into itself. 2 had already moved.");
  // Each Object twice: once to find the folder it leaves, once under that folder's turn.
  EXPECT_EQ(port->count_requests("object_info"), 6u);
}

TEST_F(DeviceMoveTest, TheChainAboveTheDestinationIsReadOnceAndOnlyWhenNeeded) {
  const auto top = add_folder("top");
  const auto mid = add_folder("mid", top);
  const auto x = add_folder("x");
  const auto y = add_folder("y");
  const auto file = add_file("file", "f");

  // Two folders into mid: the chain (mid, top) is described once.
  auto r = move({x, y, file}, mid);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 3u);
  EXPECT_EQ(port->count_requests(fmt::format("object_info {}", mid)), 1u);
  EXPECT_EQ(port->count_requests(fmt::format("object_info {}", top)), 1u);

  // Back to the root: nothing above it to read; a folder already there is passed over.
  r = move({x, top}, std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(port->count_requests("object_info"), 4u);  // the two Objects themselves, twice each
  EXPECT_EQ(parent_of(x), 0u);

  // To another storage: the chain is not read.
  const auto card = *port->add_storage({.description = "Card"});
  const auto there = *port->add_folder(card, std::nullopt, "there");
  r = move({y}, there, card);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(port->count_requests("object_info"), 2u);
  EXPECT_EQ(port->object(y)->storage_id, card);
  EXPECT_EQ(port->count_requests(fmt::format("storage {}", card)), 1u);
}

TEST_F(DeviceMoveTest, RepeatingChainAboveTheDestination) {
  const auto a = add_folder("a");
  const auto b = add_folder("b", a);
  const auto dest = add_folder("dest", b);
  const auto file = add_file("file", "f");
  const auto folder = add_folder("folder");
  fault({{"fault", "parent"}, {"object", "/Internal storage/a"}, {"parent", "/Internal storage/a/b"}});
  std::uint64_t untold = 99;
  auto r = move({file, folder}, dest, std::nullopt, &untold);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), kParentChainRepeats);
  EXPECT_EQ(untold, 1u);  // the text itself does not say that the file moved
  EXPECT_EQ(parent_of(file), dest);
  EXPECT_EQ(parent_of(folder), 0u);
  EXPECT_EQ(port->count_requests("move_object"), 1u);
}

TEST_F(DeviceMoveTest, FailuresReturnUnchanged) {
  const auto dest = add_folder("dest");
  const auto hidden = add_file("hidden", "h", dest);
  const auto a = add_file("a", "a");
  const auto b = add_file("b", "b");
  const auto c = add_file("c", "c");
  const auto e = add_file("e", "e");
  struct Row {
    const char* label;
    nlohmann::json fault;  // null: none
    Handles handles;
    std::optional<std::uint64_t> dest_storage;
    std::string error;
    std::size_t moves;     // move requests made
    std::uint64_t untold;  // moved before the failure, for the caller to say
  };
  const Row rows[] = {
      {"unknown destination storage", nullptr, {a}, 0x00090001, "MTP error: not found", 0, 0},
      {"unknown Object after one moved", nullptr, {a, 4242}, std::nullopt, "MTP error: not found", 1, 1},
      {"move request fails", {{"fault", "error"}, {"op", "move_object"}, {"kind", "AccessDenied"}}, {b},
       std::nullopt, "MTP error: access denied", 1, 0},
      {"second move request fails",
       {{"fault", "error"}, {"op", "move_object"}, {"kind", "AccessDenied"}, {"call", 2}},
       {c, e},
       std::nullopt,
       "MTP error: access denied",
       2,
       1},
      {"destination not fully described", {{"fault", "undescribed"}, {"handle", hidden}}, {b}, std::nullopt,
       "this Device would not describe 1 Object(s) in that folder, so whether the name is already taken cannot be "
       "answered",
       0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    port->clear_faults();
    if (!row.fault.is_null()) fault(row.fault);
    std::uint64_t untold = 99;
    auto r = move(row.handles, dest, row.dest_storage, &untold);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), row.error);
    EXPECT_EQ(port->count_requests("move_object"), row.moves);
    EXPECT_EQ(untold, row.untold);
  }
}

// An Object that leaves its folder between the look at where it is and the turns of the
// folders involved (here another program moves it) is followed: the move takes the turn
// of the folder it is in now and moves it from there.
TEST_F(DeviceMoveTest, AnObjectThatLeftItsFolderMeanwhileIsMovedFromWhereItIsNow) {
  const auto a = add_folder("a");
  const auto c = add_folder("c");
  const auto dest = add_folder("dest");
  const auto x = add_file("x.txt", "x", a);
  Device d = fresh();
  // The second description of x is the one under the turns: it waits until x has moved.
  ASSERT_TRUE(port->add_fault({{"fault", "hang"}, {"op", "object_info"}, {"handle", x}, {"call", 2}}));
  auto moving = std::async(std::launch::async, [&] { return move_objects(d, storage, {x}, storage, dest); });
  ASSERT_TRUE(port->wait_for_stalled(1, std::chrono::seconds(10)));
  Device other = open();
  ASSERT_TRUE(other.core().run([&](mtp::Session& s) { return s.move_object(x, storage, c); }));
  port->release_stalls();
  auto r = moving.get();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, 1u);
  EXPECT_EQ(parent_of(x), dest);
  EXPECT_EQ(port->count_requests(fmt::format("object_info {}", x)), 4u);
}

// X moved into Y while Y is moved into X, from two commands of one session at once: the
// folders above each destination are long to read, so both checks overlap. Only one
// move may reach the device; the other finds its destination inside the folder it moves.
// A device that did not check would otherwise put each folder inside the other, and both
// would vanish from the storage's tree with everything below them.
TEST_F(DeviceMoveTest, TwoFolderMovesIntoEachOtherNeverBothReachTheDevice) {
  constexpr int kRounds = 6;
  constexpr int kDepth = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    port = std::make_shared<sim::SimPort>(system_clock());
    storage = *port->add_storage({});
    const auto chain = [&](const std::string& prefix) {
      std::optional<std::uint32_t> at;
      for (int i = 0; i < kDepth; ++i) at = add_folder(fmt::format("{}{}", prefix, i), at);
      return *at;
    };
    const auto x = add_folder("X", chain("p"));
    const auto y = add_folder("Y", chain("q"));
    ASSERT_TRUE(port->add_fault({{"fault", "latency"}, {"op", "object_info"}, {"ms", 1}}));
    Device a = fresh();
    Device b = a.clone_handle();
    std::latch go(2);
    auto first = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return move_objects(a, storage, {x}, storage, y);
    });
    auto second = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return move_objects(b, storage, {y}, storage, x);
    });
    const auto one = first.get();
    const auto other = second.get();

    EXPECT_EQ(port->count_requests("move_object"), 1u);
    ASSERT_NE(one.has_value(), other.has_value());
    const auto& refused = one ? other : one;
    const std::string moved_name = one ? "Y" : "X";
    EXPECT_EQ(refused.error().display(), fmt::format("{} cannot be moved into a folder inside itself.", moved_name));
    EXPECT_NE(parent_of(x) == y, parent_of(y) == x);
  }
}

}  // namespace
}  // namespace porvale::engine
