#include "porvale/engine/scratch.hpp"

#include <sys/random.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>

#include <fmt/format.h>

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

// `name` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view name, std::size_t max) {
  if (name.size() <= max) return name;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

std::size_t stem_budget(std::string_view marker) { return kScratchNameMax - marker.size() - kScratchTokenLength; }

bool is_token(std::string_view t) {
  if (t.size() != kScratchTokenLength) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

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
  return fmt::format("{}{}{}", cut(target, stem_budget(marker)), marker, token);
}

std::string local_scratch_name(std::string_view target, std::string_view token) {
  return fmt::format(".{}{}{}", cut(target, stem_budget(kPartPrefix) - 1), kPartPrefix, token);
}

std::optional<ScratchParts> parse_scratch(std::string_view candidate) {
  if (candidate.size() < kScratchTokenLength) return std::nullopt;
  const std::string_view token = candidate.substr(candidate.size() - kScratchTokenLength);
  if (!is_token(token)) return std::nullopt;
  const std::string_view rest = candidate.substr(0, candidate.size() - kScratchTokenLength);
  for (std::string_view marker : {kIncomingPrefix, kOldPrefix}) {
    if (!rest.ends_with(marker)) continue;
    const std::string_view stem = rest.substr(0, rest.size() - marker.size());
    const std::size_t budget = stem_budget(marker);
    if (stem.empty() || stem.size() > budget || cut(stem, budget) != stem) return std::nullopt;
    // A cut never removes more than three bytes (the rest of one UTF-8 sequence).
    return ScratchParts{marker, stem, token, stem.size() + 3 < budget};
  }
  return std::nullopt;
}

std::optional<std::string_view> scratch_kind(std::string_view candidate, std::string_view target) {
  auto parts = parse_scratch(candidate);
  if (!parts || parts->stem != cut(target, stem_budget(parts->marker))) return std::nullopt;
  return parts->marker;
}

bool is_local_scratch_of(std::string_view candidate, std::string_view target) {
  const std::string expected_start = fmt::format(".{}{}", cut(target, stem_budget(kPartPrefix) - 1), kPartPrefix);
  if (candidate.size() != expected_start.size() + kScratchTokenLength || !candidate.starts_with(expected_start))
    return false;
  return is_token(candidate.substr(expected_start.size()));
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
