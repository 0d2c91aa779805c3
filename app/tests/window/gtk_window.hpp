// Runs the GTK shell for one test on the test's main thread, with a scripted sequence of
// steps: each step does something (load a page, run a script, choose a menu item) and
// calls `next()` when it is done; `wait_for` polls a script until it is true. A test that
// runs longer than its limit fails and closes the window.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "frame/app_context.hpp"
#include "shell/app_context.hpp"
#include "frame/application.hpp"
#include "window/gtk_shell.hpp"
#include "web_view_probe.hpp"

namespace porvale::app::testing {

inline std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

inline std::string sha256_source(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// A context serving the given page and script (and a style sheet) under the program's
// configuration, unless `policy` replaces its content policy.
inline shell::AppContext page_context(const std::string& html, const std::string& script,
                               std::optional<std::string> policy = std::nullopt) {
  shell::AssetTable table;
  table.assets.push_back({"/index.html", "text/html", brotli(html)});
  table.assets.push_back({"/assets/index-test.js", "text/javascript", brotli(script)});
  table.assets.push_back({"/assets/index-test.css", "text/css", brotli("body { margin: 0; }")});
  table.script_hashes.push_back(sha256_source(script));
  auto context = frame::build_app_context(std::move(table));
  EXPECT_TRUE(context) << (context ? "" : context.error());
  if (policy) context->config.content_security_policy = *policy;
  return std::move(*context);
}

// A page script that records events in window.events and answers call(key, message) in
// window[key] as {ok: value} or {err: text}.
inline const char* const kBridgeScript = R"(
window.events = [];
window.__porvale_emit = (name, payload) => window.events.push([name, payload]);
document.body.dataset.script = "ran";
window.call = (key, message) => window.webkit.messageHandlers.porvale.postMessage(message).then(
  (answer) => {
    // The events that ride in the answer come first, as the page's bridge hands them on.
    if (typeof answer.events === "string") for (const [name, payload] of JSON.parse(answer.events)) window.__porvale_emit(name, payload);
    window[key] = "error" in answer ? {err: answer.error} : {ok: answer.value};
  },
  (error) => { window[key] = {err: typeof error === "string" ? error : error.message}; });
)";

// Key order does not matter when comparing the page's values.
inline nlohmann::json js(const std::string& text) { return nlohmann::json::parse(text); }

class GtkWindowTest : public ::testing::Test {
 protected:
  using Step = std::function<void()>;

  // Runs the shell with `context` and the steps; fails the test after `limit`, which only
  // has to hold on a loaded two-core machine: every step waits on its own condition.
  void run_steps(frame::Application& app, const shell::AppContext& context, std::vector<std::function<void()>> steps,
                 std::chrono::seconds limit = std::chrono::seconds(120)) {
    steps_ = std::move(steps);
    shell_->on_started([this] { next(); });
    const guint timer = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(limit).count()),
        +[](gpointer self) -> gboolean {
          auto* t = static_cast<GtkWindowTest*>(self);
          ADD_FAILURE() << "the window test ran out of time at step " << t->at_;
          t->timer_ = 0;
          t->shell_->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    timer_ = timer;
    auto ran = app.run(context);
    ASSERT_TRUE(ran) << ran.error();
    if (timer_ != 0) g_source_remove(timer_);
    EXPECT_EQ(at_, steps_.size()) << "not every step ran";
  }

  // Runs the next step, or closes the window after the last.
  void next() {
    if (at_ >= steps_.size() || ::testing::Test::HasFatalFailure()) {
      shell_->quit();
      return;
    }
    auto step = steps_[at_++];
    // Each step starts from the loop, never inside the previous step's callback.
    auto* held = new Step(std::move(step));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<Step*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, +[](gpointer data) { delete static_cast<Step*>(data); });
  }

  // Runs `script` and hands its JSON result to `check`, then goes on.
  void eval(const std::string& script, std::function<void(const std::string&)> check) {
    evaluate(shell_->web_view(), script, [this, check, script](tl::expected<std::string, std::string> result) {
      if (!result)
        ADD_FAILURE() << script << ": " << result.error();
      else
        check(*result);
      next();
    });
  }

  // Runs `job` once, 50 ms from now, on the loop: the polling helpers' next look.
  static void after_poll(std::function<void()> job) {
    g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
          auto* held = static_cast<std::function<void()>*>(data);
          (*held)();
          delete held;
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)));
  }

  // Polls `condition` (a script) every 50 ms until it is true, then goes on.
  void wait_for(const std::string& condition, int tries = 1200) {
    evaluate(shell_->web_view(), "!!(" + condition + ")", [this, condition, tries](tl::expected<std::string, std::string> r) {
      if (r && *r == "true") return next();
      if (tries <= 0) {
        ADD_FAILURE() << "never became true: " << condition;
        return next();
      }
      after_poll([this, condition, tries] { wait_for(condition, tries - 1); });
    });
  }

  // Polls `ready` (on the loop) every 50 ms until it is true, then goes on.
  void wait_until(std::function<bool()> ready, std::string what, int tries = 1200) {
    if (ready()) return next();
    if (tries <= 0) {
      ADD_FAILURE() << "never came: " << what;
      return next();
    }
    after_poll([this, ready = std::move(ready), what = std::move(what), tries]() mutable {
      wait_until(std::move(ready), std::move(what), tries - 1);
    });
  }

  // Goes on after `ms` of the loop running.
  void pause(guint ms) {
    g_timeout_add(
        ms,
        +[](gpointer self) -> gboolean {
          static_cast<GtkWindowTest*>(self)->next();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  std::shared_ptr<shell::gtk::GtkShell> shell_ = std::make_shared<shell::gtk::GtkShell>();
  std::vector<std::function<void()>> steps_;
  std::size_t at_ = 0;
  guint timer_ = 0;
};

}  // namespace porvale::app::testing
