// Serving the embedded page: lookup by key, Brotli decompression, and for every ".html"
// load the Content-Security-Policy built from the configured policy, the script hashes
// and a fresh style nonce that also replaces the page's nonce placeholder. Toolkit-free,
// so the rules are tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "shell/app_context.hpp"

namespace porvale::app::shell::gtk {

// The origin the page is served from, and the text the page's style element carries in
// place of its nonce.
inline constexpr std::string_view kPageScheme = "porvale";
inline constexpr std::string_view kPageOrigin = "porvale://localhost";
inline constexpr std::string_view kNoncePlaceholder = "__PORVALE_STYLE_NONCE__";

// A Brotli stream's decompressed bytes; an error for a damaged stream.
tl::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// A random unsigned 64-bit number from the operating system's entropy source.
std::uint64_t random_nonce();

// `policy` with `script_hashes` added to script-src and "'nonce-<nonce>'" to style-src;
// a directive that receives sources and lacks 'self' gets it, a missing one is added.
std::string build_content_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                                 std::uint64_t nonce);

struct PageResponse {
  std::string body;
  std::string content_type;
  std::optional<std::string> content_policy;  // only for pages
};

// The asset for a request path ("/" is the configured page). Pages get the policy and a
// fresh nonce; scripts and style sheets are served unchanged. An error when the key is
// not in the table or its stream is damaged.
tl::expected<PageResponse, std::string> serve_asset(const AppContext& context, std::string_view path,
                                                    std::uint64_t nonce);

// Whether a URI belongs to the embedded page's origin ("porvale://localhost/...").
bool is_page_uri(std::string_view uri);

}  // namespace porvale::app::shell::gtk
