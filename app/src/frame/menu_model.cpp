/*
 * Builds, edits and searches the menu tree, and splits shortcut text into modifiers and a key. The
 * tree is made of plain values: a submenu owns its entries in a vector, so inserting or removing
 * can move its neighbours and makes earlier pointers and iterators into that vector unusable.
 * Edits check their position first and return an error text, leaving the list untouched. Lookup by
 * label stays on one level and gives an index for such edits, while lookup by id goes down through
 * the submenus.
 */
#include "frame/menu_model.hpp"

#include <fmt/format.h>

namespace porvale::app::frame {

std::optional<std::string> MenuEntry::label() const {
  // One overload for each alternative of the variant, all with the same return type as std::visit
  // requires. A new kind of entry will not compile until it has an overload here.
  struct Visitor {
    std::optional<std::string> operator()(const MenuItem& i) const { return i.label; }
    std::optional<std::string> operator()(const CheckItem& i) const { return i.label; }
    std::optional<std::string> operator()(const StandardItem& i) const { return i.label; }
    std::optional<std::string> operator()(const Separator&) const { return std::nullopt; }
    std::optional<std::string> operator()(const Submenu& s) const { return s.label; }
  };
  return std::visit(Visitor{}, value);
}

// Unlike label(), this does not make the compiler ask for new kinds: one that carries an id must
// be added by hand, or find_entry will not find it.
std::optional<std::string> MenuEntry::id() const {
  if (const auto* i = std::get_if<MenuItem>(&value)) return i->id;
  if (const auto* c = std::get_if<CheckItem>(&value)) return c->id;
  return std::nullopt;
}

MenuEntry make_item(std::string id, std::string label, bool enabled, std::optional<std::string> accelerator) {
  return MenuEntry{MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)}};
}

MenuEntry make_check_item(std::string id, std::string label, bool checked) {
  // The last value is `enabled`: a check item starts out usable.
  return MenuEntry{CheckItem{std::move(id), std::move(label), checked, true}};
}

MenuEntry make_standard(StandardRole role) { return MenuEntry{StandardItem{role, std::nullopt, std::nullopt}}; }

MenuEntry make_separator() { return MenuEntry{Separator{}}; }

MenuEntry make_submenu(std::string label, std::vector<MenuEntry> entries) {
  return MenuEntry{Submenu{std::move(label), std::move(entries), true}};
}

MenuStatus insert_entry(std::vector<MenuEntry>& entries, std::size_t position, MenuEntry entry) {
  // Checked before the iterator is formed, since going past the end is undefined. A position equal
  // to the size is allowed and appends: with 4 entries, 4 works and 5 is refused.
  if (position > entries.size())
    return tl::unexpected(fmt::format("cannot insert a menu entry at {} of {}", position, entries.size()));
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
  return {};
}

void append_entry(std::vector<MenuEntry>& entries, MenuEntry entry) { entries.push_back(std::move(entry)); }

MenuStatus remove_entry(std::vector<MenuEntry>& entries, std::size_t position) {
  // Stricter than insertion, because the position must hold an entry: with 4 entries, 3 is the
  // last one accepted, and an empty list refuses every position.
  if (position >= entries.size())
    return tl::unexpected(fmt::format("no menu entry at {} of {}", position, entries.size()));
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
  return {};
}

// Looks at the given list only, not inside its submenus. Items with the same label that are not
// submenus are passed over.
std::optional<std::size_t> find_submenu(const std::vector<MenuEntry>& entries, std::string_view label) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Submenu* s = entries[i].submenu();
    if (s != nullptr && s->label == label) return i;
  }
  return std::nullopt;
}

namespace {

// Searches depth first, testing an entry before its children, and returns the first match only.
// Entries without an id never match, even when `id` is empty. The pointer leads into the caller's
// tree and lasts only until that tree is changed or destroyed.
const MenuEntry* find_in(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const auto& e : entries) {
    if (auto own = e.id(); own && *own == id) return &e;
    if (const Submenu* s = e.submenu())
      if (const MenuEntry* found = find_in(s->entries, id)) return found;
  }
  return nullptr;
}

}  // namespace

const MenuEntry* find_entry(const MenuModel& model, std::string_view id) { return find_in(model.entries, id); }

// program_menu finds "View" and "Help" by these exact labels, so renaming one here sends the
// program's items to its fallback places.
MenuModel standard_menu_bar() {
  using R = StandardRole;
  MenuModel bar;
  bar.entries.push_back(make_submenu("File", {make_standard(R::CloseWindow), make_separator(), make_standard(R::Quit)}));
  bar.entries.push_back(make_submenu("Edit", {
                                                 make_standard(R::Undo),
                                                 make_standard(R::Redo),
                                                 make_separator(),
                                                 make_standard(R::Cut),
                                                 make_standard(R::Copy),
                                                 make_standard(R::Paste),
                                                 make_standard(R::SelectAll),
                                             }));
  bar.entries.push_back(make_submenu("View", {make_standard(R::Fullscreen)}));
  bar.entries.push_back(make_submenu("Help", {make_standard(R::About)}));
  return bar;
}

// Takes modifiers off the front until no separating plus is left; the rest is the key.
// "CmdOrCtrl+Alt+S" sets primary, then alt, and leaves "S". Names are matched with their exact
// case, so "ctrl+S" is an error; repeating a modifier changes nothing, and the key's name is not
// checked.
tl::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  Accelerator acc;
  std::string_view rest = text;
  while (true) {
    const auto plus = rest.find('+');
    // A trailing "+" is the plus key itself ("CmdOrCtrl++").
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    const std::string_view part = rest.substr(0, plus);
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Cmd" || part == "Command" ||
        part == "Ctrl" || part == "Control")
      acc.primary = true;
    else if (part == "Alt" || part == "Option")
      acc.alt = true;
    else if (part == "Shift")
      acc.shift = true;
    else
      return tl::unexpected(fmt::format("unknown modifier `{}` in shortcut `{}`", part, text));
    // Drops the modifier with its plus. Something is always left, because a plus at the very end
    // has already ended the loop; for "CmdOrCtrl++" that leaves "+" as the key.
    rest.remove_prefix(plus + 1);
  }
  // Reached with nothing left only when the whole text was empty.
  if (rest.empty()) return tl::unexpected(fmt::format("shortcut `{}` has no key", text));
  acc.key = std::string(rest);
  return acc;
}

}  // namespace porvale::app::frame
