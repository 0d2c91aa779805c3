// A flood of events in the real web view, as a big folder's walk sends them: the page
// paints while they stream, every event arrives once and in order, and the command's
// reply comes after its own events. A command the main thread answers as it is handed over
// (a page line) does not wait for the flood, unless it queued an event itself.
#include <fmt/format.h>

#include "gtk_window.hpp"

namespace porvale::app::shell::gtk {
namespace {

using testing::GtkWindowTest;
using testing::js;
using testing::page_context;

constexpr int kEvents = 2500;  // the chunks of a 100,000-Object folder

const char* kPage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>Porvale</title>
<script type="module" src="/assets/index-test.js"></script>
</head><body><p id="count">0</p></body></html>)";

// Records each event's index and arrival, every frame, and how many events had come when
// the command answered.
const char* kPageScript = R"(
window.seen = [];
window.arrivals = [];
window.frames = [];
const count = document.getElementById("count");
// As the page's bridge reads an answer: the events that ride in it first, then the value.
const answerOf = (answer) => {
  if (typeof answer.events === "string") for (const [name, payload] of JSON.parse(answer.events)) window.__porvale_emit(name, payload);
  if ("error" in answer) throw answer.error;
  return answer.value;
};
const post = (cmd, args = {}) => window.webkit.messageHandlers.porvale.postMessage({kind: "invoke", cmd, args}).then(answerOf);
const call = (cmd) => post(cmd);
window.steps = [];
window.__porvale_emit = (name, payload) => {
  if (name === "test:step") window.steps.push(payload);
  if (name === "test:own") window.own = {seenThen: window.seen.length};
  if (name !== "test:chunk") return;
  // Once the flood streams: a line, and a command that queues an event of its own and answers.
  if (window.seen.length === 0 && window.lines) {
    call("line").then(() => { window.line = {seenThen: window.seen.length}; });
    call("own").then(() => { window.ownAnswer = {ownSeen: !!window.own}; });
  }
  window.seen.push(payload.n);
  window.arrivals.push(performance.now());
  count.textContent = String(window.seen.length);
};
const tick = () => { window.frames.push(performance.now()); requestAnimationFrame(tick); };
requestAnimationFrame(tick);
window.flood = () => post("flood")
  .then((value) => { window.answer = {value, seenThen: window.seen.length}; },
        (error) => { window.answer = {error: String(error)}; });
window.burst = () => call("burst").then((value) => { window.answer = {value, seenThen: window.seen.length}; });
// Commands one after another, as a selection is downloaded file by file: for each, how many
// of its own events had come when it answered, and its answer.
window.chain = async (count) => {
  const answers = [];
  for (let n = 0; n < count; n += 1) {
    let answer;
    try { answer = {value: await post("step", {n})}; } catch (error) { answer = {error: String(error)}; }
    answers.push({...answer, ownThen: window.steps.filter((s) => s.n === n && s.k < 2).length});
  }
  window.chained = answers;
};
document.body.dataset.script = "ran";
)";

// Forty entries as a walk's chunk carries them.
Json chunk(int n) {
  Json entries = Json::array();
  for (int i = 0; i < 40; ++i)
    entries.push_back({{"name", "chat-export-" + std::to_string(n * 40 + i) + ".json"},
                       {"size", 2048},
                       {"is_folder", false},
                       {"handle", n * 40 + i + 1},
                       {"parent", 7}});
  return {{"n", n}, {"entries", std::move(entries)}};
}

struct FloodApp {
  explicit FloodApp(std::shared_ptr<GtkShell> shell)
      : pool(std::make_shared<engine::TaskPool>(2)), app(shell, frame::Services{pool, engine::Env{}}) {
    app.set_dispatcher([](PageCall& call, const frame::AppHandle& handle) {
      // Answered here, on the main thread, as the call is handed over.
      if (call.name == "line") {
        call.reply(Json(nullptr));
        return true;
      }
      if (call.name == "own") {
        (void)handle.emit("test:own", Json::object());
        call.reply(Json(nullptr));
        return true;
      }
      // Every event queued before the first can reach the page, and the reply after them.
      if (call.name == "burst") {
        for (int n = 0; n < kEvents; ++n) (void)handle.emit("test:chunk", chunk(n));
        call.reply(Json{{"sent", kEvents}});
        return true;
      }
      // Two events from a worker, the answer (every seventh fails), then an event after it.
      if (call.name == "step") {
        const int n = call.args.value("n", -1);
        handle.spawn([reply = std::move(call.reply), handle, n] {
          (void)handle.emit("test:step", Json{{"n", n}, {"k", 0}});
          (void)handle.emit("test:step", Json{{"n", n}, {"k", 1}});
          if (n % 7 == 3)
            reply(tl::unexpected(fmt::format("step {} failed", n)));
          else
            reply(Json{{"n", n}});
          (void)handle.emit("test:step", Json{{"n", n}, {"k", 2}});
        });
        return true;
      }
      if (call.name != "flood") return false;
      handle.spawn([reply = std::move(call.reply), handle] {
        for (int n = 0; n < kEvents; ++n) (void)handle.emit("test:chunk", chunk(n));
        reply(Json{{"sent", kEvents}});
      });
      return true;
    });
  }
  std::shared_ptr<engine::TaskPool> pool;
  frame::Application app;
};

