// What a download takes from the allocator: its write buffer is no larger than the Object.
// A block of 8 MiB taken and given back for every small file is a mapping each, and it
// raises glibc's threshold for mapping blocks, after which the allocator keeps a big
// folder's freed listings resident for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>

#include "device_sim_fixture.hpp"
#include "porvale/engine/download.hpp"
#include "porvale/sim/content.hpp"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void* take(std::size_t n) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace porvale::engine {
namespace {

using testing::SimTest;

struct Case {
  std::uint64_t size;
  std::size_t most;  // the largest block the download may take
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.size << " bytes"; }

class DownloadBuffer : public SimTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DownloadBuffer, IsNoLargerThanTheObject) {
  const auto [size, most] = GetParam();
  const auto h = *port->add_file(storage, std::nullopt, "a.bin", sim::seeded_content(7, size));
  Device d = open();
  largest = 0;
  watching = true;
  auto r = download_file(d, storage, h, tmp / "a.bin", {}, 1);
  watching = false;
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, size);
  EXPECT_LE(largest.load(), most) << "for an Object of " << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownloadBuffer,
                         ::testing::Values(Case{2048, 64u << 10}, Case{300u << 10, 1u << 20},
                                           Case{40u << 20, 9u << 20}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

}  // namespace
}  // namespace porvale::engine
