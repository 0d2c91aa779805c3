#include "frame/acknowledgements.hpp"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace porvale::app::frame {

namespace {

// Fresh scratch names tried before giving up when each one is taken.
constexpr int kScratchAttempts = 8;

struct Provider {
  std::mutex mu;
  std::function<std::string()> text;
};

Provider& provider() {
  static Provider p;
  return p;
}

// Writes `text` to a fresh file at `path` (never an existing entry), removed again when
// the write fails. The descriptor stays open for the caller.
engine::Result<int> write_fresh_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(engine::EngineError::io(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      (void)::unlink(path.c_str());
      return tl::unexpected(engine::EngineError::io(err));
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

// A hidden sibling of `path` that nothing holds yet, with `text` written to it.
struct Scratch {
  std::filesystem::path path;
  int fd = -1;
};

engine::Result<Scratch> write_scratch(const std::filesystem::path& path, std::string_view text) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    // Unpredictable, so a name planted in a shared folder cannot block every attempt.
    const auto tail = (static_cast<std::uint64_t>(random()) << 32) | random();
    const auto scratch =
        path.parent_path() / fmt::format(".{}.pv-incoming-{}", path.filename().string(), tail);
    auto fd = write_fresh_file(scratch, text);
    if (fd) return Scratch{scratch, *fd};
    const auto* io = fd.error().get<engine::EngineError::Io>();
    if (io == nullptr || io->code != EEXIST || attempt + 1 >= kScratchAttempts) return tl::unexpected(fd.error());
  }
}

// Whether `path` is the file behind `fd`: the same regular file, this user's.
bool is_same_own_file(const std::filesystem::path& path, int fd) {
  struct stat at {}, ours {};
  if (::lstat(path.c_str(), &at) != 0 || ::fstat(fd, &ours) != 0) return false;
  return S_ISREG(at.st_mode) && at.st_dev == ours.st_dev && at.st_ino == ours.st_ino && at.st_uid == ::geteuid();
}

// Writes a scratch sibling and renames it over `path`, so whatever stood there (a file
// planted by someone else, a symbolic link) is replaced, never written through.
engine::Status replace_whole_file(const std::filesystem::path& path, std::string_view text) {
  auto scratch = write_scratch(path, text);
  if (!scratch) return tl::unexpected(scratch.error());
  engine::Status done{};
  if (::rename(scratch->path.c_str(), path.c_str()) != 0) {
    done = engine::fail(engine::EngineError::io(errno));
    (void)::unlink(scratch->path.c_str());
  } else if (!is_same_own_file(path, scratch->fd)) {
    // Replaced again in between: what stands there now is not this text.
    done = engine::fail(engine::EngineError::other(fmt::format("{} was replaced by another file", path.string())));
  }
  if (::close(scratch->fd) != 0 && done) done = engine::fail(engine::EngineError::io(errno));
  return done;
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
    text = p.text;
  }
  if (text) return text();
  return "# Porvale Acknowledgements\n\nThis build of Porvale carries no list of the packages it is built from.\n";
}

engine::Status write_and_open_acknowledgements(std::string_view text, const std::filesystem::path& temp_dir,
                                               const FileOpener& open) {
  const auto path = acknowledgements_path(temp_dir);
  if (auto written = replace_whole_file(path, text); !written) return written;
  return open(path);
}

}  // namespace porvale::app::frame
