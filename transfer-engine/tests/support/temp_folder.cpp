/*
 * Makes a folder of its own under the system's temporary directory and removes it on destruction.
 */
#include "porvale/testing/temp_folder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace porvale::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "porvale-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Removing the entries needs the owner's rights on the folder, which a test may have taken away.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

}  // namespace porvale::testing
