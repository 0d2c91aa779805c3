/*
 * Turns a request path into the bytes of an embedded asset and, for pages, the policy text that
 * goes with them. serve_asset drives the rest: it finds the asset, decompresses it, and for a
 * ".html" key writes the nonce into the body and hands the same number to build_content_policy.
 * That function splits the configured policy into directives, adds the sources and joins them
 * again. Nothing here keeps state between calls, and the nonce comes in as an argument, so a fresh
 * one per page load is up to the caller.
 */
#include "window/page_server.hpp"

#include <cerrno>

#include <sys/random.h>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace porvale::app::shell::gtk {

tl::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return tl::unexpected(std::string("cannot start the Brotli decoder"));
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[64 * 1024];
  // Each round drains at most one 64 KiB buffer: 150000 bytes of output take three, 65536 + 65536
  // + 18928. A stream cut short, or empty input, ends the loop with a request for more input,
  // which is not success.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream count as damage too: an asset is exactly one stream
  // with nothing behind it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    return tl::unexpected(std::string("the embedded file is damaged"));
  return out;
}

std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  auto* p = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    // getrandom may deliver fewer bytes than asked, so each round fills the rest from where the
    // last one stopped.
    const ssize_t n = ::getrandom(p + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the entropy source there is no unguessable nonce: stop rather than serve
      // a predictable one.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  return value;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct DirectiveText {
  std::string name;
  std::vector<std::string> sources;
};

// Splits at ';' and then at spaces, the first word of a part becoming the name: "img-src 'self'
// data:; ;" gives one directive with two sources, since empty parts are dropped. Directives keep
// their order.
std::vector<DirectiveText> parse(std::string_view policy) {
  std::vector<DirectiveText> out;
  while (!policy.empty()) {
    const auto semi = policy.find(';');
    std::string_view part = trim(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    if (part.empty()) continue;
    DirectiveText d;
    while (!part.empty()) {
      const auto sp = part.find(' ');
      std::string_view word = part.substr(0, sp);
      part = sp == std::string_view::npos ? std::string_view{} : trim(part.substr(sp + 1));
      if (word.empty()) continue;
      if (d.name.empty())
        d.name = std::string(word);
      else
        d.sources.emplace_back(word);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// An empty source list leaves the policy untouched, so a page without script hashes does not gain
// a script-src.
void add_sources(std::vector<DirectiveText>& policy, std::string_view name, const std::vector<std::string>& sources) {
  if (sources.empty()) return;
  DirectiveText* d = nullptr;
  for (auto& existing : policy)
    if (existing.name == name) d = &existing;
  if (d == nullptr) d = &policy.emplace_back(DirectiveText{std::string(name), {}});
  bool has_self = false;
  for (const auto& s : d->sources) has_self = has_self || s == "'self'";
  // A directive just added has no sources yet, so it gets 'self' here too; otherwise the new hash
  // or nonce would be all it allows.
  if (!has_self) d->sources.insert(d->sources.begin(), "'self'");
  d->sources.insert(d->sources.end(), sources.begin(), sources.end());
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first: for a shorter string the subtraction would wrap and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// With the policy "default-src 'self'", the one hash "'sha256-abc'" and nonce 7 the result is
// "default-src 'self'; script-src 'self' 'sha256-abc'; style-src 'self' 'nonce-7'". Hashes are
// copied as they are, so they must arrive with their quotes.
std::string build_content_policy(std::string_view policy, const std::vector<std::string>& script_hashes,
                                 std::uint64_t nonce) {
  auto directives = parse(policy);
  add_sources(directives, "script-src", script_hashes);
  add_sources(directives, "style-src", {fmt::format("'nonce-{}'", nonce)});
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

tl::expected<PageResponse, std::string> serve_asset(const AppContext& context, std::string_view path,
                                                    std::uint64_t nonce) {
  std::string key(path);
  if (key.empty() || key == "/") key = "/" + context.config.window.page;
  const EmbeddedAsset* asset = context.assets.find(key);
  if (asset == nullptr) return tl::unexpected(fmt::format("{} is not part of the page", key));
  auto body = brotli_decompress(asset->brotli);
  if (!body) return tl::unexpected(fmt::format("{}: {}", key, body.error()));
  PageResponse response{std::move(*body), asset->content_type, std::nullopt};
  if (ends_with(key, ".html")) {
    const std::string nonce_text = std::to_string(nonce);
    // The search resumes behind the text just inserted, so every placeholder is replaced once. The
    // nonce is written in decimal here and in the policy; the two must match or the browser drops
    // the style.
    for (auto at = response.body.find(kNoncePlaceholder); at != std::string::npos;
         at = response.body.find(kNoncePlaceholder, at + nonce_text.size()))
      response.body.replace(at, kNoncePlaceholder.size(), nonce_text);
    response.content_policy =
        build_content_policy(context.config.content_security_policy, context.assets.script_hashes, nonce);
  }
  return response;
}

bool is_page_uri(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix || uri == kPageOrigin;
}

}  // namespace porvale::app::shell::gtk
