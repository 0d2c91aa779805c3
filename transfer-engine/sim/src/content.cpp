/*
 * Supplies an Object's bytes from one of three sources: computed from a seed, held in memory, or
 * read from a local file at the moment of the request. The factory functions choose the source and
 * return it as a shared pointer to const, so callers see only size() and read(). No read changes
 * the object it is called on.
 */
#include "porvale/sim/content.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace porvale::sim {
namespace {

// splitmix64: a strong, cheap mix of a 64-bit value.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The formula for one block, used by seeded_byte. SeededContent::read repeats it with mix(seed)
// worked out once in the constructor, so a change to one must be made in both or their bytes stop
// matching.
std::uint64_t block_of(std::uint64_t seed, std::uint64_t index) { return mix(mix(seed) ^ index); }

class SeededContent final : public Content {
 public:
  SeededContent(std::uint64_t seed, std::uint64_t size) : mixed_seed_(mix(seed)), size_(size) {}
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  mtp::MtpStatus read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    std::size_t done = 0;
    // Byte b of a block is bits 8b..8b+7 of its value (little-endian order).
    const auto put_partial = [&](std::uint64_t at) {
      const std::uint64_t block = mix(mixed_seed_ ^ (at / 8));
      for (std::uint64_t b = at % 8; b < 8 && done < into.size(); ++b, ++done)
        into[done] = static_cast<std::uint8_t>(block >> (8 * b));
    };
    // Brings offset + done to a block boundary, which the loop below relies on. For offset 5 and
    // 10 bytes, this gives bytes 5 to 7 of block 0, the loop has only 7 left and is skipped, and
    // the last call gives bytes 0 to 6 of block 1.
    if ((offset % 8) != 0) put_partial(offset);
    // Whole blocks: eight bytes at a time.
    for (; into.size() - done >= 8; done += 8) {
      const std::uint64_t block = mix(mixed_seed_ ^ ((offset + done) / 8));
      for (int b = 0; b < 8; ++b) into[done + b] = static_cast<std::uint8_t>(block >> (8 * b));
    }
    if (done < into.size()) put_partial(offset + done);
    return {};
  }

 private:
  std::uint64_t mixed_seed_;
  std::uint64_t size_;
};

class BytesContent final : public Content {
 public:
  explicit BytesContent(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
  mtp::MtpStatus read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With 10 bytes stored, offset 8 leaves 2, so a request for 3 fails.
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset)
      return mtp::mtp_fail(mtp::MtpErrorKind::InvalidData, "read past the end of the object");
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

class FileContent final : public Content {
 public:
  FileContent(std::filesystem::path path, std::uint64_t size) : path_(std::move(path)), size_(size) {}
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  mtp::MtpStatus read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    // Each read opens its own descriptor, so concurrent reads share no file position. O_NOFOLLOW
    // makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure("open");
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // The error is built before close(), which may change errno. A result of 0 means the file
        // ended before the requested bytes were there.
        const auto result = got < 0 ? failure("read") : mtp::mtp_fail(mtp::MtpErrorKind::Io, fmt::format("{} shrank", path_.string()));
        ::close(fd);
        return result;
      }
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return {};
  }

 private:
  [[nodiscard]] tl::unexpected<mtp::MtpError> failure(const char* what) const {
    return mtp::mtp_fail(mtp::MtpErrorKind::Io, fmt::format("{} {}: {}", what, path_.string(), std::strerror(errno)));
  }
  std::filesystem::path path_;
  std::uint64_t size_;
};

}  // namespace

std::shared_ptr<const Content> seeded_content(std::uint64_t seed, std::uint64_t size) {
  return std::make_shared<SeededContent>(seed, size);
}

std::uint8_t seeded_byte(std::uint64_t seed, std::uint64_t offset) {
  return static_cast<std::uint8_t>(block_of(seed, offset / 8) >> (8 * (offset % 8)));
}

std::shared_ptr<const Content> bytes_content(std::vector<std::uint8_t> bytes) {
  return std::make_shared<BytesContent>(std::move(bytes));
}

std::shared_ptr<const Content> text_content(std::string_view text) {
  return bytes_content(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::shared_ptr<const Content> file_content(std::filesystem::path path, std::uint64_t size) {
  return std::make_shared<FileContent>(std::move(path), size);
}

mtp::MtpResult<std::vector<std::uint8_t>> read_all(const Content& content) {
  std::vector<std::uint8_t> bytes(content.size());
  if (auto ok = content.read(0, bytes); !ok) return tl::unexpected(ok.error());
  return bytes;
}

}  // namespace porvale::sim
