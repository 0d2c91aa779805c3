// The window under a virtual display: the embedded page loads from the porvale scheme,
// the command bridge answers and rejects, events reach the page, the content policy is
// enforced with a fresh nonce per load, navigation away is refused, and the window never
// makes the page smaller than its minimum; asked to, it has the page's heap collected.
#include <regex>

#include "gtk_window.hpp"
#include "window/embedded.hpp"
#include "window/page_server.hpp"

namespace porvale::app::shell::gtk {
namespace {

using testing::GtkWindowTest;
using testing::js;
using testing::kBridgeScript;
using testing::page_context;

// Window tests that read the content policy each page is under.
class PolicyReadingTest : public GtkWindowTest {
 protected:
  void read_policy() {
    testing::page_policy(shell_->web_view(), [this](testing::ScriptResult r) {
      if (!r || *r == "null")
        ADD_FAILURE() << "the page is under no content policy" << (r ? "" : ": " + r.error());
      else
        policies_.push_back(js(*r).get<std::string>());
      next();
    });
  }
  std::vector<std::string> policies_;
};

const char* kBridgePage = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>Porvale</title>
<style nonce="__PORVALE_STYLE_NONCE__">#root { color: rgb(1, 2, 3); }</style>
<script type="module" src="/assets/index-test.js"></script>
<link rel="stylesheet" href="/assets/index-test.css">
</head><body><div id="root"><div class="boot">Starting Porvale…</div></div>
<script>window.inlineRan = true;</script>
<img id="foreign" src="foreignimg://elsewhere/picture.png">
<img id="data" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==">
</body></html>)";

// An application whose commands answer from the pool's threads, as the program's do.
struct TestApp {
  explicit TestApp(std::shared_ptr<GtkShell> shell)
      : pool(std::make_shared<engine::TaskPool>(2)), app(shell, frame::Services{pool, engine::Env{}}) {
    app.set_dispatcher([this](PageCall& call, const frame::AppHandle& handle) {
      taken.push_back(call.name);
      if (call.name == "log_from_frontend") {
        page_lines.push_back(js(call.args.dump()));
        call.reply(nullptr);
        return true;
      }
      if (call.name == "echo") {
        handle.spawn([reply = std::move(call.reply), args = call.args] { reply(args); });
        return true;
      }
      if (call.name == "fail") {
        call.reply(tl::unexpected(std::string("That did not work.")));
        return true;
      }
      if (call.name == "release_memory") {
        handle.shell().release_page_memory(
            [reply = std::move(call.reply)](bool collected) { reply(Json{{"collected", collected}}); });
        return true;
      }
      if (call.name == "send_event") {
        handle.spawn([reply = std::move(call.reply), handle] {
          (void)handle.emit("test:event", Json{{"n", 7}, {"text", "caf\xC3\xA9 \"quoted\""}});
          reply(nullptr);
        });
        return true;
      }
      return false;
    });
  }
  std::shared_ptr<engine::TaskPool> pool;
  frame::Application app;
  // The calls handed to the dispatcher, in order (main thread only).
  std::vector<std::string> taken;
  std::vector<nlohmann::json> page_lines;  // the arguments of each "log_from_frontend"
};

TEST_F(PolicyReadingTest, EmbeddedPageLoadsUnderItsPolicyAndIsPhotographed) {
  TestApp t(shell_);
  auto context = frame::build_app_context(embedded_page_assets());
  ASSERT_TRUE(context) << context.error();
  const std::string artifact = (std::filesystem::current_path() / "porvale-window.png").string();
  std::filesystem::remove(artifact);
  run_steps(t.app, *context,
            {
                [&] { wait_for("location.href === 'porvale://localhost/index.html'"); },
                // The bridge defines the event entry point as soon as its script runs, so
                // the script ran under the hash the policy admits.
                [&] { wait_for("typeof window.__porvale_emit === 'function'"); },
                [&] { eval("document.title", [](const std::string& r) { EXPECT_EQ(r, "\"Porvale\""); }); },
                [&] { wait_for("document.querySelector('main[aria-label=\"Porvale\"]')"); },
                [&] { read_policy(); },
                [&] { eval("document.body.innerText", [](const std::string& r) { std::printf("page text: %s\n", r.c_str()); }); },
                [&] {
                  testing::snapshot_png(shell_->web_view(), artifact, [&](ShellStatus s) {
                    EXPECT_TRUE(s) << (s ? "" : s.error());
                    next();
                  });
                },
            });
  ASSERT_EQ(policies_.size(), 1u);
  const std::string& policy = policies_.front();
  ASSERT_EQ(context->assets.script_hashes.size(), 1u);
  EXPECT_NE(policy.find("script-src 'self' " + context->assets.script_hashes.front() + ";"), std::string::npos)
      << policy;
  EXPECT_TRUE(std::filesystem::file_size(artifact) > 1000) << artifact;
  std::printf("window screenshot: %s\n", artifact.c_str());
}

TEST_F(GtkWindowTest, BootTextCommandsAndEvents) {
  TestApp t(shell_);
  const auto context = page_context(kBridgePage, kBridgeScript);
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] {
                  eval("document.querySelector('.boot').innerText",
                       [](const std::string& r) { EXPECT_EQ(r, "\"Starting Porvale\xE2\x80\xA6\""); });
                },
                [&] {
                  eval("call('r1', {kind: 'invoke', cmd: 'echo', args: {a: 1, b: [true, null], c: 'x'}}); 1",
                       [](const std::string&) {});
                },
                [&] { wait_for("window.r1"); },
                [&] {
                  eval("window.r1", [](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"({"ok": {"a": 1, "b": [true, null], "c": "x"}})"));
                  });
                },
                [&] {
                  eval("call('r2', {kind: 'invoke', cmd: 'fail', args: {}});"
                       "call('r3', {kind: 'invoke', cmd: 'no_such_command'});"
                       "call('r4', 'not an object');"
                       "call('r5', {kind: 'dialog', type: 'print', options: {}});"
                       "call('r6', {kind: 'invoke', args: {}}); 1",
                       [](const std::string&) {});
                },
                [&] { wait_for("window.r2 && window.r3 && window.r4 && window.r5 && window.r6"); },
                [&] {
                  eval("[window.r2, window.r3, window.r4, window.r5, window.r6]", [](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"([{"err": "That did not work."},
                                            {"err": "command no_such_command not found"},
                                            {"err": "unknown message kind"},
                                            {"err": "unknown dialog type"},
                                            {"err": "the call names no command"}])"));
                  });
                },
                [&] {
                  // Arguments nested past the limit are refused before anything recurses through them.
                  eval("let deep = 0; for (let i = 0; i < 100; i++) deep = [deep];"
                       "call('r8', {kind: 'invoke', cmd: 'echo', args: {deep}}); 1",
                       [](const std::string&) {});
                },
                [&] { wait_for("window.r8"); },
                [&] {
                  eval("window.r8", [](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"({"err": "invalid call: the JSON text nests deeper than 64 levels"})"));
                  });
                },
                [&] {
                  // The page's lines riding with a message are handed over first, as a call of their own
                  // whose answer goes to nobody, with the lines as they came; the message goes on unchanged.
                  t.taken.clear();
                  t.page_lines.clear();
                  eval("call('r9', {kind: 'invoke', cmd: 'echo', args: {n: 1},"
                       " lines: [{level: 'info', message: 'uploading', fields: {file: 'a'}}, 7]});"
                       "call('r10', {kind: 'dialog', type: 'print', options: {}, lines: []}); 1",
                       [](const std::string&) {});
                },
                [&] { wait_for("window.r9 && window.r10"); },
                [&] {
                  eval("[window.r9, window.r10]", [&](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"([{"ok": {"n": 1}}, {"err": "unknown dialog type"}])"));
                    // A message refused as it is read is refused whole, its lines with it.
                    EXPECT_EQ(t.taken, (std::vector<std::string>{"log_from_frontend", "echo"}));
                    EXPECT_EQ(t.page_lines, (std::vector<nlohmann::json>{js(
                                                R"({"lines": [{"level": "info", "message": "uploading", "fields": {"file": "a"}}, 7]})")}));
                  });
                },
                [&] { eval("call('r7', {kind: 'invoke', cmd: 'send_event', args: {}}); 1", [](const std::string&) {}); },
                [&] { wait_for("window.r7 && window.events.length === 1"); },
                [&] {
                  eval("window.events", [](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"([["test:event", {"n": 7, "text": "café \"quoted\""}]])"));
                  });
                },
            });
}

