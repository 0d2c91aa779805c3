// Building the application context: the program's fixed configuration and package facts
// with the embedded front-end table handed in by the build. `run` builds it on a thread
// of its own with an 8 MiB stack.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "shell/app_context.hpp"

namespace porvale::app::frame {

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;  // 8,388,608 bytes
inline constexpr std::string_view kAppIdentifier = "com.porvale.macos";
// The page's content policy before the shell adds the script hash and the style nonce.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' ipc: porvale://ipc";

// The context from the fixed configuration and the embedded table; an error text when
// the table cannot serve the page (it has files but no "/index.html").
tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets);

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it. Fails with
// the system's error code when the thread cannot be made.
tl::expected<void, int> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace porvale::app::frame
