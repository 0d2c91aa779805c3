/*
 * Sends page commands through the dispatcher and compares what comes back, mostly as exact text. A
 * call is matched by name, its arguments are read in the handler's own order, and the handler runs
 * on the dispatching thread or as a task before one answer returns. Most tests start a whole
 * RunningApp with a simulated device port. Two build a bare Application instead, one to leave the
 * managed values out and one to install small commands that keep, drop or fail their reply. Tests
 * that read the log flush it first and then fetch it with log_backlog.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "transfers/running/active_transfers.hpp"
#include "session/commands.hpp"
#include "frame/dispatcher.hpp"
#include "frame/subsystem.hpp"
#include "logging/log_commands.hpp"
#include "session/subsystem.hpp"
#include "transfers/subsystem.hpp"
#include "session/session_state.hpp"
#include "running_app.hpp"

namespace porvale::app::frame {
namespace {

using testing::RunningApp;

// Folds the three outcomes, no answer, success and error, into one text, so that a single
// comparison covers them all and a mismatch prints what really came back. Successes can be checked
// this way too, since their JSON is included.
std::string error_of(const std::optional<shell::CommandResult>& r) {
  if (!r) return "<no answer>";
  if (*r) return "<ok " + (*r)->dump() + ">";
  return r->error();
}

// No trimming or case folding takes place, and the name is repeated in the error exactly as sent.
// The empty name therefore gives "command  not found" with two spaces.
TEST(Dispatcher, NamesMatchExactly) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  for (const char* name : {"List_devices", "list_devices ", " list_devices", "LIST_DEVICES", "", "list-devices",
                           "log_backlog\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of(running.call(name)), fmt::format("command {} not found", name));
  }
}

// The commands the page calls; each must be registered by the part that serves it.
constexpr std::string_view kPageCommands[] = {
    "list_devices",   "connect_device",  "eject_device",     "list_storages",   "walk",
    "walk_streaming", "folder_size",     "thumbnail",        "create_folder",   "delete_object",
    "rename_object",  "move_objects",    "download",         "download_folder", "upload",
    "upload_folder",  "local_dirs",      "ask_three",        "reveal_in_finder", "export_log",
    "cancel_transfer", "start_drag_out", "log_backlog",      "log_from_frontend",
    "release_memory",
};

// Every command gets an empty object, so many will refuse for a missing key. That still counts as
// handled, because only a registered handler gets as far as reading arguments.
TEST(Dispatcher, EveryCommandOfTheTableIsHandled) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  for (const auto name : kPageCommands) {
    SCOPED_TRACE(std::string(name));
    auto r = running.call(std::string(name), shell::Json::object());
    ASSERT_TRUE(r.has_value()) << "no answer";
    if (!*r) {
      // This is a substring search over the whole error, so a handler whose own error contains
      // "not found" would fail here as well.
      EXPECT_EQ(r->error().find("not found"), std::string::npos) << r->error();
    }
  }
}

// A shell that cannot collect the page's heap says so, where the page's figures would
// otherwise read as collected.
TEST(Dispatcher, ReleaseMemoryTellsWhetherACollectionRan) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  // The call succeeds with the field set to false; having no way to collect is an answer, not an
  // error.
  EXPECT_EQ(error_of(running.call("release_memory")), R"(<ok {"collected":false}>)");
}

// Each row sends one malformed call and expects the complete rejection, prefix included. A
// misspelt key counts as missing: `object` does not stand in for `objects`, nor `Level` for
// `level`.
TEST(Dispatcher, ArgumentRejectionsNameKeyAndCommand) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  struct Case {
    const char* label;
    const char* command;
    const char* args;
    const char* text;
  };
  const Case cases[] = {
      {"walk_without_storage", "walk", R"({"parentHandle": 3})",
       "invalid args `storageId` for command `walk`: command walk missing required key storageId"},
      {"folder_size_minus_one", "folder_size", R"({"storageId": 1, "objectHandle": -1})",
       "invalid args `objectHandle` for command `folder_size`: invalid value: integer `-1`, expected u64"},
      {"folder_size_fraction", "folder_size", R"({"storageId": 1, "objectHandle": 1.5})",
       "invalid args `objectHandle` for command `folder_size`: invalid type: floating point `1.5`, expected u64"},
      {"thumbnail_exponent", "thumbnail", R"({"storageId": 1e3, "objectHandle": 2})",
       "invalid args `storageId` for command `thumbnail`: invalid type: floating point `1000.0`, expected u64"},
      {"first_failing_key_decides", "walk_streaming", R"({"tabId": 5})",
       "invalid args `tabId` for command `walk_streaming`: invalid type: integer `5`, expected a string"},
      {"reading_order_not_object_order", "rename_object", R"({"newName": 1, "objectHandle": "x", "storageId": 2})",
       "invalid args `objectHandle` for command `rename_object`: invalid type: string \"x\", expected u64"},
      {"move_list_item", "move_objects", R"({"storageId": 1, "objectHandles": [1, -4], "destStorageId": 1})",
       "invalid args `objectHandles` for command `move_objects`: invalid value: integer `-4`, expected u64"},
      {"move_dest_missing", "move_objects", R"({"storageId": 1, "objectHandles": []})",
       "invalid args `destStorageId` for command `move_objects`: command move_objects missing required key destStorageId"},
      {"create_folder_name", "create_folder", R"({"storageId": 1})",
       "invalid args `name` for command `create_folder`: command create_folder missing required key name"},
      {"download_args", "download", R"({})",
       "invalid args `args` for command `download`: command download missing required key args"},
      {"local_dirs_item", "local_dirs", R"({"paths": ["/a", null]})",
       "invalid args `paths` for command `local_dirs`: invalid type: null, expected a string"},
      {"ask_three_buttons", "ask_three", R"({"title": "t", "message": "m"})",
       "invalid args `buttons` for command `ask_three`: command ask_three missing required key buttons"},
      {"reveal_path_type", "reveal_in_finder", R"({"path": ["/a"]})",
       "invalid args `path` for command `reveal_in_finder`: invalid type: sequence, expected a string"},
      {"export_redact_type", "export_log", R"({"path": "/tmp/x", "contents": "", "redact": "yes"})",
       "invalid args `redact` for command `export_log`: invalid type: string \"yes\", expected a boolean"},
      {"drag_objects", "start_drag_out", R"({"object": []})",
       "invalid args `objects` for command `start_drag_out`: command start_drag_out missing required key objects"},
      {"frontend_one_line_form", "log_from_frontend", R"({"level": "info", "message": "m", "fields": {}})",
       "invalid args `lines` for command `log_from_frontend`: command log_from_frontend missing required key lines"},
      {"frontend_lines_map", "log_from_frontend", R"({"lines": {"level": "info", "message": "m", "fields": {}}})",
       "invalid args `lines` for command `log_from_frontend`: invalid type: map, expected a sequence"},
      {"frontend_line_text", "log_from_frontend", R"({"lines": ["INFO m"]})",
       "invalid args `lines` for command `log_from_frontend`: line 0: invalid type: string \"INFO m\", expected a map"},
      {"frontend_fields", "log_from_frontend",
       R"({"lines": [{"level": "info", "message": "m", "fields": {}}, {"level": "info", "message": "m", "fields": {"a": 1}}]})",
       "invalid args `lines` for command `log_from_frontend`: line 1 `fields`: invalid type: integer `1`, expected a string"},
      {"frontend_fields_list", "log_from_frontend", R"({"lines": [{"level": "info", "message": "m", "fields": ["a"]}]})",
       "invalid args `lines` for command `log_from_frontend`: line 0 `fields`: invalid type: sequence, expected a map"},
      {"frontend_message_number", "log_from_frontend", R"({"lines": [{"level": "info", "message": 7, "fields": {}}]})",
       "invalid args `lines` for command `log_from_frontend`: line 0 `message`: invalid type: integer `7`, expected a string"},
      {"frontend_level_case", "log_from_frontend", R"({"lines": [{"Level": "info", "message": "m", "fields": {}}]})",
       "invalid args `lines` for command `log_from_frontend`: line 0: missing key level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(running.call(c.command, shell::Json::parse(c.args))), c.text);
  }
}

TEST(Dispatcher, ReadableArgumentsReachTheHandler) {
  // Whatever a handler answers (its own result or error), a call whose arguments read
  // well is never rejected by the readers; extra keys and a null optional handle are fine.
  RunningApp running;
  ASSERT_TRUE(running.started());
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"walk", R"({"storageId": 65537, "extra": true})"},
      {"walk", R"({"storageId": 65537, "parentHandle": null})"},
      {"walk_streaming", R"({"tabId": "t1", "storageId": 65537})"},
      {"move_objects", R"({"storageId": 1, "objectHandles": [], "destStorageId": 1, "destParentHandle": null})"},
      {"start_drag_out", R"({"objects": []})"},
      {"local_dirs", R"({"paths": []})"},
  };
  // One running app serves all rows, in order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = running.call(c.command, shell::Json::parse(c.args));
    ASSERT_TRUE(r.has_value()) << "no answer";
    if (!*r) {
      // These two checks rule out a refusal by the readers and an unknown name. Any other error is
      // the handler's own and passes.
      EXPECT_FALSE(r->error().starts_with("invalid args")) << r->error();
      EXPECT_EQ(r->error().find("not found"), std::string::npos) << r->error();
    }
  }
}

TEST(Dispatcher, ListDevicesAnswersTheAttachedDevices) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  // The ids are written in hex here and come back in decimal: 0x18D1 is 6353 and 0x4EE1 is 20193.
  // The comparison below also fixes the order of the keys.
  engine::DeviceListing listing{0x18D1, 0x4EE1, "Pixel", "ABC", 7};
  running.port().set_listing(listing);
  auto r = running.call("list_devices");
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_EQ((*r)->dump(), R"([{"vendor_id":6353,"product_id":20193,"product":"Pixel","serial":"ABC","location_id":7}])");
}

TEST(Dispatcher, CancelTransferTripsEveryRegisteredToken) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  // This is the same object the command looks up, so tokens registered here are the ones it trips.
  auto active = running.app().handle().state<transfers::ActiveTransfers>();
  ASSERT_TRUE(active);

  // With nothing running, the command still succeeds and answers null.
  auto idle = running.call("cancel_transfer");
  ASSERT_TRUE(idle && *idle);
  EXPECT_TRUE((*idle)->is_null());

  // The tokens are declared outside the block so that they outlive the guards that register them
  // and can be inspected while registered.
  engine::Cancel a, b;
  {
    transfers::CancelGuard ga(active, a);
    transfers::CancelGuard gb(active, b);
    auto r = running.call("cancel_transfer");
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE((*r)->is_null());
    EXPECT_TRUE(a.is_cancelled());
    EXPECT_TRUE(b.is_cancelled());
    EXPECT_EQ(active->size(), 2u);  // entries stay until their guards end
  }
  EXPECT_EQ(active->size(), 0u);

  // The stop line must have reached the backlog before it is read, so the log is flushed first.
  running.flush_log();
  auto backlog = running.call("log_backlog");
  ASSERT_TRUE(backlog && *backlog);
  std::size_t stop_lines = 0;
  // Each comparison adds 0 or 1, which makes the sum the number of matching lines.
  for (const auto& line : **backlog)
    stop_lines += line.get<std::string>().find("the user asked to stop 2 running Transfer(s)") != std::string::npos;
  // One call writes one summary line for both transfers, not one for each token.
  EXPECT_EQ(stop_lines, 1u);
}

// A page message's lines are logged in order, each at its own level; a message with one line
// refused, or more lines than one message may carry, is logged not at all.
TEST(Dispatcher, LogFromFrontendLogsAMessageWholeInOrderOrNotAtAll) {
  RunningApp running;
  ASSERT_TRUE(running.started());
  // The fields are given with "b" first and a space in the value of "a", to show that the log line
  // sorts them by key and quotes the values: a="x y" b="2".
  const auto line = [](const std::string& level, const std::string& message) {
    return shell::Json{{"level", level}, {"message", message}, {"fields", {{"b", "2"}, {"a", "x y"}}}};
  };
  auto r = running.call("log_from_frontend",
                        shell::Json{{"lines", {line("info", "uploaded first"), line("warn", "uploading second")}}});
  ASSERT_TRUE(r && *r) << error_of(r);
  EXPECT_TRUE((*r)->is_null());
  // The first line is valid and the second lacks its message. "half one" must therefore stay out
  // of the log, which shows that the whole message is read before anything is written.
  auto bad = running.call("log_from_frontend", shell::Json{{"lines", {line("info", "half one"), shell::Json{{"level", "info"}}}}});
  EXPECT_EQ(error_of(bad), "invalid args `lines` for command `log_from_frontend`: line 1: missing key message");
  shell::Json many = shell::Json::array();
  // The bound is inclusive on purpose: counting from 0 up to the limit gives one line more than a
  // message may carry.
  for (std::size_t i = 0; i <= logging::kMaxFrontendLinesPerCall; i += 1) many.push_back(line("info", "one of many"));
  EXPECT_EQ(error_of(running.call("log_from_frontend", shell::Json{{"lines", many}})),
            fmt::format("invalid args `lines` for command `log_from_frontend`: {} lines, at most {}",
                        logging::kMaxFrontendLinesPerCall + 1, logging::kMaxFrontendLinesPerCall));
  // Dropping one line leaves exactly the limit, which must be accepted.
  many.erase(many.begin());
  auto full = running.call("log_from_frontend", shell::Json{{"lines", many}});
  ASSERT_TRUE(full && *full) << error_of(full);
  // An empty list is accepted too and logs nothing.
  auto none = running.call("log_from_frontend", shell::Json{{"lines", shell::Json::array()}});
  ASSERT_TRUE(none && *none) << error_of(none);

  running.flush_log();
  auto backlog = running.call("log_backlog");
  ASSERT_TRUE(backlog && *backlog);
  std::vector<std::string> page;
  std::size_t of_many = 0;
  // Sorts the backlog into the bulk lines, which are only counted, and the named lines, which are
  // kept in order. "half" is searched for so that a leaked line from the refused message would
  // raise the page count to 3.
  for (const auto& entry : **backlog) {
    const auto text = entry.get<std::string>();
    if (text.find("one of many") != std::string::npos) of_many += 1;
    else if (text.find(" first") != std::string::npos || text.find(" second") != std::string::npos || text.find("half") != std::string::npos)
      page.push_back(text);
  }
  ASSERT_EQ(page.size(), 2u) << (*backlog)->dump();
  EXPECT_NE(page[0].find(" INFO "), std::string::npos) << page[0];
  EXPECT_NE(page[0].find(R"(uploaded first a="x y" b="2")"), std::string::npos) << page[0];
  EXPECT_NE(page[1].find(" WARN "), std::string::npos) << page[1];
  EXPECT_NE(page[1].find("uploading second"), std::string::npos) << page[1];
  // The oversized message used the same text, so this count would be higher if any of its lines
  // had been logged.
  EXPECT_EQ(of_many, logging::kMaxFrontendLinesPerCall);
}

// The commands are registered but none of the values they work on is managed. The lookup must turn
// into an ordinary error naming the field and the command, which also tells this case apart from
// an unknown command.
TEST(Dispatcher, UnregisteredManagedValueRejectsTheCall) {
  auto shell = std::make_shared<testing::TestShell>();
  Application app(shell, Services{std::make_shared<engine::TaskPool>(1), engine::Env{}});
  register_commands(app, {session::session_subsystem(), transfers::transfers_subsystem()});
  for (const char* command : {"cancel_transfer", "list_storages", "log_backlog"}) {
    SCOPED_TRACE(command);
    auto r = shell->call(app, command);
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(*r);
    EXPECT_TRUE(r->error().starts_with("state not managed for field `")) << r->error();
    EXPECT_NE(r->error().find(fmt::format("on command `{}`", command)), std::string::npos) << r->error();
  }
}

TEST(Dispatcher, TaskCommandsRunOffTheDispatchingThread) {
  // A task command must not block the thread that delivers page calls: while one
  // "list_devices" is stuck in the device, "log_backlog" (a dispatcher command) answers.
  RunningApp running;
  ASSERT_TRUE(running.started());
  // The fault makes device enumeration hang, which is the step list_devices gets stuck in.
  ASSERT_TRUE(running.port().add_fault(shell::Json::parse(R"({"fault": "hang", "op": "enumerate"})")));
  std::thread slow([&] { (void)running.call("list_devices"); });
  // Waits until the slow call is really stuck in the device; without this the quick call could be
  // answered before there was anything to block it.
  ASSERT_TRUE(running.port().wait_for_stalled(1, std::chrono::seconds(5)));
  auto quick = running.call("log_backlog");
  EXPECT_TRUE(quick && *quick);
  // The stall has to be released before the join, which would otherwise wait on a call that cannot
  // finish.
  running.port().release_stalls();
  slow.join();
}

// The replies kept by a command that answers later, and the answers its calls got.
struct HeldReplies {
  // Guards both vectors. The condition variable is signalled after either of them grows, so one
  // wait can watch for kept replies or for answers.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<LaterReply> replies;
  std::vector<shell::CommandResult> answers;

  // The returned callback holds a bare pointer to this object, so the object must outlive every
  // call it was handed to. It may run on any thread, hence the lock.
  shell::Reply recorder() {
    return [this](shell::CommandResult r) {
      {
        std::lock_guard lk(mu);
        answers.push_back(std::move(r));
      }
      // Notified after the lock is released, so the woken waiter can take it straight away.
      cv.notify_all();
    };
  }
  // Waits until `pred` holds (under the lock), for a few seconds at most.
  template <class P>
  bool wait(P pred) {
    // The predicate runs with the lock held and must not take it again. The result is false if the
    // time runs out with the predicate still false.
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(5), pred);
  }
};

// Moves the reply into the managed HeldReplies, so returning from the command does not let it go.
// The test must have managed that value before the first call.
void keep_reply(const AppHandle& app, const ArgReader&, LaterReply reply) {
  auto held = app.state<HeldReplies>();
  {
    std::lock_guard lk(held->mu);
    held->replies.push_back(std::move(reply));
  }
  held->cv.notify_all();
}
// The reply is destroyed unanswered when the command returns, which the caller sees as "channel
// closed".
void drop_reply(const AppHandle&, const ArgReader&, LaterReply) {}
// The exception becomes the error "command fail failed: broken". The reply is also destroyed on
// the way out, and that must not add a second answer.
void fail_before_reply(const AppHandle&, const ArgReader&, LaterReply) { throw std::runtime_error("broken"); }

TEST(Dispatcher, ACommandThatAnswersLaterAnswersOnceAndNeverLeavesACallWaiting) {
  auto shell = std::make_shared<testing::TestShell>();
  Application app(shell, Services{std::make_shared<engine::TaskPool>(1), engine::Env{}});
  auto held = std::make_shared<HeldReplies>();
  app.manage(held);
  // The failing command runs on the dispatching thread and the other two as tasks, so both routes
  // are covered.
  app.set_dispatcher(make_dispatcher({{"keep", RunsAs::LocalTask, keep_reply},
                                      {"drop", RunsAs::LocalTask, drop_reply},
                                      {"fail", RunsAs::Dispatcher, fail_before_reply}}));

  // The command returns with the reply kept: nothing is answered until the work answers,
  // then only its first answer counts.
  app.deliver_page_call({"keep", shell::Json::object(), held->recorder()});
  // The command runs as a task and may not have started when deliver_page_call returns, so the
  // test waits for the reply to be kept.
  ASSERT_TRUE(held->wait([&] { return held->replies.size() == 1; }));
  EXPECT_TRUE(held->answers.empty());
  // A copy of the reply answers twice from another thread, while the first copy stays in the
  // vector. Copies share one right to answer: 1 is delivered and 2 is ignored. The join ensures
  // both attempts are over before the count is checked.
  std::thread([reply = held->replies.front()] {
    reply(shell::Json(1));
    reply(shell::Json(2));
  }).join();
  {
    std::lock_guard lk(held->mu);
    // Lets go of the remaining copy. The call has already been answered, so this must not produce
    // a "channel closed" answer.
    held->replies.clear();
  }
  ASSERT_EQ(held->answers.size(), 1u);
  EXPECT_EQ(held->answers.front(), shell::CommandResult(shell::Json(1)));

  // A reply let go unanswered, or a command that fails before it answers: the call still
  // gets exactly one answer.
  app.deliver_page_call({"drop", shell::Json::object(), held->recorder()});
  app.deliver_page_call({"fail", shell::Json::object(), held->recorder()});
  // Waiting for three or more, and not exactly three, lets a surplus answer end the wait and be
  // reported by the exact check that follows.
  ASSERT_TRUE(held->wait([&] { return held->answers.size() >= 3; }));
  ASSERT_EQ(held->answers.size(), 3u) << "a call was answered twice";
  std::vector<std::string> errors;
  // Starts at 1 because index 0 is the answer to the first call, checked above.
  for (std::size_t i = 1; i < 3; ++i) errors.push_back(held->answers[i] ? "<ok>" : held->answers[i].error());
  // The dropped reply is answered from a task and may arrive before or after the failure, so the
  // errors are sorted before they are compared.
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{"channel closed", "command fail failed: broken"}));
}

}  // namespace
}  // namespace porvale::app::frame
