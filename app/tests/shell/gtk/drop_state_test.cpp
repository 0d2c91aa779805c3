// What a drag of files over the window sends the page, signal by signal as GTK reports
// them: the dragged paths once as it enters and once with the drop, never with the
// motions between, and no event of a drag that has already gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/drop_state.hpp"

namespace porvale::app::shell::gtk {
namespace {

using State = GtkShell::DropState;

std::vector<std::string> many_paths(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("/home/user/Pictures/IMG_" + std::to_string(100000 + i) + ".jpg");
  return out;
}

TEST(DropState, AHoveringDragSendsItsPathsAtTheEnterAndTheDropOnly) {
  const auto paths = many_paths(20'000);
  State s;
  const auto first = s.motion(10, 20);
  EXPECT_TRUE(first.ask_paths) << "the paths are asked for as the drag comes in";
  EXPECT_FALSE(first.deliver) << "enter waits for its paths";
  EXPECT_FALSE(s.motion(11, 20).deliver) << "no over before the enter";

  const auto enter = s.data(paths);
  ASSERT_TRUE(enter.deliver);
  EXPECT_EQ(enter.deliver->kind, FileDropKind::Enter);
  EXPECT_EQ(enter.deliver->paths, paths);

  std::size_t paths_sent = 0;
  for (int i = 0; i < 70; ++i) {
    const auto over = s.motion(12 + i, 30);
    ASSERT_TRUE(over.deliver) << "each motion keeps the overlay shown";
    EXPECT_EQ(over.deliver->kind, FileDropKind::Over);
    EXPECT_EQ(over.deliver->x, 12 + i);
    EXPECT_FALSE(over.ask_paths);
    paths_sent += over.deliver->paths.size();
  }
  EXPECT_EQ(paths_sent, 0u) << "motions carry no paths";

  // GTK reports a leave right before the drop; the drop's own paths come after it.
  s.leave();
  const auto drop = s.drop(90, 40);
  EXPECT_TRUE(drop.ask_paths);
  EXPECT_FALSE(drop.deliver);
  EXPECT_FALSE(s.leave_settled().deliver) << "the leave before a drop is no leave";
  const auto dropped = s.data(paths);
  ASSERT_TRUE(dropped.deliver);
  EXPECT_EQ(dropped.deliver->kind, FileDropKind::Drop);
  EXPECT_EQ(dropped.deliver->paths, paths);
  EXPECT_EQ(dropped.deliver->x, 90);
  EXPECT_TRUE(dropped.finish);
  EXPECT_TRUE(s.paths.empty()) << "nothing of the drag is kept once it has gone";
}

TEST(DropState, PathsThatComeAfterTheDragHasGoneSendNothing) {
  struct Case {
    const char* name;
    void (*gone)(State&);
  };
  const Case cases[] = {
      {"left before the enter's paths came", [](State& s) {
         s.leave();
         ASSERT_TRUE(s.leave_settled().deliver);
       }},
      {"dropped before the enter's paths came", [](State& s) {
         (void)s.drop(5, 5);
         ASSERT_TRUE(s.data({"/a"}).deliver);  // the drop's own paths answer first
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    ASSERT_TRUE(s.motion(1, 1).ask_paths);
    c.gone(s);
    EXPECT_FALSE(s.data({"/a"}).deliver) << "a late enter would show the overlay with no drag over the window";
    // The next drag starts afresh.
    EXPECT_TRUE(s.motion(2, 2).ask_paths);
    const auto enter = s.data({"/b"});
    ASSERT_TRUE(enter.deliver);
    EXPECT_EQ(enter.deliver->kind, FileDropKind::Enter);
  }
}

TEST(DropState, ALeaveThatIsNoDropEndsTheDragAndAMotionAfterItIsNoLeave) {
  State s;
  (void)s.motion(1, 1);
  (void)s.data({"/a"});
  s.leave();
  EXPECT_FALSE(s.motion(3, 3).ask_paths) << "back over the window before the leave settled: the same drag";
  EXPECT_FALSE(s.leave_settled().deliver);
  s.leave();
  const auto left = s.leave_settled();
  ASSERT_TRUE(left.deliver);
  EXPECT_EQ(left.deliver->kind, FileDropKind::Leave);
  EXPECT_TRUE(left.deliver->paths.empty());
  EXPECT_FALSE(s.leave_settled().deliver) << "once";
  EXPECT_TRUE(s.motion(4, 4).ask_paths) << "a new drag asks for its paths again";
}

}  // namespace
}  // namespace porvale::app::shell::gtk
