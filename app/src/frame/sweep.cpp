#include "frame/sweep.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "frame/acknowledgements.hpp"
#include "logging/log_paths.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::app::frame {

namespace {

// A folder whose listing keeps failing is left after this many failed reads in a row.
constexpr int kUnreadableInARow = 16;

// A process that is gone can no longer write its log; one that runs (ours or another
// user's, which kill() answers with EPERM) keeps it.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool is_leftover(std::string_view name) {
  if (name == acknowledgements_path({}).filename().native()) return true;
  const auto pid = logging::session_log_pid(name);
  return pid && process_gone(*pid);
}

// Only regular files of this user: a file someone else put in a shared folder stays.
bool is_own_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

void sweep_listing(const std::function<ListingStep()>& next, const std::filesystem::path& session_log) {
  for (ListingStep step = next(); step.kind != ListingStep::Kind::End; step = next()) {
    if (step.kind == ListingStep::Kind::Unreadable) continue;  // skipped; the others are still swept
    const std::filesystem::path& path = step.path;
    if (path == session_log) continue;  // compared component by component
    const std::string name = path.filename().string();
    if (name.empty() || !engine::is_valid_utf8(name)) continue;
    if (!is_leftover(name) || !is_own_file(path)) continue;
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

}  // namespace porvale::app::frame
