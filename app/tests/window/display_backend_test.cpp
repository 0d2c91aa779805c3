// The window's GDK backend: X11 through XWayland when a Wayland session offers it, the
// user's own GDK_BACKEND kept, GDK's choice left alone otherwise.
#include <gtest/gtest.h>

#include "window/display_backend.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Feeds preferred_gdk_backend one row at a time through a parameterised fixture and compares the
// optional string it returns. Each row gives the backend choice, the Wayland display and the X
// display in that order, with nullptr for a variable that is not set. An empty string must count
// the same as nullptr. So "x11,wayland" is expected only where no backend is chosen and both
// displays are non-empty, and nullopt in the other rows.
struct Case {
  const char* name;
  const char* gdk_backend;
  const char* wayland_display;
  const char* display;
  std::optional<std::string> expected;
};

class BackendTest : public ::testing::TestWithParam<Case> {};

TEST_P(BackendTest, ChoosesTheBackend) {
  const Case& c = GetParam();
  EXPECT_EQ(preferred_gdk_backend(c.gdk_backend, c.wayland_display, c.display), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sessions, BackendTest,
    ::testing::Values(Case{"wayland_with_xwayland", nullptr, "wayland-0", ":0", "x11,wayland"},
                      Case{"wayland_alone", nullptr, "wayland-0", nullptr, std::nullopt},
                      Case{"wayland_with_empty_display", nullptr, "wayland-0", "", std::nullopt},
                      Case{"x11_session", nullptr, nullptr, ":0", std::nullopt},
                      Case{"empty_wayland_display", nullptr, "", ":0", std::nullopt},
                      Case{"user_chose_wayland", "wayland", "wayland-0", ":0", std::nullopt},
                      Case{"user_chose_x11", "x11", "wayland-0", ":0", std::nullopt},
                      Case{"empty_choice_is_no_choice", "", "wayland-0", ":0", "x11,wayland"},
                      Case{"no_display_at_all", nullptr, nullptr, nullptr, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace porvale::app::shell::gtk
