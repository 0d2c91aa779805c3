// Realising the menu model as the window's GtkMenuBar: submenus, plain and check items
// with their ids, the toolkit's standard items, separators and shortcuts (Ctrl stands
// for Cmd). Setting a check item from code blocks its handler, which GTK would otherwise
// run as if the user had chosen it.
#include <cctype>
#include <memory>

#include "frame/menu_model.hpp"
#include "window/gtk_shell.hpp"

namespace porvale::app::shell::gtk {

namespace {

// An item carries one of these two keys, never both: the id for plain and check items, the role's
// data for standard ones. handle_menu_activate tells them apart by which is set.
constexpr const char* kIdKey = "porvale-menu-id";
constexpr const char* kStandardKey = "porvale-standard";

// The one "activate" handler of every item that can be chosen; `self` is the shell, which must
// outlive the menu bar.
void on_item_activate(GtkMenuItem* item, gpointer self) { static_cast<GtkShell*>(self)->handle_menu_activate(item); }

struct Keys {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};

// Turns an accelerator into GDK's key and modifier mask, or nothing when it does not parse or GDK
// does not know the key; the item is then made without a shortcut.
std::optional<Keys> keys_of(std::string_view accelerator) {
  auto parsed = frame::parse_accelerator(accelerator);
  if (!parsed) return std::nullopt;
  Keys keys;
  // A single character is looked up in lower case, with Shift carried by the mask: key "Z" with
  // primary and shift becomes the keyval of "z" with control and shift. Longer keys such as "F11"
  // are looked up by GDK's name. The unsigned char cast keeps tolower defined for bytes above 127.
  if (parsed->key.size() == 1)
    keys.key = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(parsed->key[0]))));
  else
    keys.key = gdk_keyval_from_name(parsed->key.c_str());
  // gdk_keyval_from_name answers GDK_KEY_VoidSymbol for a name it does not know.
  if (keys.key == 0 || keys.key == GDK_KEY_VoidSymbol) return std::nullopt;
  int mods = 0;
  if (parsed->primary) mods |= GDK_CONTROL_MASK;
  if (parsed->alt) mods |= GDK_MOD1_MASK;
  if (parsed->shift) mods |= GDK_SHIFT_MASK;
  keys.mods = GdkModifierType(mods);
  return keys;
}

struct StandardLook {
  const char* label;
  const char* accelerator;  // none: no shortcut
  bool page_keeps_keys;     // the web view handles the keys itself; the menu only shows them
};

// About and Quit have a null label because theirs contains the program's name; realise_entry must
// build those two before it falls back to this label, since a std::string cannot be assigned from
// null.
StandardLook look_of(frame::StandardRole role) {
  switch (role) {
    case frame::StandardRole::About: return {nullptr, nullptr, false};
    case frame::StandardRole::Quit: return {nullptr, "CmdOrCtrl+Q", false};
    // Ctrl+W belongs to the page, where it closes the active tab.
    case frame::StandardRole::CloseWindow: return {"Close Window", "CmdOrCtrl+Shift+W", false};
    case frame::StandardRole::Undo: return {"Undo", "CmdOrCtrl+Z", true};
    case frame::StandardRole::Redo: return {"Redo", "CmdOrCtrl+Shift+Z", true};
    case frame::StandardRole::Cut: return {"Cut", "CmdOrCtrl+X", true};
    case frame::StandardRole::Copy: return {"Copy", "CmdOrCtrl+C", true};
    case frame::StandardRole::Paste: return {"Paste", "CmdOrCtrl+V", true};
    case frame::StandardRole::SelectAll: return {"Select All", "CmdOrCtrl+A", true};
    case frame::StandardRole::Fullscreen: return {"Toggle Full Screen", "F11", false};
  }
  return {"", nullptr, false};
}

}  // namespace

// Replaces the whole menu bar. Every widget pointer from the earlier menu is invalid afterwards,
// so the lookup maps are emptied along with it.
void GtkShell::set_menu(const frame::MenuModel& model) {
  if (menu_bar_ == nullptr) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_bar_));
  // The old items go before standard_items_ is cleared, because they hold bare pointers into it.
  // The list from GTK is a copy, so destroying children while walking it is fine.
  for (GList* c = children; c != nullptr; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  checks_.clear();
  items_.clear();
  standard_items_.clear();
  for (const auto& entry : model.entries)
    if (GtkWidget* w = realise_entry(entry)) gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar_), w);
  gtk_widget_show_all(menu_bar_);
}

