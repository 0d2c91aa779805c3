// Helpers for tests that work in real temporary folders: the shared temporary folder and
// local file helpers under the app tests' names, and processes that have ended.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "porvale/testing/local_files.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::app::testing {

using porvale::testing::names_in;
using porvale::testing::read_file;
using porvale::testing::TempFolder;
using porvale::testing::write_file;

// The id of a process that has ended and been reaped, for files named after a process
// that no longer runs.
inline pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace porvale::app::testing
