// Names and local paths: safe names for the Mac and the device, free names when the
// wanted one is taken, local path checks, free-space checks and scratch-name tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "porvale/engine/error.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/engine/utf8.hpp"
#include "porvale/mtp/port.hpp"

namespace porvale::engine {

// The longest name a local folder holds (NAME_MAX).
inline constexpr std::size_t kNameMax = 255;

// Replaces the nine characters " * / : < > ? \ | and every control character (NUL
// included) with "_"; "" and all-dot names become underscores; a name over 255 bytes is
// cut to 255, from the stem so that the extension stays.
std::string sanitize_filename(std::string_view name);

// The path unchanged when nothing answers to it, else the first free "stem N.ext" / "stem N"
// (the stem cut so that a candidate stays within 255 bytes).
// An entry counts as present when the name itself exists, a dangling symbolic link included
// (it is never followed), so a later create cannot write through a link.
std::filesystem::path unique_path(const std::filesystem::path& path);
// The candidate of unique_path for `counter` (2 to 999), in the path's folder.
std::filesystem::path candidate_path(const std::filesystem::path& path, int counter);
// unique_path's last candidate: the nanoseconds since the UNIX epoch (or "copy") as counter.
std::filesystem::path last_resort_path(const std::filesystem::path& path);

// The name unchanged when `taken` does not hold it, else the first free candidate.
std::string unique_name(const std::set<std::string>& taken, const std::string& name);

// Empty, NUL-holding, relative or climbing ("..") paths are refused with InvalidPath, in
// that order.
Status validate_local_path(std::string_view path);

// Passes when the storage's free space is unknown (0) or at least `needed`.
Status check_free_space(const mtp::StorageInfo& storage, std::uint64_t needed, std::string_view name);

// The last component of `path` as UTF-8 text, when it has one and it is valid UTF-8.
std::optional<std::string> last_component_utf8(const std::filesystem::path& path);

Result<std::string> filename_or_invalid(const std::optional<std::string>& component, const std::filesystem::path& path);
Result<std::string> folder_name_or_invalid(const std::optional<std::string>& component,
                                           const std::filesystem::path& path);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
inline std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace porvale::engine
