// The whole program on the simulated sample device under a virtual display: the window
// as configured, the menu bar as the user sees it, every program menu item and shortcut
// reaching the page as its event or switching the log, and screenshots of the window.
#include <cstdlib>
#include <filesystem>

#include "gtk_window.hpp"
#include "frame/about.hpp"
#include "frame/run.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#include "logging/log_sink.hpp"
#include "porvale/sim/fixture.hpp"
#include "window/embedded.hpp"

namespace porvale::app::shell::gtk {
namespace {

namespace fs = std::filesystem;
using testing::GtkWindowTest;

// Runs the program through run() on a simulated device and drives its window with a list of steps,
// each started when the one before it is done. An early step wraps the page's event entry point so
// that events are also kept in window.seen; the menu and shortcut steps wait on that list and
// empty it, so the wrapper has to be in place before them. Later steps look at the log sink
// through the application's handle, open the About panel and save two pictures.
const fs::path kFixture = PORVALE_SAMPLE_DEVICE;

// Lists the top-level items in the order they were added, without entering submenus. Only the list
// is freed, as the widgets belong to the bar.
std::vector<std::string> menu_bar_labels(GtkWidget* bar) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* c = children; c != nullptr; c = c->next) out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)));
  g_list_free(children);
  return out;
}

// The X11 WM_CLASS of a shown window: its instance and class names, each ending in a NUL.
std::string wm_class(GtkWidget* window) {
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gtk_widget_get_window(window), gdk_atom_intern_static_string("WM_CLASS"),
                        gdk_atom_intern_static_string("STRING"), 0, 1024, FALSE, &type, &format, &length, &data))
    return "(no WM_CLASS)";
  // Built from pointer and length because the value holds NULs: read as a C string it would end
  // after the instance name.
  std::string out(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  g_free(data);
  return out;
}

class ProgramTest : public GtkWindowTest {
 protected:
  // The process id in the name keeps runs at the same time apart. The variables have to be set
  // before run() starts the program, so that its temporary and state files land in this directory.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("porvale-gtk-program-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "state");
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    ::unsetenv("PORVALE_LOG");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Chooses a menu item (or presses a shortcut) and waits until the page got `expected`
  // (a script over the page's list `seen` of [event, payload]).
  std::vector<std::function<void()>> choose(std::function<void()> act, const std::string& expected) {
    // Three steps: act, wait for the result, empty the list. Without the last, an event from an
    // earlier choice could satisfy a later wait: the Show Log item and Ctrl+L both expect log:show
    // with null. Only the first calls next(); wait_for and eval move on by themselves.
    return {
        [this, act] {
          act();
          next();
        },
        [this, expected] { wait_for(expected); },
        [this] { eval("window.seen.length = 0", [](const std::string&) {}); },
    };
  }
  std::function<void()> item(const char* id) {
    // The pointer itself is captured and read when the step runs, so `id` must live until then;
    // the callers pass literals.
    return [this, id] { EXPECT_TRUE(shell_->activate_menu_item(id)) << id; };
  }
  std::function<void()> keys(guint key, GdkModifierType mods) {
    return [this, key, mods] {
      EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(shell_->window()), key, mods));
    };
  }
  // The payload is compared as JSON text, so "true" matches the boolean and not a string. Both
  // arguments are pasted between single quotes and must not contain one.
  static std::string got(const std::string& event, const std::string& payload) {
    return "window.seen.some(([n, p]) => n === '" + event + "' && JSON.stringify(p) === '" + payload + "')";
  }
  static std::string logged(const std::string& text) {
    return "window.seen.some(([n, p]) => n === 'log:line' && p.includes('" + text + "'))";
  }

  fs::path dir_;
};

