// Small helpers for tests that work with real local files and device bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace porvale::testing {

// Writes `text` to `p`, making the folders above it first.
void write_file(const std::filesystem::path& p, const std::string& text);
// The whole content of `p`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// The names in a local folder, sorted (shows leftovers of staged files).
std::vector<std::string> names_in(const std::filesystem::path& folder);

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace porvale::testing
