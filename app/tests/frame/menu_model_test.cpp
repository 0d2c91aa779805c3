// The menu bar the program builds, on the standard bar and on bars that lack "Help" or
// "View", the About item, the icon check and the shortcut parser; no display needed.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "frame/about.hpp"
#include "frame/menu.hpp"
#include "frame/menu_model.hpp"

namespace porvale::app::frame {
namespace {

// The authors stand in one string with a colon between them; the About test expects them joined by
// a comma and a space.
const shell::PackageInfo kPackage{"Porvale", "0.16.0", "Ann Example:Bo Sample"};

// One text per entry: "[Label]" for a submenu, "Label#id" for an item, "(x) Label#id"
// for a check item, "<std>" for a standard item, "---" for a separator.
std::vector<std::string> describe(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    switch (e.kind()) {
      case EntryKind::Submenu: out.push_back("[" + e.submenu()->label + "]"); break;
      case EntryKind::Separator: out.emplace_back("---"); break;
      case EntryKind::Standard: out.emplace_back("<std>"); break;
      case EntryKind::Check: {
        const auto& c = std::get<CheckItem>(e.value);
        out.push_back(std::string(c.checked ? "(x) " : "( ) ") + c.label + "#" + c.id);
        break;
      }
      case EntryKind::Item: out.push_back(*e.label() + "#" + *e.id()); break;
    }
  }
  return out;
}

// Finds the first submenu with this label. The reference points into m, so m must outlive it and
// stay unchanged. A missing label is recorded as a failure, but the function then falls back to
// entry 0, so the result is meaningful only when the label exists.
const Submenu& submenu(const MenuModel& m, std::string_view label) {
  auto at = find_submenu(m.entries, label);
  EXPECT_TRUE(at.has_value()) << label;
  return *m.entries.at(at.value_or(0)).submenu();
}

TEST(ProgramMenu, StandardBarGetsTheProgramsItemsInPlace) {
  auto menu = program_menu(standard_menu_bar(), kPackage, false);
  ASSERT_TRUE(menu) << menu.error();
  using V = std::vector<std::string>;
  // "[Options]" goes directly before "[Help]", not at the end of the bar.
  EXPECT_EQ(describe(menu->entries), (V{"[File]", "[Edit]", "[View]", "[Options]", "[Help]"}));
  EXPECT_EQ(describe(submenu(*menu, "File").entries), (V{"<std>", "---", "<std>"}));
  const auto& file = submenu(*menu, "File").entries;
  // The roles are read directly because the description above shows both items as "<std>".
  EXPECT_EQ(std::get<StandardItem>(file.front().value).role, StandardRole::CloseWindow);
  EXPECT_EQ(std::get<StandardItem>(file.back().value).role, StandardRole::Quit);
  EXPECT_EQ(describe(submenu(*menu, "Options").entries),
            (V{"( ) Verify Checksums#verify_checksum", "[Logging]"}));
  const Submenu& options = submenu(*menu, "Options");
  // Entry 1 is "[Logging]", as the comparison just above has established.
  EXPECT_EQ(describe(options.entries[1].submenu()->entries),
            (V{"Save Log#log_heading", "(x) Don't Save#log_off", "( ) This Session Only#log_session",
               "( ) Keep on This Computer#log_persistent", "---", "( ) Detailed#log_detailed"}));
  EXPECT_EQ(describe(submenu(*menu, "Help").entries), (V{"<std>", "Acknowledgements#acknowledgements"}));
  const auto view = describe(submenu(*menu, "View").entries);
  // Stops the test here if there are fewer than four entries, since view.end() - 4 would otherwise
  // lie before the beginning. What the standard bar puts ahead of these four is left open.
  ASSERT_GE(view.size(), 4u);
  EXPECT_EQ(V(view.end() - 4, view.end()),
            (V{"---", "( ) Show Hidden Files#show_hidden", "Show Log#show_log", "Show Sidebar#toggle_sidebar"}));

  // find_entry looks into nested submenus: this item lies two levels below the bar. Being disabled
  // makes it a heading that cannot be chosen.
  const auto& heading = std::get<MenuItem>(find_entry(*menu, "log_heading")->value);
  EXPECT_FALSE(heading.enabled);
  EXPECT_EQ(std::get<MenuItem>(find_entry(*menu, "show_log")->value).accelerator, "CmdOrCtrl+L");
  EXPECT_EQ(std::get<MenuItem>(find_entry(*menu, "toggle_sidebar")->value).accelerator, "CmdOrCtrl+Alt+S");
  EXPECT_EQ(std::get<MenuItem>(find_entry(*menu, "acknowledgements")->value).accelerator, std::nullopt);
}

TEST(ProgramMenu, DetailedStartsAsGiven) {
  auto menu = program_menu(standard_menu_bar(), kPackage, true);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(std::get<CheckItem>(find_entry(*menu, "log_detailed")->value).checked);
}

TEST(ProgramMenu, BarsWithoutHelpOrView) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<std::string> base;  // top-level submenu labels
    V bar;
    V help;
    V view;
  };
  // Options goes before the first "Help"; where there is none, Options and a new Help are
  // appended. A missing View is appended last and holds just the hidden-files item, without a
  // separator. So {"Help", "Help"} becomes Options, Help, Help, View. Labels are matched with
  // their letter case, which is why "help" still leads to a new "Help".
  const std::vector<Case> cases = {
      {"no Help", {"Porvale", "File", "View"}, {"[Porvale]", "[File]", "[View]", "[Options]", "[Help]"},
       {"Acknowledgements#acknowledgements"},
       {"---", "( ) Show Hidden Files#show_hidden", "Show Log#show_log", "Show Sidebar#toggle_sidebar"}},
      {"help in lower case does not count", {"Porvale", "View", "help"},
       {"[Porvale]", "[View]", "[help]", "[Options]", "[Help]"}, {"Acknowledgements#acknowledgements"},
       {"---", "( ) Show Hidden Files#show_hidden", "Show Log#show_log", "Show Sidebar#toggle_sidebar"}},
      {"no View", {"Porvale", "Help"}, {"[Porvale]", "[Options]", "[Help]", "[View]"},
       {"Acknowledgements#acknowledgements"}, {"( ) Show Hidden Files#show_hidden"}},
      {"the first Help counts", {"Help", "Help"}, {"[Options]", "[Help]", "[Help]", "[View]"},
       {"Acknowledgements#acknowledgements"}, {"( ) Show Hidden Files#show_hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuModel base;
    base.entries.push_back(make_separator());  // an entry without a label is passed over
    for (const auto& label : c.base) base.entries.push_back(make_submenu(label, {}));
    auto menu = program_menu(base, kPackage, false);
    ASSERT_TRUE(menu) << menu.error();
    V bar = describe(menu->entries);
    // Removes the leading separator, which the expected bars do not list.
    bar.erase(bar.begin());
    EXPECT_EQ(bar, c.bar);
    // The lookup returns the first match, so in the case with two Help menus this shows that the
    // first one received the item.
    EXPECT_EQ(describe(submenu(*menu, "Help").entries), c.help);
    EXPECT_EQ(describe(submenu(*menu, "View").entries), c.view);
    // One entry marks the cases where View had to be made. The two commands must then be absent
    // from the whole bar, not just from this menu.
    if (c.view.size() == 1) {
      EXPECT_EQ(find_entry(*menu, "show_log"), nullptr);
      EXPECT_EQ(find_entry(*menu, "toggle_sidebar"), nullptr);
    }
  }
}

// A file that cannot be opened gives an empty vector and no error, so a caller that depends on the
// contents has to check for that.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed icons, found from the test's own folder upwards (the build tree lies
// below the source tree).
std::filesystem::path icons_folder() {
  // If the program's own path cannot be resolved, ec ends the loop before its first step and the
  // path of this source file is used instead. The climb stops short of the root folder.
  std::error_code ec;
  for (auto dir = std::filesystem::canonical("/proc/self/exe", ec).parent_path(); !ec && dir != dir.root_path();
       dir = dir.parent_path())
    if (std::filesystem::exists(dir / "app/assets/icons/128x128@2x.png")) return dir / "app/assets/icons";
  return std::filesystem::path(__FILE__).parent_path() / "../../assets/icons";
}
const std::filesystem::path kAssets = icons_folder();

TEST(AboutItem, ReplacesTheStandardAboutItemWithTheProgramsPanel) {
  MenuModel bar = standard_menu_bar();
  // Taken before the change to show that Help keeps the number, order and kinds of its entries,
  // with the About item filled in where it stands.
  const auto before = describe(submenu(bar, "Help").entries);
  ASSERT_TRUE(install_about_item(bar, kPackage, about_icon_png()));
  const Submenu& help = submenu(bar, "Help");
  EXPECT_EQ(describe(help.entries), before);
  const auto& about = std::get<StandardItem>(help.entries.front().value);
  EXPECT_EQ(about.role, StandardRole::About);
  // The label stays unset although the panel's data is filled in.
  EXPECT_EQ(about.label, std::nullopt);
  ASSERT_TRUE(about.about);
  EXPECT_EQ(about.about->name, "Porvale");
  EXPECT_EQ(about.about->version, "0.16.0");
  EXPECT_EQ(about.about->authors, "Ann Example, Bo Sample");
  EXPECT_EQ(about.about->copyright, "Copyright \xC2\xA9 2026 Ann Example, Bo Sample");
  // Only the text from the first blank line on is fixed; what comes before it may change freely.
  // Without a blank line, find gives npos and substr throws, which fails the test. The bytes E2 86
  // 92 are a right arrow in UTF-8.
  EXPECT_EQ(about.about->credits.substr(about.about->credits.find("\n\n")),
            "\n\nHelp \xE2\x86\x92 Acknowledgements lists every one of them.");
  EXPECT_EQ(about.about->icon_png.size(), about_icon_png().size());
}

TEST(AboutItem, LeavesMenusWithoutAStandardAboutItemAlone) {
  struct Case {
    const char* name;
    MenuModel bar;
  };
  MenuModel ordinary_first;
  ordinary_first.entries.push_back(make_submenu("Porvale", {make_item("mine", "Mine"), make_standard(StandardRole::Quit)}));
  MenuModel empty_app_menu;
  empty_app_menu.entries.push_back(make_submenu("Porvale", {}));
  MenuModel other_standard;
  other_standard.entries.push_back(make_submenu("Help", {make_standard(StandardRole::Fullscreen)}));
  // None of these bars holds an item with the About role. That is no error: the call succeeds and
  // leaves the bar as it was.
  std::vector<Case> cases = {{"ordinary items only", ordinary_first}, {"empty submenu", empty_app_menu},
                             {"another standard item", other_standard}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call works on a copy, so c.bar remains as the state to compare with.
    MenuModel bar = c.bar;
    ASSERT_TRUE(install_about_item(bar, kPackage, about_icon_png()));
    EXPECT_EQ(describe(bar.entries), describe(c.bar.entries));
    const Submenu* s = bar.entries.front().submenu();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(describe(s->entries), describe(c.bar.entries.front().submenu()->entries));
    // A description cannot show panel data, so each standard item is examined for an About panel
    // that was added by mistake.
    for (const auto& e : s->entries) {
      if (const auto* std_item = std::get_if<StandardItem>(&e.value)) {
        EXPECT_FALSE(std_item->about.has_value());
      }
    }
  }
}

TEST(AboutItem, AnIconThatCannotBeDecodedEndsTheBuild) {
  MenuModel bar = standard_menu_bar();
  // This is a readable image of the wrong size, so it is the size check that refuses it, and the
  // message gives both sizes.
  const std::vector<std::uint8_t> small = read_file(kAssets / "32x32.png");
  auto ok = install_about_item(bar, kPackage, small);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "could not decode the About icon: the icon is 32 x 32 pixels, not 256 x 256");
  const std::vector<std::uint8_t> garbage = {1, 2, 3};
  EXPECT_FALSE(install_about_item(bar, kPackage, garbage));
}

