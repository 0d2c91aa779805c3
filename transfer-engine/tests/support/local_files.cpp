/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged, and lists folders without
 * descending.
 */
#include "porvale/testing/local_files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace porvale::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // Replaces earlier content; the temporary stream flushes and closes at the end of this
  // statement.
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no set order.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace porvale::testing
