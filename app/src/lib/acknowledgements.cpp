/*
 * Keeps a replaceable source for the acknowledgements text and writes a given text to a file that
 * is then opened. The source sits behind a mutex in one process-wide object, so installing and
 * reading may happen on different threads.
 */
#include "lib/acknowledgements.hpp"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace porvale::app {

namespace {

struct Provider {
  std::mutex mu;
  std::function<std::string()> text;
};

Provider& provider() {
  static Provider p;
  return p;
}

engine::Status write_whole_file(const std::filesystem::path& path, std::string_view text) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and O_TRUNC
  // drops an earlier copy. Mode 0600 applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return engine::fail(engine::EngineError::io(errno));
  // A write may take fewer bytes than asked: if 6 of 10 are accepted, the next round sends the
  // last 4 from offset 6.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return engine::fail(engine::EngineError::io(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return engine::fail(engine::EngineError::io(errno));
  return {};
}

}  // namespace

std::filesystem::path acknowledgements_path(const std::filesystem::path& temp_dir) {
  return temp_dir / fmt::format("{}.txt", kAcknowledgementsName);
}

void install_acknowledgements_text(std::function<std::string()> text) {
  auto& p = provider();
  std::lock_guard lk(p.mu);
  p.text = std::move(text);
}

std::string acknowledgements_text() {
  auto& p = provider();
  std::function<std::string()> text;
  {
    std::lock_guard lk(p.mu);
    // The function is copied under the lock and called after it is released, so a slow source, or
    // one that installs another, cannot block or deadlock here.
    text = p.text;
  }
  if (text) return text();
  return "# Porvale Acknowledgements\n\nThis build of Porvale carries no list of the packages it is built from.\n";
}

engine::Status write_and_open_acknowledgements(std::string_view text, const std::filesystem::path& temp_dir,
                                               const FileOpener& open) {
  const auto path = acknowledgements_path(temp_dir);
  // The opener runs only once the whole file is written and closed.
  if (auto written = write_whole_file(path, text); !written) return written;
  return open(path);
}

}  // namespace porvale::app
