// Where the Objects of one drop go when the drop target names one place for the drag.
#include <gtest/gtest.h>

#include <fstream>

#include "transfers/dragout/drop_destinations.hpp"
#include "file_helpers.hpp"

namespace porvale::app::transfers::dragout {
namespace {

namespace fs = std::filesystem;

TEST(DropDestinationsTest, TheFirstGoesWhereTheTargetSaidTheOthersBesideItUnderFreeNames) {
  testing::TempFolder temp;
  const fs::path dir = temp.path();
  std::ofstream(dir / "b.txt") << "mine";
  fs::create_directory(dir / "F");
  std::ofstream(dir / "a.txt") << "chosen by the target, which asked about it";
  const std::vector<shell::DragItem> items = {
      {"a.txt", false}, {"b.txt", false}, {"a.txt", false}, {"c.txt", false}, {"c.txt", false},
      {"F", true},      {"..", false},    {"x/y", false},
  };
  const auto got = drop_destinations((dir / "a.txt").string(), items);
  const std::vector<std::string> expected = {
      (dir / "a.txt").string(),  // exactly as chosen, even though it is taken
      (dir / "b 2.txt").string(), (dir / "a 2.txt").string(), (dir / "c.txt").string(), (dir / "c 2.txt").string(),
      (dir / "F 2").string(),    (dir / "__").string(),      (dir / "x_y").string(),
  };
  EXPECT_EQ(got, expected);
}

TEST(DropDestinationsTest, NoLocalPathForTheDropMeansNoneForAnyObject) {
  EXPECT_EQ(drop_destinations("", {{"a", false}, {"b", true}}), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(drop_destinations("/tmp/a", {}).empty());
}

}  // namespace
}  // namespace porvale::app::transfers::dragout
