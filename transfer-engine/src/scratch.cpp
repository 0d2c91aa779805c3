#include "porvale/engine/scratch.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::engine {
namespace {

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
  // getrandom cannot fail for 8 bytes once the pool is ready; a seeded generator still
  // keeps tokens apart should it ever do so.
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}() ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::lock_guard lk(mu);
  return rng();
}

// A backup keeps the end of a cut name and a new copy its beginning (see scratch.hpp).
std::string_view cut_for(std::string_view marker, std::string_view name, std::size_t max) {
  return marker == kOldPrefix ? utf8_suffix(name, max) : utf8_prefix(name, max);
}

// The final name's extension, carried at the end of a device scratch name so that a device
// typing a new Object from its name (as umtprd and Android's media store do) types the copy
// as what it will become. A leading dot is no extension; one too long to carry is left out.
bool is_carried_extension(std::string_view ext) {
  return ext.size() >= 2 && ext.size() <= kScratchExtensionMax && ext[0] == '.' &&
         ext.find('.', 1) == std::string_view::npos;
}
std::string_view carried_extension(std::string_view target) {
  const auto dot = target.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = target.substr(dot);
  return is_carried_extension(ext) ? ext : std::string_view{};
}

// FNV-1a: stable across runs and builds, which a name left on a device needs.
std::string name_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", h);
}

// Bytes left for the stem beside the marker, the token, the hash of a cut name and the extension.
std::size_t stem_budget(std::string_view marker, std::size_t tail) {
  return kScratchNameMax - marker.size() - kScratchTokenLength - tail;
}
std::size_t stem_budget(std::string_view marker) { return stem_budget(marker, 0); }

bool is_hex(std::string_view t) {
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_token(std::string_view t) { return t.size() == kScratchTokenLength && is_hex(t); }

std::mutex& live_mutex() {
  static std::mutex mu;
  return mu;
}
std::set<std::string, std::less<>>& live_tokens() {
  static std::set<std::string, std::less<>> tokens;
  return tokens;
}

}  // namespace

std::string scratch_token() { return fmt::format("{:016x}{:016x}", random_u64(), random_u64()); }

std::string scratch_name(std::string_view target, std::string_view marker, std::string_view token) {
  const std::string_view ext = carried_extension(target);
  if (target.size() <= stem_budget(marker, ext.size())) return fmt::format("{}{}{}{}", target, marker, token, ext);
  // Cut: the hash tells this name's scratch names from those of a name that begins or ends alike.
  const std::size_t tail = kScratchHashSeparator.size() + kScratchHashLength + ext.size();
  return fmt::format("{}{}{}{}{}{}", cut_for(marker, target, stem_budget(marker, tail)), marker, token,
                     kScratchHashSeparator, name_hash(target), ext);
}

std::string local_scratch_name(std::string_view target, std::string_view token) {
  return fmt::format(".{}{}{}", utf8_prefix(target, stem_budget(kPartPrefix) - 1), kPartPrefix, token);
}