// Calls realise_entry for its entries, which calls back here for a nested submenu, so menus may
// nest to any depth. The submenu's own item gets no "activate" handler and no id.
GtkWidget* GtkShell::realise_submenu(const frame::Submenu& submenu) {
  GtkWidget* item = gtk_menu_item_new_with_label(submenu.label.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel_group_);
  for (const auto& entry : submenu.entries)
    if (GtkWidget* w = realise_entry(entry)) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_widget_set_sensitive(item, submenu.enabled ? TRUE : FALSE);
  return item;
}

// Builds the widget for one entry by the alternative its variant holds. The widget comes back with
// a floating reference, which the menu shell it is appended to takes over.
GtkWidget* GtkShell::realise_entry(const frame::MenuEntry& entry) {
  if (const auto* s = std::get_if<frame::Submenu>(&entry.value)) return realise_submenu(*s);
  if (std::holds_alternative<frame::Separator>(entry.value)) return gtk_separator_menu_item_new();

  if (const auto* i = std::get_if<frame::MenuItem>(&entry.value)) {
    GtkWidget* item = gtk_menu_item_new_with_label(i->label.c_str());
    gtk_widget_set_sensitive(item, i->enabled ? TRUE : FALSE);
    // The item keeps its own copy of the id, freed with it, so the model may go once the menu is
    // built.
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(i->id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
    if (i->accelerator)
      if (auto keys = keys_of(*i->accelerator))
        gtk_widget_add_accelerator(item, "activate", accel_group_, keys->key, keys->mods, GTK_ACCEL_VISIBLE);
    // Lets activate_menu_item find the item by id. Should two items share an id, the later one is
    // found.
    items_[i->id] = GTK_MENU_ITEM(item);
    return item;
  }

  if (const auto* c = std::get_if<frame::CheckItem>(&entry.value)) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(c->label.c_str());
    // The initial state is set before the handler is connected, so building the menu reports no
    // choice to the page.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), c->checked ? TRUE : FALSE);
    gtk_widget_set_sensitive(item, c->enabled ? TRUE : FALSE);
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(c->id.c_str()), g_free);
    // "activate" runs after GTK has flipped the item, so the handler reads the new state.
    const gulong handler = g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
    // The handler's number is kept so that set_menu_checked can block just this connection.
    checks_[c->id] = MenuCheck{GTK_CHECK_MENU_ITEM(item), handler};
    items_[c->id] = GTK_MENU_ITEM(item);
    return item;
  }

  // What is left after the tests above is a standard item; std::get would throw for anything else.
  const auto& standard = std::get<frame::StandardItem>(entry.value);
  const StandardLook look = look_of(standard.role);
  std::string label;
  const std::string name = context_ != nullptr ? context_->package.name : std::string("Porvale");
  // The model's own label wins. About then prefers the name in its about data over the package's,
  // and the other roles use look_of's text.
  if (standard.label)
    label = *standard.label;
  else if (standard.role == frame::StandardRole::About)
    label = "About " + (standard.about ? standard.about->name : name);
  else if (standard.role == frame::StandardRole::Quit)
    label = "Quit " + name;
  else
    label = look.label;
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  // The item points at this copy, not at the model. Each copy is allocated on its own, so the
  // pointer stays good when the vector grows.
  standard_items_.push_back(std::make_unique<frame::StandardItem>(standard));
  g_object_set_data(G_OBJECT(item), kStandardKey, standard_items_.back().get());
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
  if (look.accelerator != nullptr) {
    if (auto keys = keys_of(look.accelerator)) {
      if (look.page_keeps_keys) {
        // Shown only: the keys reach the page first, as they do on the desktop the
        // layout comes from, and the web view edits text with them itself.
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item)); child != nullptr && GTK_IS_ACCEL_LABEL(child))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keys->key, keys->mods);
      } else {
        gtk_widget_add_accelerator(item, "activate", accel_group_, keys->key, keys->mods, GTK_ACCEL_VISIBLE);
      }
    }
  }
  return item;
}

