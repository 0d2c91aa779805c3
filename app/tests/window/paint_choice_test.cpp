// Where the page is painted: on the CPU when the display's GL is a software rasterizer,
// on the GPU path otherwise, and the user's own choice always kept.
#include <gtest/gtest.h>

#include "window/paint_choice.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Feeds ask_for_cpu_painting one user value and one renderer name per row and checks its yes or
// no. A null user_value means no choice was made, and an empty renderer means no GL name is known.
// The answer is yes only when both point to it: no user value and a software renderer.
struct Case {
  const char* name;
  const char* user_value;
  std::optional<std::string> renderer;
  bool expected;
};

class PaintChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(PaintChoiceTest, ChoosesWhereToPaint) {
  const Case& c = GetParam();
  EXPECT_EQ(ask_for_cpu_painting(c.user_value, c.renderer), c.expected);
}

// The AMD name contains "LLVM" too, so matching on that word alone would misjudge a real GPU. A
// user value gives false even when it is "1" or empty, because the setting is then left as it is.
// Row names become test names, so they need to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Displays, PaintChoiceTest,
    ::testing::Values(Case{"llvmpipe", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
                      Case{"softpipe", nullptr, "softpipe", true},
                      Case{"swrast", nullptr, "Mesa DRI swrast", true},
                      Case{"old_software_rasterizer", nullptr, "Software Rasterizer", true},
                      Case{"intel", nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                      Case{"amd", nullptr, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
                      Case{"nvidia", nullptr, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
                      Case{"virgl", nullptr, "virgl (Intel(R) UHD Graphics)", false},
                      Case{"no_gl", nullptr, std::nullopt, false},
                      Case{"user_chose_cpu", "1", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                      Case{"user_chose_gpu", "0", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
                      Case{"user_set_it_empty", "", "llvmpipe (LLVM 15.0.6, 256 bits)", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace porvale::app::shell::gtk