// A second origin that serves a real image, so that a refused load is the policy's doing.
struct ForeignImages {
  int requests = 0;
  static void serve(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<ForeignImages*>(self)->requests++;
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80,
        0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    GInputStream* stream = g_memory_input_stream_new_from_data(png, sizeof png, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof png, "image/png");
    g_object_unref(stream);
  }
  void install(WebKitWebView* view) {
    webkit_web_context_register_uri_scheme(webkit_web_view_get_context(view), "foreignimg", serve, this, nullptr);
  }
};

class PolicyTest : public GtkWindowTest {
 protected:
  // Loads the page under `context` with the foreign origin available; reports what ran
  // and what loaded.
  void load_and_check(const AppContext& context, bool foreign_allowed) {
    TestApp t(shell_);
    run_steps(t.app, context,
              {
                  [&] {
                    foreign_.install(shell_->web_view());
                    testing::load_uri(shell_->web_view(), "porvale://localhost/index.html?again");
                    next();
                  },
                  [&] { wait_for("location.search === '?again' && document.readyState === 'complete'"); },
                  // A refused image ends broken, which counts as complete too.
                  [&] { wait_for("document.getElementById('data').complete && document.getElementById('foreign').complete"); },
                  [&] {
                    eval("[typeof window.inlineRan, document.body.dataset.script,"
                         " document.getElementById('data').naturalWidth,"
                         " document.getElementById('foreign').naturalWidth]",
                         [foreign_allowed](const std::string& r) {
                           EXPECT_EQ(js(r), (nlohmann::json{"undefined", "ran", 1, foreign_allowed ? 1 : 0})) << r;
                         });
                  },
              });
  }
  ForeignImages foreign_;
};

