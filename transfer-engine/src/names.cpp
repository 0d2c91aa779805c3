#include "porvale/engine/names.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "porvale/engine/clipped_value.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::engine {
namespace {

constexpr int kFirstCounter = 2;
constexpr int kLastCounter = 999;

// The last component of a path the way a path's components read: trailing separators
// and "." steps do not count; "..", "/" and "" have no last component. `parent` is what
// stands before it.
struct LastComponent {
  std::string parent;
  std::optional<std::string> name;
};

LastComponent split_last(const std::string& native) {
  std::string p = native;
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() >= 2 && p.ends_with("/.")) { p.resize(p.size() - 1); continue; }
    break;
  }
  const auto slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  if (name.empty() || name == "." || name == "..") return {parent, std::nullopt};
  return {parent, name};
}

struct StemExt {
  std::string stem;
  std::optional<std::string> ext;
};

// Stem and extension of a name: no extension for "..", for a name whose only dot leads,
// and for a name without a dot; else the last dot splits (a trailing dot gives an empty
// extension). A missing or non-UTF-8 stem reads "untitled"; a non-UTF-8 extension is absent.
StemExt split_name(const std::optional<std::string>& name) {
  if (!name) return {"untitled", std::nullopt};
  const std::string& n = *name;
  StemExt out;
  const auto dot = n.rfind('.');
  if (n == ".." || dot == std::string::npos || dot == 0) {
    out.stem = n;
  } else {
    out.stem = n.substr(0, dot);
    out.ext = n.substr(dot + 1);
  }
  if (!is_valid_utf8(out.stem)) out.stem = "untitled";
  if (out.ext && !is_valid_utf8(*out.ext)) out.ext.reset();
  return out;
}

// The stem is cut so that the candidate fits a file name; a long extension is kept whole
// only while there is room for it.
std::string candidate(const StemExt& s, std::string_view counter) {
  const std::string tail = s.ext ? fmt::format(" {}.{}", counter, *s.ext) : fmt::format(" {}", counter);
  if (s.stem.size() + tail.size() <= kNameMax) return s.stem + tail;
  if (tail.size() < kNameMax) return std::string(utf8_prefix(s.stem, kNameMax - tail.size())) + tail;
  return std::string(utf8_prefix(s.stem + tail, kNameMax));
}

// Nanoseconds since the UNIX epoch by the system clock, or "copy" before the epoch.
std::string last_resort_counter() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return "copy";
  return std::to_string(ns);
}

// Whether anything at all answers to the path. The entry itself is asked, not what a
// symbolic link points to: a dangling link is taken, so the name is never written through.
bool entry_exists(const std::filesystem::path& p) {
  const std::string& native = p.native();
  if (native.find('\0') != std::string::npos) return false;  // the later create refuses it
  struct stat st {};
  return ::lstat(native.c_str(), &st) == 0;
}

std::filesystem::path join(const std::string& parent, const std::string& name) {
  if (parent.empty()) return std::filesystem::path(name);
  return std::filesystem::path(parent) / name;
}

}  // namespace

std::string sanitize_filename(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default:
        // A NUL would cut the name short; the other controls make names nobody can type.
        if (u < 0x20 || u == 0x7F) c = '_';
        break;
    }
  }
  if (out.empty()) return "_";
  if (out.find_first_not_of('.') == std::string::npos) return std::string(out.size(), '_');
  if (out.size() <= kNameMax) return out;
  const auto dot = out.rfind('.');
  const std::size_t ext_size = dot == std::string::npos || dot == 0 ? 0 : out.size() - dot;
  if (ext_size == 0 || ext_size >= kNameMax) return std::string(utf8_prefix(out, kNameMax));
  return std::string(utf8_prefix(std::string_view(out).substr(0, dot), kNameMax - ext_size)) + out.substr(dot);
}

std::filesystem::path candidate_path(const std::filesystem::path& path, int counter) {
  const LastComponent last = split_last(path.native());
  const StemExt parts = split_name(last.name);
  return join(last.parent, candidate(parts, std::to_string(counter)));
}

std::filesystem::path last_resort_path(const std::filesystem::path& path) {
  const LastComponent last = split_last(path.native());
  return join(last.parent, candidate(split_name(last.name), last_resort_counter()));
}

std::filesystem::path unique_path(const std::filesystem::path& path) {
  if (!entry_exists(path)) return path;
  for (int n = kFirstCounter; n <= kLastCounter; ++n) {
    auto p = candidate_path(path, n);
    if (!entry_exists(p)) return p;
  }
  return last_resort_path(path);
}

std::string unique_name(const std::set<std::string>& taken, const std::string& name) {
  if (!taken.contains(name)) return name;
  const StemExt parts = split_name(name);
  for (int n = kFirstCounter; n <= kLastCounter; ++n) {
    std::string c = candidate(parts, std::to_string(n));
    if (!taken.contains(c)) return c;
  }
  return candidate(parts, last_resort_counter());
}

Status validate_local_path(std::string_view path) {
  if (path.empty()) return fail(EngineError::invalid_path("empty path"));
  if (path.find('\0') != std::string_view::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  if (path.front() != '/')
    return fail(EngineError::invalid_path(fmt::format("local path must be absolute: {}", clip_for_echo(path))));
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..")
      return fail(EngineError::invalid_path(
          fmt::format("local path must not climb out of its directory: {}", clip_for_echo(path))));
    start = end + 1;
  }
  return {};
}

Status check_free_space(const mtp::StorageInfo& storage, std::uint64_t needed, std::string_view name) {
  if (storage.free_space == 0 || storage.free_space >= needed) return {};
  return fail(EngineError::invalid_path(
      fmt::format("storage has {} bytes free, need {} for {}", storage.free_space, needed, name)));
}

std::optional<std::string> last_component_utf8(const std::filesystem::path& path) {
  auto name = split_last(path.native()).name;
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return name;
}

Result<std::string> filename_or_invalid(const std::optional<std::string>& component, const std::filesystem::path& path) {
  if (component) return *component;
  return fail(EngineError::invalid_path(fmt::format("unusable filename: {}", path_text(path))));
}

Result<std::string> folder_name_or_invalid(const std::optional<std::string>& component,
                                           const std::filesystem::path& path) {
  if (component) return *component;
  return fail(EngineError::invalid_path(fmt::format("unusable folder name: {}", path_text(path))));
}

}  // namespace porvale::engine
