// The bytes of a simulated Object. Content is immutable once made and is read by offset,
// so a read never holds the device's lock and a seeded multi-GiB Object costs no memory:
// its bytes are computed per 8-byte block from the seed and the block's index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "porvale/mtp/port.hpp"

namespace porvale::sim {

class Content {
 public:
  virtual ~Content() = default;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Fills `into` with the bytes at `offset`; offset + into.size() must not pass size().
  virtual mtp::MtpStatus read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// `size` reproducible pseudo-random bytes: the same seed always gives the same bytes.
std::shared_ptr<const Content> seeded_content(std::uint64_t seed, std::uint64_t size);
// The byte at `offset` of seeded_content(seed, ...), for tests that check reads.
std::uint8_t seeded_byte(std::uint64_t seed, std::uint64_t offset);

std::shared_ptr<const Content> bytes_content(std::vector<std::uint8_t> bytes);
std::shared_ptr<const Content> text_content(std::string_view text);

// A local file read on demand (a mirrored storage); `size` is the size found when the
// storage was filled. A read that fails, or a file that shrank, is an I/O error.
std::shared_ptr<const Content> file_content(std::filesystem::path path, std::uint64_t size);

// The whole content in memory (for tests verifying an upload; not for huge Objects).
mtp::MtpResult<std::vector<std::uint8_t>> read_all(const Content& content);

}  // namespace porvale::sim