TEST_F(PolicyTest, InlineScriptsAndForeignImagesAreRefusedDataImagesShown) {
  load_and_check(page_context(kBridgePage, kBridgeScript), false);
  EXPECT_EQ(foreign_.requests, 0);
}

TEST_F(PolicyTest, TheSameForeignImageLoadsWhereThePolicyAdmitsIt) {
  std::string policy(frame::kContentSecurityPolicy);
  policy = std::regex_replace(policy, std::regex("img-src 'self' data:"), "img-src 'self' data: foreignimg:");
  load_and_check(page_context(kBridgePage, kBridgeScript, policy), true);
  // WebKit may ask for an admitted image again on a loaded machine; that it is asked for at all is the point.
  EXPECT_GE(foreign_.requests, 1);
}

std::string nonce_of(const std::string& policy) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(policy, m, std::regex("style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)'(;|$)")))
      << policy;
  return m.size() > 1 ? m[1].str() : "";
}

TEST_F(PolicyReadingTest, EveryLoadHasItsOwnNonceAndThePageCarriesIt) {
  TestApp t(shell_);
  const auto context = page_context(kBridgePage, kBridgeScript);
  std::vector<std::string> page_nonces;
  auto read_nonce = [&] {
    eval("[document.querySelector('style').nonce, getComputedStyle(document.getElementById('root')).color]",
         [&](const std::string& r) {
           const auto j = js(r);
           page_nonces.push_back(j[0].get<std::string>());
           EXPECT_EQ(j[1], "rgb(1, 2, 3)") << "the page's own style element applies";
         });
  };
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                read_nonce,
                [&] { read_policy(); },
                [&] {
                  testing::load_uri(shell_->web_view(), "porvale://localhost/index.html?second");
                  next();
                },
                [&] { wait_for("location.search === '?second' && document.body.dataset.script === 'ran'"); },
                read_nonce,
                [&] { read_policy(); },
            });
  const auto& policies = policies_;
  ASSERT_EQ(policies.size(), 2u);
  ASSERT_EQ(page_nonces.size(), 2u);
  EXPECT_NE(nonce_of(policies[0]), nonce_of(policies[1]));
  EXPECT_EQ(page_nonces[0], nonce_of(policies[0]));
  EXPECT_EQ(page_nonces[1], nonce_of(policies[1]));
  EXPECT_NE(policies[0].find("script-src 'self' " + context.assets.script_hashes.front() + ";"), std::string::npos);
}

