// What a drag of files over the window sends the page, signal by signal as GTK reports
// them: the dragged paths once as it enters and once with the drop, never with the
// motions between, and no event of a drag that has already gone.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "window/drop_state.hpp"

namespace porvale::app::shell::gtk {
namespace {

using State = GtkShell::DropState;
// Ids need only differ from each other here; the state is driven with plain numbers, so no GTK
// drag context is needed until the last test.
constexpr State::DragId kA = 1;
constexpr State::DragId kB = 2;
constexpr State::DragId kC = 3;

// Numbers start at 100000 so that names keep one width: many_paths(20'000) runs from
// IMG_100000.jpg to IMG_119999.jpg.
std::vector<std::string> many_paths(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("/home/user/Pictures/IMG_" + std::to_string(100000 + i) + ".jpg");
  return out;
}

// Walks one drag through its whole life: motion, answer, motions, leave, drop, answer. The same
// call to data() must give an Enter the first time and a Drop the second, because a drop was
// recorded in between.
TEST(DropState, AHoveringDragSendsItsPathsAtTheEnterAndTheDropOnly) {
  const auto paths = many_paths(20'000);
  State s;
  const auto first = s.motion(kA, 10, 20);
  EXPECT_TRUE(first.ask_paths) << "the paths are asked for as the drag comes in";
  EXPECT_FALSE(first.deliver) << "enter waits for its paths";
  EXPECT_FALSE(s.motion(kA, 11, 20).deliver) << "no over before the enter";

  const auto enter = s.data(kA, paths);
  ASSERT_TRUE(enter.deliver);
  EXPECT_EQ(enter.deliver->kind, FileDropKind::Enter);
  EXPECT_EQ(enter.deliver->paths, paths);

  // Summed over all 70 motions, so a single motion that carried the list again would show. The x
  // values run from 12 to 81, which proves each Over has its own position.
  std::size_t paths_sent = 0;
  for (int i = 0; i < 70; ++i) {
    const auto over = s.motion(kA, 12 + i, 30);
    ASSERT_TRUE(over.deliver) << "each motion keeps the overlay shown";
    EXPECT_EQ(over.deliver->kind, FileDropKind::Over);
    EXPECT_EQ(over.deliver->x, 12 + i);
    EXPECT_FALSE(over.ask_paths);
    paths_sent += over.deliver->paths.size();
  }
  EXPECT_EQ(paths_sent, 0u) << "motions carry no paths";

  // GTK reports a leave right before the drop; the drop's own paths come after it.
  s.leave(kA);
  // The leave is still pending here. The drop has to cancel it, or the settle below would send a
  // Leave for files that are about to arrive.
  const auto drop = s.drop(kA, 90, 40);
  EXPECT_TRUE(drop.ask_paths);
  EXPECT_FALSE(drop.deliver);
  EXPECT_FALSE(s.leave_settled().deliver) << "the leave before a drop is no leave";
  const auto dropped = s.data(kA, paths);
  ASSERT_TRUE(dropped.deliver);
  EXPECT_EQ(dropped.deliver->kind, FileDropKind::Drop);
  EXPECT_EQ(dropped.deliver->paths, paths);
  // The position is the one given to drop(), kept until the paths came, not that of the last
  // motion (81).
  EXPECT_EQ(dropped.deliver->x, 90);
  EXPECT_TRUE(dropped.finish);
  EXPECT_FALSE(dropped.refuse);
  EXPECT_TRUE(s.paths.empty()) << "nothing of the drag is kept once it has gone";
}

// In both rows the enter's request is still unanswered when the drag ends, so its answer arrives
// with nothing left to belong to.
TEST(DropState, PathsThatComeAfterTheDragHasGoneSendNothing) {
  struct Case {
    const char* name;
    // Returns void because ASSERT_TRUE needs that of the function it stands in; the lambdas
    // capture nothing and so convert to this pointer.
    void (*gone)(State&);
  };
  const Case cases[] = {
      {"left before the enter's paths came", [](State& s) {
         s.leave(kA);
         ASSERT_TRUE(s.leave_settled().deliver);
       }},
      {"dropped before the enter's paths came", [](State& s) {
         (void)s.drop(kA, 5, 5);
         // Two requests are open for kA, one from the motion and one from the drop. The first
         // answer completes the drop, which leaves the second as the late one checked in the loop.
         ASSERT_TRUE(s.data(kA, {"/a"}).deliver);  // the drop's own paths answer first
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    ASSERT_TRUE(s.motion(kA, 1, 1).ask_paths);
    c.gone(s);
    EXPECT_FALSE(s.data(kA, {"/a"}).deliver) << "a late enter would show the overlay with no drag over the window";
    // The next drag starts afresh.
    EXPECT_TRUE(s.motion(kB, 2, 2).ask_paths);
    const auto enter = s.data(kB, {"/b"});
    ASSERT_TRUE(enter.deliver);
    EXPECT_EQ(enter.deliver->kind, FileDropKind::Enter);
  }
}

// leave() only marks the drag as leaving; leave_settled() turns that into an event, unless a
// motion or a drop came first.
TEST(DropState, ALeaveThatIsNoDropEndsTheDragAndAMotionAfterItIsNoLeave) {
  State s;
  (void)s.motion(kA, 1, 1);
  (void)s.data(kA, {"/a"});
  s.leave(kA);
  EXPECT_FALSE(s.motion(kA, 3, 3).ask_paths) << "back over the window before the leave settled: the same drag";
  EXPECT_FALSE(s.leave_settled().deliver);
  // This time nothing comes between the leave and its settling, so the Leave event goes out, and a
  // second settle finds nothing pending.
  s.leave(kA);
  const auto left = s.leave_settled();
  ASSERT_TRUE(left.deliver);
  EXPECT_EQ(left.deliver->kind, FileDropKind::Leave);
  EXPECT_TRUE(left.deliver->paths.empty());
  EXPECT_FALSE(s.leave_settled().deliver) << "once";
  EXPECT_TRUE(s.motion(kB, 4, 4).ask_paths) << "a new drag asks for its paths again";
}

// GTK answers each request for a drag's paths when the source has sent them all, which for
// thousands of files may be after that drag has gone and the next one has come. Each row
// is the order in which the signals and answers reach the window.
using Paths = std::vector<std::string>;

// What one signal must lead to.
struct Outcome {
  std::optional<FileDropKind> delivers;
  // Null means the paths are not compared, as for Over and Leave.
  const Paths* paths;  // the paths the event carries, when it must carry some
  bool asks;
  bool finishes;
  bool refuses;
};
Outcome nothing() { return {std::nullopt, nullptr, false, false, false}; }
Outcome asks() { return {std::nullopt, nullptr, true, false, false}; }
Outcome sends(FileDropKind kind, const Paths* paths = nullptr) { return {kind, paths, false, false, false}; }
Outcome takes(const Paths* paths) { return {FileDropKind::Drop, paths, false, true, false}; }
// A refused drop is still finished, but delivers no event to the page.
Outcome refuses() { return {std::nullopt, nullptr, false, true, true}; }

struct Signal {
  // Settle stands for leave_settled(), which takes no drag, so settle() below fills in 0 as the
  // id.
  enum Kind { Motion, Leave, Settle, Drop, Data } kind;
  State::DragId drag;
  const Paths* paths;  // Data: what arrives
  Outcome outcome;
};
Signal motion(State::DragId d, Outcome o = nothing()) { return {Signal::Motion, d, nullptr, o}; }
Signal leave(State::DragId d) { return {Signal::Leave, d, nullptr, nothing()}; }
Signal settle(Outcome o = nothing()) { return {Signal::Settle, 0, nullptr, o}; }
Signal drop(State::DragId d) { return {Signal::Drop, d, nullptr, asks()}; }
// Keeps the address of the list, so the argument must outlive the table; a temporary would leave a
// dangling pointer.
Signal answer(State::DragId d, const Paths& paths, Outcome o = nothing()) { return {Signal::Data, d, &paths, o}; }

// Rows point at these two lists, so copying a row does not copy 20,000 strings. Their contents
// differ, so an answer credited to the wrong drag shows up in the comparison.
const Paths kPathsA = many_paths(20'000);
const Paths kPathsB = {"/home/user/b/one.txt", "/home/user/b/two.txt"};

struct OrderCase {
  const char* name;
  std::vector<Signal> signals;
};

// In the first row, kB's drop cancels its leave, so settle() gives nothing. Then kA's late answer
// is ignored, kB's first answer completes the drop, and kB's second, owed to its motion, is
// ignored too.
const OrderCase kOrders[] = {
    {"a drop before an earlier drag's answer takes its own paths",
     {motion(kA, asks()), leave(kA), settle(sends(FileDropKind::Leave)),  //
      motion(kB, asks()), leave(kB), drop(kB), settle(),                  //
      answer(kA, kPathsA), answer(kB, kPathsB, takes(&kPathsB)), answer(kB, kPathsB)}},
    {"an earlier drag's answer is no enter of the next",
     {motion(kA, asks()), leave(kA), settle(sends(FileDropKind::Leave)),  //
      motion(kB, asks()), answer(kA, kPathsA), motion(kB),                //
      answer(kB, kPathsB, sends(FileDropKind::Enter, &kPathsB)), motion(kB, sends(FileDropKind::Over))}},
    {"a leave of an earlier drag that comes late leaves the next one over the window",
     {motion(kA, asks()), answer(kA, kPathsA, sends(FileDropKind::Enter, &kPathsA)),  //
      motion(kB, asks()), leave(kA), settle(),                                         //
      answer(kB, kPathsB, sends(FileDropKind::Enter, &kPathsB)), drop(kB), answer(kB, kPathsB, takes(&kPathsB))}},
    {"a drop that the next drag overtook is finished as not taken when its paths come",
     {motion(kA, asks()), drop(kA), motion(kB, asks()),  //
      answer(kA, kPathsA, refuses()), answer(kA, kPathsA), answer(kB, kPathsB, sends(FileDropKind::Enter, &kPathsB))}},
    {"every drop overtaken while it waited is finished once its own paths come",
     {motion(kA, asks()), drop(kA), motion(kB, asks()), drop(kB), motion(kC, asks()),  //
      answer(kA, kPathsA, refuses()), answer(kB, kPathsB, refuses()), answer(kA, kPathsA), answer(kB, kPathsB),
      answer(kC, kPathsB, sends(FileDropKind::Enter, &kPathsB))}},
    {"overtaken drops are finished in the order their paths come",
     {motion(kA, asks()), drop(kA), motion(kB, asks()), drop(kB), motion(kC, asks()), drop(kC),  //
      answer(kC, kPathsB, takes(&kPathsB)), answer(kB, kPathsB, refuses()), answer(kB, kPathsB),
      answer(kA, kPathsA, refuses()), answer(kA, kPathsA)}},
    {"an answer for a drag never asked about is dropped",
     {motion(kB, asks()), answer(0, kPathsA), answer(7, kPathsA), drop(kB), answer(kB, kPathsB, takes(&kPathsB))}},
};

// GoogleTest finds this by argument lookup and prints a failing row by its name instead of its raw
// bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class DropOrder : public ::testing::TestWithParam<OrderCase> {};

// Replays a row against a fresh state and checks the full outcome after every signal, so a wrong
// step is caught where it happens and not only at the end.
TEST_P(DropOrder, PathsCountOnlyForTheDragTheyWereAskedFor) {
  State s;
  int n = 0;
  for (const auto& signal : GetParam().signals) {
    SCOPED_TRACE("signal " + std::to_string(++n));
    // leave() returns no step, so a Leave signal is checked against this default one, which must
    // match nothing().
    State::Step step;
    switch (signal.kind) {
      case Signal::Motion: step = s.motion(signal.drag, 5, 5); break;
      case Signal::Leave: s.leave(signal.drag); break;
      case Signal::Settle: step = s.leave_settled(); break;
      case Signal::Drop: step = s.drop(signal.drag, 6, 6); break;
      case Signal::Data: step = s.data(signal.drag, *signal.paths); break;
    }
    const Outcome& want = signal.outcome;
    // Fatal, because the lines below dereference step.deliver whenever an event is wanted.
    ASSERT_EQ(step.deliver.has_value(), want.delivers.has_value());
    if (want.delivers) {
      EXPECT_EQ(step.deliver->kind, *want.delivers);
      if (want.paths) {
        // Compared as a bool, so a mismatch prints the short message and not the elements of both
        // lists.
        EXPECT_TRUE(step.deliver->paths == *want.paths) << "another drag's paths";
      }
    }
    EXPECT_EQ(step.ask_paths, want.asks);
    EXPECT_EQ(step.finish, want.finishes);
    EXPECT_EQ(step.refuse, want.refuses);
  }
}

// Test names allow no spaces or punctuation, so only letters and digits are kept: "an earlier
// drag's answer is no enter of the next" becomes "anearlierdragsanswerisnoenterofthenext". Names
// must still differ after that.
INSTANTIATE_TEST_SUITE_P(All, DropOrder, ::testing::ValuesIn(kOrders), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c != 0; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// A context's id goes with it: one made where a freed one was is another drag.
TEST(DropState, AContextMadeWhereAFreedOneWasIsAnotherDrag) {
  const auto make = [] { return static_cast<GdkDragContext*>(g_object_new(GDK_TYPE_DRAG_CONTEXT, nullptr)); };
  std::map<gpointer, State::DragId> freed;
  // The whole batch is alive at once and then freed, which gives the allocator 64 addresses to
  // hand out again.
  std::vector<GdkDragContext*> contexts(64);
  for (auto& c : contexts) c = make();
  for (auto* c : contexts) {
    // The map keeps the address only as a key; it is not dereferenced after the unref.
    freed[c] = drag_of(c);
    EXPECT_EQ(drag_of(c), freed[c]) << "one drag keeps its id";
    g_object_unref(c);
  }
  int reused = 0;
  for (auto& c : contexts) c = make();
  for (auto* c : contexts) {
    // Only a context at an address from the first batch tests anything; there the id must differ
    // from the one the freed context had.
    if (auto was = freed.find(c); was != freed.end()) {
      ++reused;
      EXPECT_NE(drag_of(c), was->second);
    }
    g_object_unref(c);
  }
  // Without a reused address the inequality above would never run, and the test would pass having
  // checked nothing.
  ASSERT_GT(reused, 0) << "no address came back: the case is not shown";
}

}  // namespace
}  // namespace porvale::app::shell::gtk
