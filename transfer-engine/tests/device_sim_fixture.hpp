// Test support for the engine's device operations: the shared simulated device with a
// temporary folder, and helpers for the names staged files take.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "porvale/engine/device.hpp"
#include "porvale/testing/keeping_logger.hpp"
#include "porvale/testing/local_files.hpp"
#include "porvale/testing/sim_device.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::engine::testing {

namespace fs = std::filesystem;

using porvale::testing::bytes_of;
using porvale::testing::KeepingLogger;
using porvale::testing::names_in;
using porvale::testing::read_file;
using porvale::testing::TempFolder;
using porvale::testing::text_of;
using porvale::testing::write_file;

// The name with every scratch token (32 lowercase hex digits after a scratch marker)
// shown as "<token>", so that tests can compare names made with random tokens.
inline std::string masked(const std::string& name) {
  std::string out = name;
  for (const std::string marker : {".pv-incoming-", ".pv-old-", ".pv-part-"}) {
    for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
      const auto start = at + marker.size();
      if (out.size() - start < 32) continue;
      bool hex = true;
      for (std::size_t i = start; i < start + 32; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(out[i])) &&
                                                             !std::isupper(static_cast<unsigned char>(out[i]));
      if (hex) out.replace(start, 32, "<token>");
    }
  }
  return out;
}
inline std::vector<std::string> masked(std::vector<std::string> names) {
  for (auto& n : names) n = masked(n);
  std::sort(names.begin(), names.end());
  return names;
}

// A name of `bytes` bytes ending in ".bin": `unit` repeated, filled up with "a" where a
// whole number of units does not fit.
inline std::string name_of(std::size_t bytes, const std::string& unit) {
  std::string out;
  while (out.size() + unit.size() + 4 <= bytes) out += unit;
  while (out.size() + 4 < bytes) out += "a";
  return out + ".bin";
}

class SimTest : public ::testing::Test, public porvale::testing::SimDevice {
 protected:
  Device open() {
    auto d = Device::open(env());
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().display());
    return std::move(*d);
  }

  TempFolder tmp;
};

}  // namespace porvale::engine::testing