TEST_F(ProgramTest, WindowMenusAndScreenshot) {
  auto port = sim::load_fixture(kFixture);
  ASSERT_TRUE(port) << port.error().display();
  // Empty until before_run fills it, since the application is made inside run(); the steps that
  // read it come later.
  std::optional<frame::AppHandle> handle;
  frame::Platform platform;
  platform.subsystems = {session::session_subsystem(), transfers::transfers_subsystem()};
  platform.shell = shell_;
  platform.port = *port;
  platform.assets = embedded_page_assets();
  platform.before_run = [&](frame::Application& app) { handle = app.handle(); };

  std::vector<std::function<void()>> steps = {
      [&] { wait_for("typeof window.__porvale_emit === 'function'"); },
      [&] {
        // Keep every event the page receives, and pass it on.
        eval("window.seen = []; const pass = window.__porvale_emit;"
             "window.__porvale_emit = (n, p) => { window.seen.push([n, p]); return pass(n, p); }; 1",
             [](const std::string&) {});
      },
      [&] {
        GtkWindow* w = GTK_WINDOW(shell_->window());
        EXPECT_STREQ(gtk_window_get_title(w), "Porvale");
        gint width = 0, height = 0;
        gtk_window_get_default_size(w, &width, &height);
        EXPECT_EQ(width, 1000);
        EXPECT_EQ(height, 700);
        EXPECT_TRUE(gtk_window_get_resizable(w));
        EXPECT_TRUE(gtk_window_get_deletable(w));
        EXPECT_TRUE(gtk_window_get_decorated(w));
        GdkPixbuf* icon = gtk_window_get_icon(w);
        // A failed ASSERT in a step returns from that step alone, before next(), so the run then
        // stands still until the timer below ends it.
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
        // The installed desktop entry is named by this id and gives it as StartupWMClass.
        EXPECT_STREQ(g_get_prgname(), PORVALE_APP_ID);
        EXPECT_EQ(wm_class(shell_->window()), std::string(PORVALE_APP_ID) + '\0' + PORVALE_APP_ID + '\0');
        EXPECT_EQ(menu_bar_labels(shell_->menu_bar()),
                  (std::vector<std::string>{"File", "Edit", "View", "Options", "Help"}));
        next();
      },
  };
  auto add = [&](std::vector<std::function<void()>> more) { steps.insert(steps.end(), more.begin(), more.end()); };
  // The item toggles: the first choice sends true, the second false.
  add(choose(item("verify_checksum"), got("options:verify-checksum", "true")));
  add(choose(item("verify_checksum"), got("options:verify-checksum", "false")));
  add(choose(item("show_hidden"), got("options:show-hidden", "true")));
  add(choose(item("show_log"), got("log:show", "null")));
  add(choose(item("toggle_sidebar"), got("sidebar:toggle", "null")));
  add(choose(keys(GDK_KEY_l, GDK_CONTROL_MASK), got("log:show", "null")));
  add(choose(keys(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)), got("sidebar:toggle", "null")));
  add(choose(item("log_session"), logged("logging destination set to Session")));
  steps.push_back([&] {
    EXPECT_EQ(shell_->menu_checked("log_off"), false);
    EXPECT_EQ(shell_->menu_checked("log_session"), true);
    EXPECT_EQ(shell_->menu_checked("log_persistent"), false);
    auto sink = handle->state<logging::LogSink>();
    EXPECT_EQ(sink->destination(), logging::LogDestination::Session);
    EXPECT_TRUE(sink->file_open());
    next();
  });
  add(choose(item("log_persistent"), logged("logging destination set to Persistent")));
  add(choose(item("log_off"), logged("logging destination set to Off")));
  add(choose(item("log_detailed"), logged("log detail set to Detailed")));
  steps.push_back([&] {
    // Setting the three destination items from code ran no handler of theirs: one line
    // per choice, no more.
    auto backlog = handle->state<logging::LogSink>()->backlog();
    // Each matching line adds 1. Session, Persistent and Off make 3; the line about log detail has
    // other words and does not count.
    int switches = 0;
    for (const auto& line : backlog) switches += line.find("logging destination set to") != std::string::npos;
    EXPECT_EQ(switches, 3);
    EXPECT_EQ(shell_->menu_checked("log_off"), true);
    EXPECT_EQ(shell_->menu_checked("log_persistent"), false);
    EXPECT_EQ(shell_->menu_checked("log_detailed"), true);
    pause(1500);
  });
  steps.push_back([&] {
    // Help > About shows the program's own panel.
    GList* bar = gtk_container_get_children(GTK_CONTAINER(shell_->menu_bar()));
    // Help is the last menu in the bar, as the labels checked earlier show, and About is its first
    // entry.
    GtkWidget* help_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_last(bar)->data));
    g_list_free(bar);
    GList* entries = gtk_container_get_children(GTK_CONTAINER(help_menu));
    GtkMenuItem* about = GTK_MENU_ITEM(entries->data);
    g_list_free(entries);
    EXPECT_STREQ(gtk_menu_item_get_label(about), "About Porvale");
    gtk_menu_item_activate(about);
    // The panel is looked up among the toplevel windows straight after the item is activated, so
    // it has to be made within that call.
    GtkAboutDialog* dialog = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next)
      if (GTK_IS_ABOUT_DIALOG(w->data)) dialog = GTK_ABOUT_DIALOG(w->data);
    g_list_free(windows);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "Porvale");
    EXPECT_STREQ(gtk_about_dialog_get_version(dialog), frame::program_package().version.c_str());
    // rfind from position 0 finds the text only at the very start; what follows the year is left
    // open.
    EXPECT_EQ(std::string(gtk_about_dialog_get_copyright(dialog)).rfind("Copyright \xC2\xA9 2026 ", 0), 0u);
    EXPECT_EQ(std::string(gtk_about_dialog_get_comments(dialog)), std::string(frame::kAboutCredits));
    GdkPixbuf* logo = gtk_about_dialog_get_logo(dialog);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(logo), 256);
    EXPECT_EQ(gdk_pixbuf_get_height(logo), 256);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    next();
  });
  // Both pictures go to the working directory, not to dir_, which TearDown deletes.
  const std::string page_png = (fs::current_path() / "porvale-sim-page.png").string();
  const std::string window_png = (fs::current_path() / "porvale-sim-window.png").string();
  steps.push_back([&] {
    testing::snapshot_png(shell_->web_view(), page_png, [&](ShellStatus s) {
      EXPECT_TRUE(s) << (s ? "" : s.error());
      next();
    });
  });
  steps.push_back([&] {
    GdkWindow* w = gtk_widget_get_window(shell_->window());
    // Takes the toplevel's own window, menu bar included, where the picture before it shows the
    // web view alone. The pixbuf is new and is released below.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(shot, window_png.c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
    next();
  });

  // The first step waits for the shell to report that it has started; everything after it follows
  // from next().
  shell_->on_started([this] { next(); });
  steps_ = std::move(steps);
  // Each step waits on its own condition; this limit only has to hold on a loaded machine.
  const guint timer = g_timeout_add_seconds(
      120,
      +[](gpointer self) -> gboolean {
        ADD_FAILURE() << "the program test ran out of time";
        static_cast<GtkShell*>(self)->quit();
        return G_SOURCE_REMOVE;
      },
      shell_.get());
  auto ran = run(std::move(platform));
  g_source_remove(timer);
  ASSERT_TRUE(ran) << ran.error().message;
  // A run that ended early, by the timer or a closed window, leaves steps untaken and fails here.
  EXPECT_EQ(at_, steps_.size());
  std::printf("screenshots: %s %s\n", page_png.c_str(), window_png.c_str());
}

}  // namespace
}  // namespace porvale::app::shell::gtk