TEST_F(GtkWindowTest, NavigationAwayIsRefused) {
  TestApp t(shell_);
  testing::NavigationRecorder seen([this] { return shell_->web_view(); });
  const auto context = page_context(kBridgePage, kBridgeScript);
  // The shell decides while it is asked, so once the question is on record the answer is
  // given: a refused navigation starts no load and the page stays where it was.
  auto asked = [&seen](std::string uri) {
    return [&seen, uri] { return testing::NavigationRecorder::holds(seen.asked_navigations(), uri); };
  };
  auto still_on_the_page = [&](std::string uri) {
    return [&, uri] {
      EXPECT_FALSE(testing::NavigationRecorder::holds(seen.started_loads(), uri)) << uri;
      eval("location.href", [](const std::string& r) { EXPECT_EQ(r, "\"porvale://localhost/index.html\""); });
    };
  };
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] {
                  eval("location.href = 'https://example.org/elsewhere'; window.open('https://example.org/popup') === null",
                       [](const std::string& r) { EXPECT_EQ(r, "true") << "no new window"; });
                },
                [&] { wait_until(asked("https://example.org/elsewhere"), "the decision on the page's navigation"); },
                still_on_the_page("https://example.org/elsewhere"),
                [&] {
                  // A page that is not the embedded one may not call commands.
                  testing::load_uri(shell_->web_view(), "about:blank");
                  next();
                },
                [&] { wait_until(asked("about:blank"), "the decision on about:blank"); },
                still_on_the_page("about:blank"),
            });
  EXPECT_TRUE(testing::NavigationRecorder::holds(seen.started_loads(), "porvale://localhost/index.html"))
      << "the record sees the loads that do start";
}

// Asked to, the window has the web process collect the page's heap at once: objects the
// page let go of are gone, where an idle page would keep them for minutes.
TEST_F(GtkWindowTest, ThePageLetGoOfIsCollectedWhenTheWindowIsAsked) {
  TestApp t(shell_);
  const auto context = page_context(kBridgePage, kBridgeScript);
  const std::string collected = "window.refs.filter((r) => r.deref() === undefined).length";
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] {
                  // Made in a function of their own, so that nothing on the stack holds them.
                  eval("window.refs = (() => Array.from({length: 2000}, (_, i) => new WeakRef({i, name: 'r' + i})))(); 1",
                       [](const std::string&) {});
                },
                [&] { pause(200); },
                [&] {
                  eval(collected, [](const std::string& r) { EXPECT_EQ(r, "0") << "collected before it was asked"; });
                },
                [&] { eval("call('r1', {kind: 'invoke', cmd: 'release_memory', args: {}}); 1", [](const std::string&) {}); },
                [&] { wait_for("window.r1"); },
                [&] {
                  eval("window.r1", [](const std::string& r) {
                    EXPECT_EQ(js(r), js(R"({"ok": {"collected": true}})")) << "told it collected";
                  });
                },
                // At once: an idle page collects nothing in seconds on its own.
                [&] { wait_for(collected + " > 1900", 40); },
            });
}

// The window opens at its size, and however small it is asked to be, the page keeps its
// minimum (where every control of the real page stays in reach); between the two it
// follows the window.
TEST_F(GtkWindowTest, ThePageNeverGetsSmallerThanItsMinimum) {
  TestApp t(shell_);
  const auto context = page_context(kBridgePage, kBridgeScript);
  const int min_width = context.config.window.page_min_width;
  const int min_height = context.config.window.page_min_height;
  ASSERT_LT(min_width, context.config.window.width);
  ASSERT_LT(min_height, context.config.window.height);
  auto resize = [this](int width, int height) {
    return [this, width, height] {
      gtk_window_resize(GTK_WINDOW(shell_->window()), width, height);
      next();
    };
  };
  const std::string at_minimum =
      "innerWidth === " + std::to_string(min_width) + " && innerHeight === " + std::to_string(min_height);
  run_steps(t.app, context,
            {
                [&] { wait_for("document.body && document.body.dataset.script === 'ran'"); },
                [&] { wait_for("innerWidth === " + std::to_string(context.config.window.width)); },
                resize(200, 150),
                [&] { wait_for(at_minimum); },
                [&] {
                  GtkAllocation view{};
                  gtk_widget_get_allocation(GTK_WIDGET(shell_->web_view()), &view);
                  EXPECT_EQ(view.width, min_width);
                  EXPECT_EQ(view.height, min_height);
                  next();
                },
                resize(683, 700),
                [&] { wait_for("innerWidth === 683 && innerHeight > " + std::to_string(min_height)); },
                resize(min_width - 1, 700),
                [&] { wait_for("innerWidth === " + std::to_string(min_width)); },
            });
}

}  // namespace
}  // namespace porvale::app::shell::gtk
