// One Object per name where commands cross: a rename and a move of one Object at once,
// renames and moves between two folders both ways, a rename or move given a storage the
// Object is not on, and the listing's repair of an interrupted replace while another
// command gives its name away. The racing cases run several rounds on a device slow enough
// that the commands overlap; each round ends within a time limit, so a deadlock fails the
// test instead of hanging it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "porvale/engine/scratch.hpp"

namespace porvale::app::session {
namespace {

using testing::SessionFixture;
using Calls = std::vector<std::function<shell::CommandResult()>>;

// Longer than any round takes; a round that is not over by then is stuck.
constexpr auto kRoundLimit = std::chrono::seconds(60);

// Runs the calls on threads of their own, released together, and returns their answers.
// Commands that wait on each other for ever would hang the test: past the limit the test
// program stops with a failure instead.
std::vector<shell::CommandResult> all_at_once(const Calls& calls) {
  std::latch go(static_cast<std::ptrdiff_t>(calls.size()));
  std::vector<shell::CommandResult> answers(calls.size());
  std::mutex mu;
  std::condition_variable ended;
  std::size_t done = 0;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto answer = calls[i]();
      std::lock_guard lk(mu);
      answers[i] = std::move(answer);
      ++done;
      ended.notify_all();
    });
  }
  {
    std::unique_lock lk(mu);
    if (!ended.wait_for(lk, kRoundLimit, [&] { return done == calls.size(); })) {
      std::fprintf(stderr, "%zu of %zu commands had not ended after %llds: they wait on each other\n",
                   calls.size() - done, calls.size(), static_cast<long long>(kRoundLimit.count()));
      std::_Exit(EXIT_FAILURE);
    }
  }
  for (auto& t : threads) t.join();
  return answers;
}

// Each request of the device takes a moment, and a listing one per Object, as on a phone.
void slow_down(SessionFixture& f) {
  for (const char* op : {"storage", "list", "list_item", "object_info", "rename_object", "move_object"}) {
    ASSERT_TRUE(f.port->add_fault({{"fault", "latency"}, {"op", op}, {"ms", 1}}));
  }
}

// The names that occur more than once in one folder, with the folder's name in front.
std::vector<std::string> doubled_names(SessionFixture& f, std::uint32_t storage,
                                       const std::vector<std::pair<std::string, std::optional<std::uint32_t>>>& folders) {
  std::vector<std::string> doubled;
  for (const auto& [label, folder] : folders) {
    std::map<std::string, int> seen;
    for (const auto& o : f.port->children(storage, folder)) ++seen[o.name];
    for (const auto& [name, n] : seen)
      if (n > 1) doubled.push_back(fmt::format("{}/{} x{}", label, name, n));
  }
  return doubled;
}

std::size_t successes(const std::vector<shell::CommandResult>& answers) {
  std::size_t n = 0;
  for (const auto& a : answers) n += a ? 1 : 0;
  return n;
}

// "rename A/x.txt to c.txt" beside "move x.txt into B, which holds c.txt": whichever comes
// first, the other finds the name taken, so B never holds two c.txt.
TEST(NameCrossings, ARenameAndAMoveOfOneObjectLeaveOneObjectPerName) {
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    SessionFixture f(engine::system_clock());
    ASSERT_TRUE(f.connect());
    // A long folder A: the rename's name check there takes a while.
    const std::uint32_t a = f.folder_of(20, "A");
    const std::uint32_t b = *f.port->add_folder(f.storage, std::nullopt, "B");
    const std::uint32_t x = *f.port->add_file(f.storage, a, "x.txt", sim::text_content("x"));
    (void)*f.port->add_file(f.storage, b, "c.txt", sim::text_content("c"));
    slow_down(f);

    const auto answers = all_at_once({
        [&] { return rename_object(f.handle(), f.state, f.storage, x, "c.txt"); },
        [&] { return move_objects(f.handle(), f.state, f.storage, {x}, f.storage, b); },
    });
    EXPECT_EQ(doubled_names(f, f.storage, {{"A", a}, {"B", b}}), std::vector<std::string>{});
    EXPECT_EQ(successes(answers), 1u);
    for (const auto& answer : answers) {
      if (!answer) {
        EXPECT_TRUE(answer.error().starts_with("c.txt already exists")) << answer.error();
      }
    }
  }
}

// The crossing of a rename and a move, both ways between two folders at once: x goes from
// A into B, which holds c.txt, while it is renamed to c.txt, and y from B into A, which holds
// d.txt, while it is renamed to d.txt. Every folder keeps one Object per name, and every
// command ends: the two moves need the turns of both folders, and take them in one order,
// so they cannot each hold one and wait for the other.
TEST(NameCrossings, RenamesAndMovesBetweenTwoFoldersBothWaysLeaveOneObjectPerName) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    SessionFixture f(engine::system_clock());
    ASSERT_TRUE(f.connect());
    const std::uint32_t a = f.folder_of(12, "A");
    const std::uint32_t b = *f.port->add_folder(f.storage, std::nullopt, "B");
    for (int i = 0; i < 12; ++i) (void)*f.port->add_file(f.storage, b, fmt::format("g{}", i), sim::text_content("g"));
    const std::uint32_t x = *f.port->add_file(f.storage, a, "x.txt", sim::text_content("x"));
    const std::uint32_t y = *f.port->add_file(f.storage, b, "y.txt", sim::text_content("y"));
    (void)*f.port->add_file(f.storage, b, "c.txt", sim::text_content("c"));
    (void)*f.port->add_file(f.storage, a, "d.txt", sim::text_content("d"));
    slow_down(f);

    const auto answers = all_at_once({
        [&] { return move_objects(f.handle(), f.state, f.storage, {x}, f.storage, b); },
        [&] { return move_objects(f.handle(), f.state, f.storage, {y}, f.storage, a); },
        [&] { return rename_object(f.handle(), f.state, f.storage, x, "c.txt"); },
        [&] { return rename_object(f.handle(), f.state, f.storage, y, "d.txt"); },
    });
    EXPECT_EQ(doubled_names(f, f.storage, {{"A", a}, {"B", b}}), std::vector<std::string>{});
    // Of each pair, the one that came second found the name taken.
    EXPECT_EQ(successes(answers), 2u);
    for (const auto& answer : answers) {
      if (!answer) {
        EXPECT_NE(answer.error().find("already exists"), std::string::npos) << answer.error();
      }
    }
  }
}