TEST_F(GtkWindowTest, APageGetsFramesWhileAFloodOfEventsStreamsAndTheReplyComesAfterThem) {
  FloodApp t(shell_);
  const auto context = page_context(kPage, kPageScript);
  Json seen;
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { wait_for("window.frames.length > 3"); },
                [&] { eval("window.flood(); 1", [](const std::string&) {}); },
                [&] { wait_for("window.answer"); },
                [&] {
                  eval(R"(({
                         answer: window.answer,
                         inOrder: window.seen.every((n, i) => n === i),
                         count: window.seen.length,
                         framesWhileStreaming: window.frames.filter(
                           (at) => at > window.arrivals[0] && at < window.arrivals[window.arrivals.length - 1]).length,
                         streamedMs: window.arrivals[window.arrivals.length - 1] - window.arrivals[0],
                       }))",
                       [&](const std::string& r) { seen = js(r); });
                },
            });
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["answer"]["value"], (Json{{"sent", kEvents}})) << seen.dump();
  EXPECT_EQ(seen["answer"]["seenThen"], kEvents) << "every event of the command reached the page before its reply";
  EXPECT_EQ(seen["count"], kEvents) << "each event once";
  EXPECT_EQ(seen["inOrder"], true) << "in the order they were sent";
  std::printf("%d events streamed over %.0f ms with %d frames in between\n", kEvents,
              seen["streamedMs"].get<double>(), seen["framesWhileStreaming"].get<int>());
  EXPECT_GE(seen["framesWhileStreaming"].get<int>(), 2) << "the page painted while the events streamed";
}

TEST_F(GtkWindowTest, NothingOfADeliveryIsKeptOnceThePageHasIt) {
  // Three floods, as three openings of a big folder: once each has reached the page, no
  // delivery's arguments are held any more (each would otherwise stay for as long as the window).
  FloodApp t(shell_);
  const auto context = page_context(kPage, kPageScript);
  std::vector<std::size_t> held;
  std::vector<Step> steps = {[&] { wait_for("document.body && document.body.dataset.script === 'ran'"); }};
  for (int round = 1; round <= 3; ++round) {
    steps.push_back([&] { eval("window.answer = undefined; window.flood(); 1", [](const std::string&) {}); });
    steps.push_back([&] { wait_for("window.answer"); });
    // WebKit may let go of the last one a moment after the page has it.
    steps.push_back([&] { wait_until([&] { return shell_->delivery_arguments_held() == 0; }, "every delivery let go", 40); });
    steps.push_back([&] {
      held.push_back(shell_->delivery_arguments_held());
      next();
    });
  }
  run_steps(t.app, context, std::move(steps));
  EXPECT_EQ(held, std::vector<std::size_t>(3, 0)) << "deliveries still held after each flood";
}

TEST_F(GtkWindowTest, ALineAnsweredOnTheMainThreadDoesNotWaitForAFloodButAnEventOfItsOwnComesFirst) {
  FloodApp t(shell_);
  const auto context = page_context(kPage, kPageScript);
  Json seen;
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { eval("window.lines = true; window.burst(); 1", [](const std::string&) {}); },
                [&] { wait_for("window.answer && window.line && window.ownAnswer"); },
                [&] {
                  eval("({answer: window.answer, line: window.line, own: window.ownAnswer, count: window.seen.length})",
                       [&](const std::string& r) { seen = js(r); });
                },
            });
  ASSERT_TRUE(seen.is_object());
  EXPECT_EQ(seen["count"], kEvents) << seen.dump();
  EXPECT_EQ(seen["answer"]["seenThen"], kEvents) << "the burst's reply came after its own events";
  EXPECT_LT(seen["line"]["seenThen"].get<int>(), kEvents) << "the line was answered while the flood still streamed";
  EXPECT_EQ(seen["own"]["ownSeen"], true) << "a command's own event reaches the page before its reply";
}

TEST_F(GtkWindowTest, CommandsOneAfterAnotherEachGetTheirOwnEventsBeforeTheirAnswer) {
  // Their few events ride inside the answers or go on their own, whichever comes first:
  // either way each event arrives once, in order, and a command's own before its answer.
  constexpr int kSteps = 300;
  FloodApp t(shell_);
  const auto context = page_context(kPage, kPageScript);
  Json seen;
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { eval("window.chain(" + std::to_string(kSteps) + "); 1", [](const std::string&) {}); },
                [&] { wait_for("window.chained && window.steps.length === " + std::to_string(3 * kSteps)); },
                [&] {
                  eval("({answers: window.chained, steps: window.steps})", [&](const std::string& r) { seen = js(r); });
                },
            });
  ASSERT_TRUE(seen.is_object());
  ASSERT_EQ(seen["answers"].size(), static_cast<std::size_t>(kSteps));
  for (int n = 0; n < kSteps; ++n) {
    SCOPED_TRACE(n);
    const Json& answer = seen["answers"][n];
    EXPECT_EQ(answer["ownThen"], 2) << "both events of the command came before its answer: " << answer.dump();
    if (n % 7 == 3)
      EXPECT_EQ(answer["error"], fmt::format("step {} failed", n)) << "a failure comes after its events as well";
    else
      EXPECT_EQ(answer["value"], (Json{{"n", n}}));
  }
  // Each event once, in the order each command sent them.
  std::vector<int> next(kSteps, 0);
  for (const auto& step : seen["steps"]) {
    const int n = step["n"].get<int>();
    EXPECT_EQ(step["k"].get<int>(), next[n]) << step.dump();
    next[n] += 1;
  }
  EXPECT_EQ(next, std::vector<int>(kSteps, 3));
}

}  // namespace
}  // namespace porvale::app::shell::gtk