TEST(AboutItem, CompiledInIconIsTheCommittedPng) {
  const auto committed = read_file(kAssets / "128x128@2x.png");
  // read_file gives an empty result for a missing file, and two empty ranges would compare as
  // equal below.
  ASSERT_FALSE(committed.empty());
  const auto compiled = about_icon_png();
  // With both end iterators given, std::equal also returns false when the lengths differ.
  EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), committed.begin(), committed.end()))
      << "the build generates the icon from app/assets/icons/128x128@2x.png";
  // The "@2x" file is drawn at twice its nominal 128 pixels, hence 256 on each side.
  EXPECT_TRUE(check_png_icon(compiled, 256, 256));
}

TEST(Accelerator, ParsesModifiersAndKey) {
  struct Case {
    const char* text;
    bool ok;
    bool primary, alt, shift;
    const char* key;
  };
  // Modifiers may come in any order, and a key may stand alone, as "F11" does. In "CmdOrCtrl++"
  // the first plus separates and the second is the key. One unknown modifier, as in "Hyper+L",
  // makes the whole text invalid, and so does an empty text.
  const Case cases[] = {
      {"CmdOrCtrl+L", true, true, false, false, "L"},     {"CmdOrCtrl+Alt+S", true, true, true, false, "S"},
      {"Shift+Ctrl+Z", true, true, false, true, "Z"},     {"F11", true, false, false, false, "F11"},
      {"CmdOrCtrl++", true, true, false, false, "+"},     {"Hyper+L", false, false, false, false, ""},
      {"", false, false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto acc = parse_accelerator(c.text);
    // Ends the test on a mismatch, because the checks below read through acc, which must then hold
    // a value.
    ASSERT_EQ(acc.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(acc->primary, c.primary);
    EXPECT_EQ(acc->alt, c.alt);
    EXPECT_EQ(acc->shift, c.shift);
    EXPECT_EQ(acc->key, c.key);
  }
}

}  // namespace
}  // namespace porvale::app::frame
