#include "transfers/dragout/drop_destinations.hpp"

#include <filesystem>
#include <set>
#include <system_error>

#include "porvale/engine/names.hpp"

namespace porvale::app::transfers::dragout {
namespace {

namespace fs = std::filesystem;

// Whether anything (a dangling link included) stands at the path.
bool taken_on_disk(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

std::vector<std::string> drop_destinations(const std::string& chosen, const std::vector<shell::DragItem>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  if (chosen.empty()) {
    out.assign(items.size(), std::string());
    return out;
  }
  const fs::path first(chosen);
  const fs::path folder = first.parent_path();
  std::set<fs::path> given{first};
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0) {
      out.push_back(chosen);
      continue;
    }
    // The promised name is made safe again, so no name can reach outside the folder.
    const fs::path wanted = folder / engine::sanitize_filename(items[i].name);
    fs::path path = wanted;
    auto taken = [&](const fs::path& p) { return given.contains(p) || taken_on_disk(p); };
    for (int n = 2; taken(path) && n <= 999; ++n) path = engine::candidate_path(wanted, n);
    if (taken(path)) path = engine::last_resort_path(wanted);
    given.insert(path);
    out.push_back(path.string());
  }
  return out;
}

}  // namespace porvale::app::transfers::dragout