// Standard items are settled here in the shell; other items go to the page by id. An item with
// neither key, or a choice made while app_ is null, does nothing.
void GtkShell::handle_menu_activate(GtkMenuItem* item) {
  if (auto* standard = static_cast<frame::StandardItem*>(g_object_get_data(G_OBJECT(item), kStandardKey))) {
    handle_standard_item(standard->role, *standard);
    return;
  }
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (id != nullptr && app_ != nullptr) app_->deliver_menu_event(id);
}

void GtkShell::handle_standard_item(frame::StandardRole role, const frame::StandardItem& item) {
  GtkWindow* window = window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
  // The edit roles act on whatever the web view has focused or selected, and do nothing while
  // there is no view.
  auto edit = [this](const char* command) {
    if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
  };
  switch (role) {
    case frame::StandardRole::About:
      // Without about data the item is still shown, but choosing it opens nothing.
      if (item.about) show_about(*item.about);
      break;
    case frame::StandardRole::Quit:
    case frame::StandardRole::CloseWindow: quit(); break;
    case frame::StandardRole::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case frame::StandardRole::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case frame::StandardRole::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case frame::StandardRole::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case frame::StandardRole::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case frame::StandardRole::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case frame::StandardRole::Fullscreen:
      if (window == nullptr) break;
      // The flag holds the state last asked for here and picks the next call: from false, the
      // first choice enters full screen and the second leaves it.
      fullscreen_ = !fullscreen_;
      if (fullscreen_)
        gtk_window_fullscreen(window);
      else
        gtk_window_unfullscreen(window);
      break;
  }
}

// Nothing means that no check item has this id, plain items included; false means that it exists
// and is unchecked.
std::optional<bool> GtkShell::menu_checked(std::string_view id) const {
  auto it = checks_.find(id);
  if (it == checks_.end()) return std::nullopt;
  return gtk_check_menu_item_get_active(it->second.item) == TRUE;
}

void GtkShell::set_menu_checked(std::string_view id, bool checked) {
  auto it = checks_.find(id);
  if (it == checks_.end()) return;
  // GTK emits "activate" when set_active changes the state. Blocks are counted, so each needs the
  // unblock below or the user's later choices would go unheard.
  g_signal_handler_block(it->second.item, it->second.handler);
  gtk_check_menu_item_set_active(it->second.item, checked ? TRUE : FALSE);
  g_signal_handler_unblock(it->second.item, it->second.handler);
}

bool GtkShell::activate_menu_item(std::string_view id) {
  auto it = items_.find(id);
  if (it == items_.end()) return false;
  // Emits "activate" just as a click does, so a check item flips and the choice reaches the page.
  // Standard items are not in items_ and give false.
  gtk_menu_item_activate(it->second);
  return true;
}

void GtkShell::show_about(const frame::AboutData& data) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, data.name.c_str());
  gtk_about_dialog_set_version(about, data.version.c_str());
  gtk_about_dialog_set_copyright(about, data.copyright.c_str());
  gtk_about_dialog_set_comments(about, data.credits.c_str());
  std::vector<std::string> names;
  // Splits the authors at ", ": for "Ann, Bob" the comma is at 3, "Ann" is taken and the search
  // goes on from 5, where no comma is left and "Bob" ends it. An empty text gives one empty name.
  for (std::size_t start = 0; start <= data.authors.size();) {
    const auto comma = data.authors.find(", ", start);
    names.push_back(data.authors.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  // A null-terminated array of pointers into `names`, made only once that vector is complete:
  // growing it could move the strings.
  std::vector<const gchar*> authors;
  for (const auto& n : names) authors.push_back(n.c_str());
  authors.push_back(nullptr);
  gtk_about_dialog_set_authors(about, authors.data());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader != nullptr) {
    if (gdk_pixbuf_loader_write(loader, data.icon_png.data(), data.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the pixbuf and the dialog takes its own reference, so the loader can be
      // released afterwards. An icon that cannot be decoded just sets no logo.
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_about_dialog_set_logo(about, icon);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (window_ != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The dialog is not waited for: any response, its close button included, destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace porvale::app::shell::gtk
