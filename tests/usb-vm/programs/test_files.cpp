/*
 * Generates and compares files one 1 MiB block at a time, so memory use stays constant for large
 * transfers. The content depends only on the seed and the size, which makes a run repeatable.
 */
#include "test_files.hpp"

#include <fstream>
#include <iterator>
#include <vector>

namespace usbvm {

bool write_pattern_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The added 1 makes seed 0 start from 1; from a zero state xorshift would produce nothing but
  // zeros.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  std::uint64_t left = size;
  while (left > 0) {
    // `x` carries over from block to block, so the blocks differ and a swapped or repeated one
    // shows up in a comparison.
    for (auto& word : block) {  // xorshift64
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    // The last block is cut to what is left: 2.5 MiB is written as 1, 1 and 0.5 MiB.
    const std::uint64_t bytes = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    left -= bytes;
  }
  // Flushing first brings out write errors still held back by the buffer, so they reach the
  // result.
  return static_cast<bool>(out.flush());
}

bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // Different counts mean different lengths, or a read that failed on one side.
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    // Equal files must both stop at their end; a read error without end of file gives false. A 3
    // MiB file takes a fourth read, which returns 0 bytes on both sides.
    if (!fa || !fb) return fa.eof() && fb.eof();
  }
}

std::string read_text(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace usbvm
