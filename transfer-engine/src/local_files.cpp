#include "porvale/engine/local_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"
#include "porvale/engine/utf8.hpp"

namespace porvale::engine {
namespace {

constexpr int kCreateFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC;
constexpr std::string_view kPartInfix = ".porvale-part-";
// Room for the hidden prefix and infix and 16 hex digits within a 255-byte file name.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr int kTempAttempts = 16;

Status refuse_nul(const std::filesystem::path& p) {
  if (p.native().find('\0') != std::string::npos)
    return fail(EngineError::invalid_path("local path must not contain a NUL character"));
  return {};
}

// open(2) that retries when a signal interrupts it; -1 with errno set on failure.
int open_new(const std::filesystem::path& p, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(p.c_str(), kCreateFlags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // getrandom cannot fail for 8 bytes once the pool is ready; fall back to the address
    // of a stack value mixed with the clock so the name still differs between calls.
    v = reinterpret_cast<std::uintptr_t>(&v) ^ static_cast<std::uint64_t>(::time(nullptr)) * 0x9E3779B97F4A7C15ull;
  }
  return v;
}

std::filesystem::path sibling(const std::filesystem::path& target, const std::string& name) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(name) : parent / name;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::close() {
  const int fd = release();
  if (fd < 0) return {};
  if (::close(fd) != 0 && errno != EINTR) return fail(EngineError::io(errno));
  return {};
}

Result<CreatedFile> create_unique_file(const std::filesystem::path& wanted, mode_t mode) {
  if (auto s = refuse_nul(wanted); !s) return fail(s.error());
  // The same candidates as unique_path, tested by the create itself so that no other
  // process can take a name between the test and the create.
  const auto try_create = [&](const std::filesystem::path& p) -> std::optional<Result<CreatedFile>> {
    const int fd = open_new(p, mode);
    if (fd >= 0) return Result<CreatedFile>(CreatedFile{UniqueFd(fd), p});
    if (errno == EEXIST) return std::nullopt;
    return Result<CreatedFile>(fail(EngineError::io(errno)));
  };
  if (auto r = try_create(wanted)) return std::move(*r);
  for (int n = 2; n <= 999; ++n) {
    if (auto r = try_create(candidate_path(wanted, n))) return std::move(*r);
  }
  // The nanosecond name moves with the clock: a few tries cannot all collide by chance.
  for (int i = 0; i < 3; ++i) {
    if (auto r = try_create(last_resort_path(wanted))) return std::move(*r);
  }
  return fail(EngineError::io(EEXIST));
}

Result<CreatedFile> create_temp_sibling(const std::filesystem::path& target) {
  if (auto s = refuse_nul(target); !s) return fail(s.error());
  const auto name = last_component_utf8(target);
  std::string base;
  if (name) {
    base = *name;
  } else {
    const std::string raw = target.filename().native();
    if (raw.empty() || raw == "." || raw == "..") return fail(filename_or_invalid(std::nullopt, target).error());
    base = raw;  // not UTF-8: the bytes still make a valid local name
  }
  base = std::string(utf8_prefix(base, kMaxNameInTemp));
  for (int i = 0; i < kTempAttempts; ++i) {
    const auto p = sibling(target, fmt::format(".{}{}{:016x}", base, kPartInfix, random_u64()));
    const int fd = open_new(p, 0600);
    if (fd >= 0) return CreatedFile{UniqueFd(fd), p};
    if (errno != EEXIST) return fail(EngineError::io(errno));
  }
  return fail(EngineError::io(EEXIST));
}

Status fsync_file_and_dir(int fd, const std::filesystem::path& path) {
  if (auto s = refuse_nul(path); !s) return s;
  if (::fsync(fd) != 0) return fail(EngineError::io(errno));
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(EngineError::io(errno));
  UniqueFd owned(dir);
  // Some file systems cannot flush a folder; the file's own data is safe by now.
  if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP) return fail(EngineError::io(errno));
  return {};
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto s = refuse_nul(from); !s) return s;
  if (auto s = refuse_nul(to); !s) return s;
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(EngineError::io(errno));
  return {};
}

}  // namespace porvale::engine
