// The toolkit-neutral menu model: the window's menu bar as a tree of plain items, check
// items, the toolkit's standard items (About, Quit, Cut, ...), separators and submenus.
// Every item the program handles carries an id that its menu events report. A Shell
// realises the model (Shell::set_menu); the program builds it with the operations below,
// which imitate a desktop toolkit's menu calls (list, insert, append) so that the rules
// that place the program's items read the same whatever the toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace porvale::app::frame {

// What the program's About panel shows.
struct AboutData {
  std::string name;
  std::string version;
  std::string authors;    // ", "-separated
  std::string copyright;  // one line
  std::string credits;    // two paragraphs
  std::vector<std::uint8_t> icon_png;  // 256 x 256 RGBA
};

// The toolkit's own items, each realised with its standard label, action and shortcut.
enum class StandardRole {
  About,  // shows `about` when set, else the toolkit's own panel
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
};

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  // "CmdOrCtrl+L", "CmdOrCtrl+Alt+S": modifiers joined by '+', the key last.
  std::optional<std::string> accelerator;
};

struct CheckItem {
  std::string id;
  std::string label;
  bool checked = false;
  bool enabled = true;
};

struct StandardItem {
  StandardRole role{};
  std::optional<std::string> label;  // none: the toolkit's standard label
  std::optional<AboutData> about;    // for StandardRole::About
};

struct Separator {};

struct MenuEntry;

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
  bool enabled = true;
};

enum class EntryKind { Item, Check, Standard, Separator, Submenu };

struct MenuEntry {
  std::variant<MenuItem, CheckItem, StandardItem, Separator, Submenu> value;

  [[nodiscard]] EntryKind kind() const { return static_cast<EntryKind>(value.index()); }
  // The entry's label; none for a separator and for a standard item without its own.
  [[nodiscard]] std::optional<std::string> label() const;
  // The id of an item or check item; none for the others.
  [[nodiscard]] std::optional<std::string> id() const;
  [[nodiscard]] const Submenu* submenu() const { return std::get_if<Submenu>(&value); }
  [[nodiscard]] Submenu* submenu() { return std::get_if<Submenu>(&value); }
};

// The menu bar: its top-level entries, left to right.
struct MenuModel {
  std::vector<MenuEntry> entries;
};

using MenuStatus = tl::expected<void, std::string>;

MenuEntry make_item(std::string id, std::string label, bool enabled = true,
                    std::optional<std::string> accelerator = std::nullopt);
MenuEntry make_check_item(std::string id, std::string label, bool checked);
MenuEntry make_standard(StandardRole role);
MenuEntry make_separator();
MenuEntry make_submenu(std::string label, std::vector<MenuEntry> entries);

// Inserts at `position` (0 .. size); an error past the end.
MenuStatus insert_entry(std::vector<MenuEntry>& entries, std::size_t position, MenuEntry entry);
void append_entry(std::vector<MenuEntry>& entries, MenuEntry entry);
// Removes the entry at `position`; an error when there is none.
MenuStatus remove_entry(std::vector<MenuEntry>& entries, std::size_t position);

// The index of the first submenu whose label is exactly `label` (byte for byte).
std::optional<std::size_t> find_submenu(const std::vector<MenuEntry>& entries, std::string_view label);

// Every entry with this id, searched through all submenus; null when there is none.
const MenuEntry* find_entry(const MenuModel& model, std::string_view id);

// The standard menu bar of a desktop application named `app_name`, laid out as on the
// Linux desktop: "File" (Close Window, then Quit last), "Edit", "View" and "Help" (About).
MenuModel standard_menu_bar();

// The shortcut's toolkit-neutral parts: Ctrl stands for Cmd on this desktop.
struct Accelerator {
  bool primary = false;  // CmdOrCtrl, Cmd, Ctrl
  bool alt = false;      // Alt, Option
  bool shift = false;
  std::string key;       // "L", "S", "F11"
};
// Parses "CmdOrCtrl+Alt+S"; an error for an empty key or an unknown modifier.
tl::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace porvale::app::frame
