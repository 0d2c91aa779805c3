// The start-up sweep of the temporary folder: the session logs of processes that are gone
// and the acknowledgements file, under exactly the names this program writes, and only
// when they are regular files of this user. The session logs of running instances and
// this process's own stay. Silent: it runs before the log exists, and every failure is
// ignored.
#pragma once

#include <filesystem>
#include <functional>

namespace porvale::app::frame {

void sweep_temp_folder(const std::filesystem::path& temp_dir, const std::filesystem::path& session_log);

// One step of a folder's listing: an entry's full path, an entry that could not be read
// (skipped), or the end of the listing.
struct ListingStep {
  enum class Kind { Entry, Unreadable, End };
  Kind kind = Kind::End;
  std::filesystem::path path;
};

// The sweep over a listing given step by step (sweep_temp_folder lists the folder).
void sweep_listing(const std::function<ListingStep()>& next, const std::filesystem::path& session_log);

}  // namespace porvale::app::frame