namespace {

// `rest` (a candidate without its extension) as stem + marker + token [+ "-" + hash].
std::optional<ScratchParts> parse_before_extension(std::string_view candidate, std::string_view rest,
                                                   std::string_view ext) {
  std::string_view hash;
  const std::size_t hashed = kScratchHashSeparator.size() + kScratchHashLength;
  if (rest.size() > hashed && rest.substr(rest.size() - hashed).starts_with(kScratchHashSeparator) &&
      is_hex(rest.substr(rest.size() - kScratchHashLength))) {
    hash = rest.substr(rest.size() - kScratchHashLength);
    rest.remove_suffix(hashed);
  }
  if (rest.size() < kScratchTokenLength) return std::nullopt;
  const std::string_view token = rest.substr(rest.size() - kScratchTokenLength);
  if (!is_token(token)) return std::nullopt;
  rest.remove_suffix(kScratchTokenLength);
  for (std::string_view marker : {kIncomingPrefix, kOldPrefix}) {
    if (!rest.ends_with(marker)) continue;
    const std::string_view stem = rest.substr(0, rest.size() - marker.size());
    if (stem.empty()) return std::nullopt;
    if (hash.empty()) {
      // Whole: exactly the name this stem makes (its own extension, and short enough not to be cut).
      if (scratch_name(stem, marker, token) != candidate) return std::nullopt;
      return ScratchParts{marker, stem, token, {}, true};
    }
    const std::size_t budget = stem_budget(marker, hashed + ext.size());
    // A cut never removes more than three bytes beyond the budget (the rest of one UTF-8 sequence).
    if (stem.size() > budget || stem.size() + 3 < budget || is_utf8_continuation(stem.front())) return std::nullopt;
    return ScratchParts{marker, stem, token, hash, false};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ScratchParts> parse_scratch(std::string_view candidate) {
  if (candidate.size() > kScratchNameMax) return std::nullopt;
  if (auto parts = parse_before_extension(candidate, candidate, {})) return parts;
  const auto dot = candidate.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = candidate.substr(dot);
  if (!is_carried_extension(ext)) return std::nullopt;
  return parse_before_extension(candidate, candidate.substr(0, dot), ext);
}

std::optional<std::string_view> scratch_kind(std::string_view candidate, std::string_view target) {
  auto parts = parse_scratch(candidate);
  // Only the very name `target` makes with that token: a cut one carries `target`'s hash.
  if (!parts || scratch_name(target, parts->marker, parts->token) != candidate) return std::nullopt;
  return parts->marker;
}

std::optional<std::string> joined_target(std::string_view backup, std::string_view copy) {
  const auto b = parse_scratch(backup);
  const auto c = parse_scratch(copy);
  if (!b || !c || b->marker != kOldPrefix || c->marker != kIncomingPrefix || b->stem_whole || c->stem_whole ||
      b->token != c->token || b->hash != c->hash)
    return std::nullopt;
  // The name is the copy's beginning followed by the backup's end, the two overlapping by
  // some bytes; only a name that makes both scratch names exactly (its hash included) counts.
  const std::string_view head = c->stem;
  const std::string_view tail = b->stem;
  std::optional<std::string> found;
  for (std::size_t overlap = 0; overlap < std::min(head.size(), tail.size()); ++overlap) {
    if (head.substr(head.size() - overlap) != tail.substr(0, overlap)) continue;
    std::string target = fmt::format("{}{}", head, tail.substr(overlap));
    // Only sanitised names of at most 255 bytes are ever given scratch names.
    if (sanitize_filename(target) != target || scratch_name(target, kOldPrefix, b->token) != backup ||
        scratch_name(target, kIncomingPrefix, c->token) != copy)
      continue;
    if (found) return std::nullopt;
    found = std::move(target);
  }
  return found;
}

std::string_view local_scratch_stem(std::string_view target) { return utf8_prefix(target, stem_budget(kPartPrefix) - 1); }

std::optional<std::string_view> local_scratch_stem_in(std::string_view candidate) {
  if (candidate.size() <= 1 + kPartPrefix.size() + kScratchTokenLength || candidate.front() != '.') return std::nullopt;
  if (!is_token(candidate.substr(candidate.size() - kScratchTokenLength))) return std::nullopt;
  const std::string_view rest = candidate.substr(1, candidate.size() - 1 - kScratchTokenLength);
  if (!rest.ends_with(kPartPrefix)) return std::nullopt;
  return rest.substr(0, rest.size() - kPartPrefix.size());
}

bool is_local_scratch_of(std::string_view candidate, std::string_view target) {
  const auto stem = local_scratch_stem_in(candidate);
  return stem && *stem == local_scratch_stem(target);
}

LiveToken::LiveToken() {
  std::lock_guard lk(live_mutex());
  do {
    value_ = scratch_token();
  } while (!live_tokens().insert(value_).second);
}

LiveToken::~LiveToken() {
  std::lock_guard lk(live_mutex());
  live_tokens().erase(value_);
}

bool LiveToken::is_live(std::string_view token) {
  std::lock_guard lk(live_mutex());
  return live_tokens().contains(token);
}

}  // namespace porvale::engine
