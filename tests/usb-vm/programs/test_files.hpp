// Local test files for the guest programs: deterministic pseudo-random content of a
// given size (so a transfer that drops, repeats or reorders bytes is caught), and the
// comparison of two local files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace usbvm {

// Writes `size` bytes derived from `seed` to `path`; false when the file cannot be written.
bool write_pattern_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed);

// True when both files exist and hold the same bytes.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// The file's whole content (small files only).
std::string read_text(const std::filesystem::path& path);

}  // namespace usbvm
