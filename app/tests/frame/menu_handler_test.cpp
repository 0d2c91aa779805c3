// The menu handler on a display-free shell: every item's event or switch, the three
// destination items acting as one choice, the detail switch and the acknowledgements.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "frame/acknowledgements.hpp"
#include "frame/menu.hpp"
#include "logging/log_control.hpp"
#include "logging/log_paths.hpp"
#include "logging/log_sink.hpp"
#include "logging/porvale_log.hpp"
#include "scoped_env.hpp"

namespace porvale::app::frame {
namespace {

namespace fs = std::filesystem;
using engine::Level;
using testing::FakeShell;
using testing::RecordingLogger;
using testing::ScopedEnv;
using Events = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::pair<Level, std::string>>;

// Each test gets a temporary folder of its own and an application that is not started yet. A test
// first prepares its paths or environment, then calls start(), which fills app_, sink_ and
// filter_; choose() and destinations() need that to have happened.
class MenuHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep this folder apart from those of other tests and of
    // test programs running at the same time.
    dir_ = fs::temp_directory_path() / ("porvale-menu-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that died before its tear-down may have had the same id; its old files would
    // satisfy the fs::exists checks below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The application as start-up leaves it: the sink, the filter and its control, the
  // menu built and realised, the handler listening.
  void start(std::optional<std::string> porvale_log = std::nullopt,
             logging::LogPaths paths = logging::LogPaths{}) {
    // An empty session function means that no paths were given, and both files then go below dir_.
    // SetUp does not make the "state" folder, so opening the persistent log has to create it.
    if (!paths.session) paths = logging::LogPaths::fixed(dir_ / "session.log", dir_ / "state" / "porvale.log");
    auto pool = std::make_shared<engine::TaskPool>(1);
    engine::Env engine_env;
    engine_env.logger = logger_;
    app_ = std::make_unique<Application>(shell_, Services{pool, engine_env});
    sink_ = std::make_shared<logging::LogSink>(std::move(paths));
    auto setting = logging::read_log_setting(porvale_log);
    filter_ = std::make_shared<logging::FilterHandle>(std::move(setting.filter));
    // The sink and the log control are handed over before build_menu(), so both are in place when
    // the builder or the listener runs.
    app_->manage(sink_);
    // The fixture's filter_ is what keeps the handle alive, and one test resets it to see the
    // control without its filter.
    app_->manage(std::make_shared<logging::LogControl>(filter_, setting.detail));
    app_->set_menu_builder(build_and_set_menu);
    app_->add_menu_listener(handle_menu_event);
    app_->build_menu();
    // Drops what start-up logged, so that a test's first take() holds just the lines its own
    // choices caused.
    logger_->take();
  }

  // Goes through the shell and the application instead of calling handle_menu_event directly, so
  // the listener registered in start() is tested as well.
  void choose(std::string_view id) { shell_->choose(*app_, id); }
  // at() throws for an id that was never registered, so a missing item fails the test instead of
  // passing for an unchecked one.
  std::map<std::string, bool> destinations() const {
    return {{"log_off", shell_->checks.at("log_off")},
            {"log_session", shell_->checks.at("log_session")},
            {"log_persistent", shell_->checks.at("log_persistent")}};
  }

  fs::path dir_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  std::unique_ptr<Application> app_;
  std::shared_ptr<logging::LogSink> sink_;
  std::shared_ptr<logging::FilterHandle> filter_;
};

TEST_F(MenuHandler, BuildRegistersTheSixCheckItemsInOrder) {
  start();
  auto items = app_->handle().state<OptionItems>();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->ids, (std::array<std::string, 6>{"verify_checksum", "show_hidden", "log_off", "log_session",
                                                    "log_persistent", "log_detailed"}));
  // Asks only whether the shell knows a check state for the id; the states themselves are compared
  // below.
  for (const auto& id : items->ids) EXPECT_TRUE(shell_->menu_checked(id).has_value()) << id;
  EXPECT_EQ(shell_->checks.at("log_off"), true);
  EXPECT_EQ(shell_->checks.at("verify_checksum"), false);
  EXPECT_EQ(shell_->checks.at("show_hidden"), false);
}

TEST_F(MenuHandler, EachItemProducesItsEvent) {
  start();
  struct Case {
    const char* id;
    Events events;
  };
  // The cases run in order on one application, so state carries over: the first "verify_checksum"
  // turns false into true and the second turns it back. The heading, an unknown id and "Show_Log"
  // yield no event, the last because ids are matched with their letter case.
  const std::vector<Case> cases = {
      {"verify_checksum", {{"options:verify-checksum", "true"}}},
      {"verify_checksum", {{"options:verify-checksum", "false"}}},
      {"show_hidden", {{"options:show-hidden", "true"}}},
      {"show_hidden", {{"options:show-hidden", "false"}}},
      {"show_log", {{"log:show", "null"}}},
      {"toggle_sidebar", {{"sidebar:toggle", "null"}}},
      {"log_heading", {}},
      {"no_such_item", {}},
      {"Show_Log", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    choose(c.id);
    // Taking the events empties the list, so a case is compared with its own events and not with
    // those of the cases before it.
    EXPECT_EQ(shell_->take_events(), c.events);
  }
  EXPECT_TRUE(logger_->take().empty());
}

TEST_F(MenuHandler, DestinationItemsActAsOneChoice) {
  start();
  using D = std::map<std::string, bool>;
  struct Case {
    const char* id;
    D checked;
    const char* line;
    bool file_open;
  };
  // The order matters, because each case starts from the state the last one left, beginning at
  // Off. The repeated ids are the telling steps: a plain check item would switch itself off on the
  // second "log_session", but here it stays checked and the line is logged again.
  const std::vector<Case> cases = {
      {"log_persistent", {{"log_off", false}, {"log_session", false}, {"log_persistent", true}},
       "logging destination set to Persistent", true},
      {"log_session", {{"log_off", false}, {"log_session", true}, {"log_persistent", false}},
       "logging destination set to Session", true},
      {"log_session", {{"log_off", false}, {"log_session", true}, {"log_persistent", false}},
       "logging destination set to Session", true},
      {"log_off", {{"log_off", true}, {"log_session", false}, {"log_persistent", false}},
       "logging destination set to Off", false},
      {"log_off", {{"log_off", true}, {"log_session", false}, {"log_persistent", false}},
       "logging destination set to Off", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    choose(c.id);
    EXPECT_EQ(destinations(), c.checked);
    EXPECT_EQ(logger_->take(), (Lines{{Level::Info, c.line}}));
    // Both file destinations have their file open straight after the choice, and Off closes it.
    EXPECT_EQ(sink_->file_open(), c.file_open);
  }
  // The last choice was Off, so this also shows that leaving a destination keeps the file it wrote
  // to.
  EXPECT_TRUE(fs::exists(dir_ / "state" / "porvale.log"));
  EXPECT_TRUE(fs::exists(dir_ / "session.log"));
  EXPECT_TRUE(shell_->take_events().empty());
}

// With both inputs empty the real path lookup fails by itself, so the test sees the error text
// that lookup gives.
engine::Result<fs::path> no_home() { return logging::persistent_log_path_from(std::nullopt, std::nullopt); }

TEST_F(MenuHandler, PersistentWithoutHomeStaysCheckedAndLogsTheError) {
  logging::LogPaths paths;
  // The folder is copied into the closure. Setting a session function also keeps start() from
  // replacing these paths with its fixed ones.
  paths.session = [d = dir_] { return engine::Result<fs::path>(d / "session.log"); };
  paths.persistent = no_home;
  start(std::nullopt, paths);
  choose("log_persistent");
  // The menu shows what was chosen, not whether it worked: the item stays checked and the sink
  // stays at Persistent with no file open.
  EXPECT_EQ(destinations(), (std::map<std::string, bool>{{"log_off", false}, {"log_session", false}, {"log_persistent", true}}));
  // The error stands alone; the usual "logging destination set to" line is not logged for a choice
  // that failed.
  EXPECT_EQ(logger_->take(), (Lines{{Level::Error, "could not open the log file: no HOME; choose \"This Session Only\" "
                                                   "instead, or start Porvale again with HOME or XDG_STATE_HOME set"}}));
  EXPECT_EQ(sink_->destination(), logging::LogDestination::Persistent);
  EXPECT_FALSE(sink_->file_open());
}

// A folder that cannot be written: a file stands where the folder should be (the tests may
// run as root, whom modes do not stop).
TEST_F(MenuHandler, AFileThatCannotBeOpenedIsNamedWithWhatToDo) {
  const fs::path blocked = dir_ / "not-a-folder";
  std::ofstream(blocked) << "x";
  const fs::path session = logging::session_log_path(blocked);
  const fs::path persistent = blocked / "porvale" / "porvale.log";
  struct Case {
    const char* id;
    std::string line;
  };
  // Each message offers the other file destination as a way out and names the variable that moves
  // its own file: TMPDIR for the session log, XDG_STATE_HOME for the persistent one. The
  // persistent message also names the folder to repair, here "not-a-folder/porvale" below dir_.
  const Case cases[] = {
      {"log_session", "could not open the log file " + session.string() +
                          ": IO error: Not a directory; choose \"Keep on This Computer\" instead, or start Porvale "
                          "again with TMPDIR set to a folder you can write to"},
      {"log_persistent", "could not open the log file " + persistent.string() + ": IO error: Not a directory; make " +
                             persistent.parent_path().string() +
                             " a folder you can write to, choose \"This Session Only\" instead, or start Porvale "
                             "again with XDG_STATE_HOME set to a folder you can write to"},
  };
  // The closures refer to locals of this test, so they may be called only while its body runs.
  start(std::nullopt, logging::LogPaths::session_in([&] { return engine::Result<fs::path>(blocked); },
                                                    [&] { return engine::Result<fs::path>(persistent); }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    choose(c.id);
    EXPECT_EQ(shell_->checks.at(c.id), true);
    EXPECT_EQ(logger_->take(), (Lines{{Level::Error, c.line}}));
    EXPECT_FALSE(sink_->file_open());
  }
}

TEST_F(MenuHandler, DetailedFollowsTheEnvironmentAndSwitchesTheFilter) {
  struct Case {
    const char* name;
    std::optional<std::string> porvale_log;
    bool starts_checked;
    const char* line;
    const char* filter_after;
  };
  // Debug or trace for a single target is enough to start checked. Switching replaces the whole
  // filter instead of restoring an earlier one: "app_lib=debug" becomes "info", and "warn" becomes
  // "debug".
  const std::vector<Case> cases = {
      {"debug in PORVALE_LOG", "app_lib=debug", true, "log detail set to Normal", "info"},
      {"trace in PORVALE_LOG", "trace", true, "log detail set to Normal", "info"},
      {"warn", "warn", false, "log detail set to Detailed", "debug"},
      {"unset", std::nullopt, false, "log detail set to Detailed", "debug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shell keeps the check marks and events of the previous case out of this one; start()
    // then replaces the application, the sink and the filter.
    shell_ = std::make_shared<FakeShell>();
    start(c.porvale_log);
    EXPECT_EQ(shell_->checks.at("log_detailed"), c.starts_checked);
    choose("log_detailed");
    EXPECT_EQ(shell_->checks.at("log_detailed"), !c.starts_checked);
    EXPECT_EQ(logger_->take(), (Lines{{Level::Info, c.line}}));
    EXPECT_EQ(filter_->current().to_string(), c.filter_after);
  }
}

TEST_F(MenuHandler, DetailWhosePipelineIsGoneLogsTheError) {
  start();
  filter_.reset();  // the control refers to the filter without owning it
  choose("log_detailed");
  EXPECT_EQ(logger_->take(), (Lines{{Level::Error, "could not change the log detail: subscriber no longer exists"}}));
  // The mark keeps the choice although the filter could not follow, just as a destination stays
  // checked when its file cannot be opened.
  EXPECT_TRUE(shell_->checks.at("log_detailed"));
}

// A file that cannot be opened reads as an empty string, so a missing document shows up as a
// failed comparison.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MenuHandler, AcknowledgementsAreWrittenAndOpenedEachTime) {
  // The document is written to the folder TMPDIR names, so pointing it at dir_ lets the test find
  // the file and the tear-down remove it.
  ScopedEnv tmp("TMPDIR", dir_.string());
  install_acknowledgements_text([] { return std::string("# Porvale Acknowledgements\n\nlibexample: MIT\n"); });
  start();
  const fs::path file = dir_ / "Porvale Acknowledgements.txt";
  choose("acknowledgements");
  EXPECT_EQ(read_text(file), "# Porvale Acknowledgements\n\nlibexample: MIT\n");
  // Without the removal, a second choice that merely opened the old file would pass too.
  fs::remove(file);
  choose("acknowledgements");
  EXPECT_EQ(read_text(file), "# Porvale Acknowledgements\n\nlibexample: MIT\n");
  EXPECT_EQ(shell_->opened, (std::vector<std::string>{file.string(), file.string()}));
  EXPECT_TRUE(logger_->take().empty());
  // Temporary folders are often shared between users, so the file must grant nothing to the group
  // or to others.
  EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // The text is installed for the whole program and not for app_, so it is taken back before other
  // tests run in this process.
  install_acknowledgements_text(nullptr);
}

TEST_F(MenuHandler, AcknowledgementsFailuresAreLoggedAndOpenNothing) {
  // A temporary "folder" that is a plain file cannot take the document, even for root.
  const fs::path not_a_folder = dir_ / "plain-file";
  std::ofstream(not_a_folder) << "x";
  {
    ScopedEnv tmp("TMPDIR", not_a_folder.string());
    start();
    choose("acknowledgements");
    // The shell must not be asked to open a file that could not be written.
    EXPECT_TRUE(shell_->opened.empty());
    EXPECT_EQ(logger_->take(), (Lines{{Level::Error, "could not open the acknowledgements: IO error: Not a directory"}}));
  }
  {
    // The written file is opened through the shell; its failure is logged too.
    ScopedEnv tmp("TMPDIR", dir_.string());
    // The application from the block above is still running and only TMPDIR has changed, so the
    // folder has to be looked up at each choice and not once at start.
    shell_->open_error = "xdg-open could not be started";
    choose("acknowledgements");
    EXPECT_EQ(logger_->take(), (Lines{{Level::Error, "could not open the acknowledgements: xdg-open could not be started"}}));
  }
}

TEST_F(MenuHandler, AcknowledgementsReplaceALinkAtTheirNameWithoutFollowingIt) {
  ScopedEnv tmp("TMPDIR", dir_.string());
  install_acknowledgements_text([] { return std::string("# Porvale Acknowledgements\n"); });
  start();
  const fs::path file = dir_ / "Porvale Acknowledgements.txt";
  // The link's target does not exist. Writing through the link would create "elsewhere.txt", so
  // its absence afterwards shows that the link itself was replaced by a plain file.
  fs::create_symlink(dir_ / "elsewhere.txt", file);
  choose("acknowledgements");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "elsewhere.txt")));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_text(file), "# Porvale Acknowledgements\n");
  EXPECT_EQ(shell_->opened, std::vector<std::string>{file.string()});
  EXPECT_TRUE(logger_->take().empty());
  install_acknowledgements_text(nullptr);
}

// Not on the fixture: a death test's child runs the fixture's set-up and dies before its
// tear-down, so it would leave the fixture's temporary folder behind.
TEST(MenuHandlerDeath, EventsBeforeTheMenuStateExistsStopTheProgram) {
  // This style runs the test program anew for the child instead of going on from a bare fork,
  // which matters in a process that may have other threads, such as those of a task pool.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto pool = std::make_shared<engine::TaskPool>(1);
  Application bare(std::make_shared<FakeShell>(), Services{pool, engine::Env{}});
  // The program ends in a child process, so "bare" is still usable here for the second check. A
  // destination item and an option item must both stop with the same message.
  EXPECT_DEATH(handle_menu_event(bare.handle(), "log_off"), "state not managed: OptionItems");
  EXPECT_DEATH(handle_menu_event(bare.handle(), "verify_checksum"), "state not managed: OptionItems");
}

}  // namespace
}  // namespace porvale::app::frame
