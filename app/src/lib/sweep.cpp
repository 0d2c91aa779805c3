#include "lib/sweep.hpp"

#include <string_view>
#include <system_error>

#include <unistd.h>

#include "logging/utf8.hpp"

namespace porvale::app {

namespace {

constexpr std::string_view kSessionPrefix = "porvale-session-";
constexpr std::string_view kSessionSuffix = ".log";
constexpr std::string_view kAcknowledgementsPrefix = "Porvale Acknowledgements";

bool is_swept_name(std::string_view name) {
  if (name.starts_with(kSessionPrefix) && name.ends_with(kSessionSuffix) &&
      name.size() >= kSessionPrefix.size() + kSessionSuffix.size())
    return true;
  return name.starts_with(kAcknowledgementsPrefix);
}

}  // namespace

void sweep_temp_folder(const std::filesystem::path& temp_dir, const std::filesystem::path& session_log) {
  std::error_code ec;
  std::filesystem::directory_iterator it(temp_dir, ec);
  if (ec) return;
  const std::filesystem::directory_iterator end;
  for (; it != end; it.increment(ec)) {
    if (ec) return;  // the listing broke off: stop, as when it cannot be listed
    const std::filesystem::path& path = it->path();
    if (path == session_log) continue;  // compared component by component
    const std::string name = path.filename().string();
    if (name.empty() || !logging::is_valid_utf8(name)) continue;
    if (!is_swept_name(name)) continue;
    // Removed as a file: unlink() refuses a folder, which then stays.
    (void)::unlink(path.c_str());
  }
}

}  // namespace porvale::app
