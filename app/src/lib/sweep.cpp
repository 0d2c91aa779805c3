/*
 * Reads a folder entry by entry and unlinks the entries whose names match a few fixed patterns,
 * sparing one given path. Reading and deleting are split: sweep_temp_folder opens the folder and
 * supplies a callback, and sweep_listing pulls one step at a time from it until End. The callback
 * refers to the open directory and the failure count, so both have to outlive the loop.
 */
#include "lib/sweep.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "logging/utf8.hpp"

namespace porvale::app {

namespace {

constexpr std::string_view kSessionPrefix = "porvale-session-";
constexpr std::string_view kSessionSuffix = ".log";
constexpr std::string_view kAcknowledgementsPrefix = "Porvale Acknowledgements";
// A folder whose listing keeps failing is left after this many failed reads in a row.
constexpr int kUnreadableInARow = 16;

bool is_swept_name(std::string_view name) {
  if (name.starts_with(kSessionPrefix) && name.ends_with(kSessionSuffix) &&
      name.size() >= kSessionPrefix.size() + kSessionSuffix.size())
    return true;
  return name.starts_with(kAcknowledgementsPrefix);
}

}  // namespace

void sweep_listing(const std::function<ListingStep()>& next, const std::filesystem::path& session_log) {
  for (ListingStep step = next(); step.kind != ListingStep::Kind::End; step = next()) {
    if (step.kind == ListingStep::Kind::Unreadable) continue;  // skipped; the others are still swept
    const std::filesystem::path& path = step.path;
    // The comparison is purely lexical, with no links resolved, so the log is spared only when
    // session_log is spelled as temp_dir plus its file name.
    if (path == session_log) continue;  // compared component by component
    const std::string name = path.filename().string();
    if (name.empty() || !logging::is_valid_utf8(name)) continue;
    if (!is_swept_name(name)) continue;
    // Removed as a file: unlink() refuses a folder, which then stays.
    (void)::unlink(path.c_str());
  }
}

void sweep_temp_folder(const std::filesystem::path& temp_dir, const std::filesystem::path& session_log) {
  DIR* dir = ::opendir(temp_dir.c_str());
  if (dir == nullptr) return;
  int failed_in_a_row = 0;
  sweep_listing(
      [&]() -> ListingStep {
        for (;;) {
          // readdir returns null both at the end and on an error, and leaves errno untouched at
          // the end, so a value left by an earlier unlink would look like a failed read.
          errno = 0;
          const dirent* entry = ::readdir(dir);
          if (entry == nullptr) {
            if (errno == 0 || ++failed_in_a_row >= kUnreadableInARow) return {};
            return {ListingStep::Kind::Unreadable, {}};
          }
          failed_in_a_row = 0;
          if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
          return {ListingStep::Kind::Entry, temp_dir / entry->d_name};
        }
      },
      session_log);
  ::closedir(dir);
}

}  // namespace porvale::app