// A storage id that is not the Object's would have the name checked in another storage's
// folder: the command is refused and nothing changes.
TEST(NameCrossings, ACommandNamingAStorageTheObjectIsNotOnIsRefused) {
  SessionFixture f;
  const std::uint32_t other = *f.port->add_storage(sim::SimStorageSpec{});
  ASSERT_TRUE(f.connect());
  const std::uint32_t x = *f.port->add_file(other, std::nullopt, "x.txt", sim::text_content("x"));
  (void)*f.port->add_file(other, std::nullopt, "c.txt", sim::text_content("c"));
  const std::uint32_t dest = *f.port->add_folder(other, std::nullopt, "dest");
  struct Row {
    const char* label;
    std::function<shell::CommandResult()> call;
  };
  const Row rows[] = {
      {"rename_object", [&] { return rename_object(f.handle(), f.state, f.storage, x, "c.txt"); }},
      {"move_objects", [&] { return move_objects(f.handle(), f.state, f.storage, {x}, other, dest); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto answer = row.call();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "x.txt is on another storage of this Device than the one given.");
    EXPECT_EQ(f.port->object(x)->name, "x.txt");
    EXPECT_EQ(f.port->object(x)->parent, 0u);
  }
  EXPECT_EQ(doubled_names(f, other, {{"top", std::nullopt}}), std::vector<std::string>{});
}

// A folder holding the backup of a replace cut off mid-swap, "N.pv-old-<token>", and no N:
// while a long walk of it is under way, another Object is renamed to N. Either may come
// first, and either way the folder ends with one Object named N: when the rename comes
// first, the walk's repair, which would give the backup back its name N, leaves it alone
// (the name was given away, or is being given away while the rename holds the folder's
// turn); when the repair comes first, the backup is N again and the rename finds the name
// taken.
TEST(NameCrossings, TheListingsRepairLeavesANameGivenAwayDuringTheWalk) {
  using Walk = std::function<shell::CommandResult(SessionFixture&, std::uint32_t folder)>;
  const std::pair<const char*, Walk> walks[] = {
      {"walk_streaming",
       [](SessionFixture& f, std::uint32_t folder) {
         return walk_streaming(f.handle(), f.state, "tab", f.storage, folder);
       }},
      {"walk", [](SessionFixture& f, std::uint32_t folder) { return walk(f.handle(), f.state, f.storage, folder); }},
  };
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds; ++round)
  for (const auto& [label, run_walk] : walks) {
    SCOPED_TRACE(fmt::format("{} round {}", label, round));
    SessionFixture f(engine::system_clock());
    ASSERT_TRUE(f.connect());
    const std::uint32_t folder = *f.port->add_folder(f.storage, std::nullopt, "F");
    const std::uint32_t m = *f.port->add_file(f.storage, folder, "M.txt", sim::text_content("m"));
    const std::uint32_t backup = *f.port->add_file(
        f.storage, folder, engine::scratch_name("N.txt", engine::kOldPrefix, engine::scratch_token()),
        sim::text_content("original"));
    for (int i = 0; i < 100; ++i) (void)*f.port->add_file(f.storage, folder, fmt::format("f{}", i), sim::text_content("x"));
    // Every Object of the folder takes the walk a moment to be described.
    ASSERT_TRUE(f.port->add_fault({{"fault", "latency"}, {"op", "list_item"}, {"ms", 2}}));

    auto walking = std::async(std::launch::async, [&] { return run_walk(f, folder); });
    // Well into the walk, which has described M.txt and the backup by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto renamed = rename_object(f.handle(), f.state, f.storage, m, "N.txt");
    ASSERT_EQ(walking.wait_for(kRoundLimit), std::future_status::ready) << "the walk never ended";
    const auto walked = walking.get();
    ASSERT_TRUE(walked) << walked.error();
    EXPECT_EQ(doubled_names(f, f.storage, {{"F", folder}}), std::vector<std::string>{});
    const std::string m_name = f.port->object(m)->name;
    const std::string backup_name = f.port->object(backup)->name;
    if (renamed) {
      EXPECT_EQ(m_name, "N.txt");
      EXPECT_NE(backup_name, "N.txt");
    } else {
      // The repair came first.
      EXPECT_EQ(renamed.error(), "N.txt already exists in this folder.");
      EXPECT_EQ(m_name, "M.txt");
      EXPECT_EQ(backup_name, "N.txt");
    }
  }
}

}  // namespace
}  // namespace porvale::app::session
