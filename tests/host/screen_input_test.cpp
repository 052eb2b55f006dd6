/*
 * Tests how screen input turns key, stylus, visibility and close events into messages posted to a
 * window of the test's own thread. The fixture attaches the input to a window whose procedure
 * records every message except create and destroy, and lays out a 240×320 screen at ×2 in a
 * 600×700 output. Drain dispatches what is queued and hands back the record, and each test
 * compares the exact message list.
 */
#include "host/screen_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "host/virtual_key.h"

namespace host {
namespace {

// One recorded message; PrintTo lets gtest show mismatches in hex.
struct Posted {
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  friend bool operator==(const Posted&, const Posted&) = default;
  friend void PrintTo(const Posted& m, std::ostream* out) {
    *out << "{0x" << std::hex << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam << "}";
  }
};

// Collects what the input posts to a window of this thread.
class ScreenInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ =
        CreateWindow("ScreenInputTest", "", [this](HWND, std::uint32_t m, WPARAM w, LPARAM l) {
          if (m != WM_CREATE && m != WM_DESTROY) got_.push_back(Posted{m, w, l});
          return LRESULT{0};
        });
    ASSERT_NE(window_, 0u);
    // false: no double-click messages until a test asks for them.
    input_.Attach(window_, false);
    input_.SetLayout(ScreenLayout({240, 320}, {600, 700}));  // ×2 at (60, 30)
  }
  void TearDown() override { DestroyWindow(window_); }

  std::vector<Posted> Drain() {
    MSG msg;
    while (PeekMessage(msg)) DispatchMessage(msg);
    return std::exchange(got_, {});
  }
  // Packs a point as mouse messages carry it, y in the high 16 bits and x in the low: At(10, 20)
  // is 0x14000A.
  static LPARAM At(int x, int y) { return (static_cast<LPARAM>(y) << 16) | x; }

  HWND window_ = 0;
  ScreenInput input_;
  std::vector<Posted> got_;
};

TEST_F(ScreenInputTest, KeysCarryTheRepeatAndReleaseBits) {
  // In lParam, bit 0 is a repeat count of 1, bit 30 marks a key that was already down (the repeat
  // and the release), and bit 31 marks a release.
  input_.Key(VK_UP, true, false);
  input_.Key(VK_UP, true, true);
  input_.Key(VK_UP, false, false);
  // While input is closed the key-down is dropped, but its release still goes out.
  input_.SetInputOpen(false);
  input_.Key(VK_A, true, false);  // dropped while input is closed
  input_.Key(VK_A, false, false);
  EXPECT_EQ(Drain(), (std::vector<Posted>{
                         {WM_KEYDOWN, VK_UP, 1},
                         {WM_KEYDOWN, VK_UP, 1 | (1LL << 30)},
                         {WM_KEYUP, VK_UP, 1 | (1LL << 30) | (1LL << 31)},
                         {WM_KEYUP, VK_A, 1 | (1LL << 30) | (1LL << 31)},
                     }));
}

TEST_F(ScreenInputTest, StylusIsTheScreenOnlyAndDragsAreClamped) {
  // A press on the border starts no drag, so its release is dropped too; motion with no button
  // held is not sent.
  input_.Button(10, 10, true, 1);  // border: nothing, and its release neither
  input_.Motion(70, 40);           // hovering: nothing
  input_.Button(10, 10, false, 1);
  // Output (80, 70) at ×2 from (60, 30) is screen (10, 20).
  input_.Button(80, 70, true, 1);  // (10, 20)
  // Motion during a drag is clamped, not dropped: x 590 clamps to 239, and y 40 maps to 5.
  input_.Motion(590, 40);          // dragged off the screen's right edge
  // (595, 695) clamps to (239, 319); the release carries wParam 0 because no button is held by
  // then.
  input_.Button(595, 695, false, 1);
  EXPECT_EQ(Drain(), (std::vector<Posted>{
                         {WM_LBUTTONDOWN, MK_LBUTTON, At(10, 20)},
                         {WM_MOUSEMOVE, MK_LBUTTON, At(239, 5)},
                         {WM_LBUTTONUP, 0, At(239, 319)},
                     }));
  // The cursor keeps the last clamped point.
  EXPECT_EQ(input_.Cursor(), (ScreenPoint{239, 319}));
}

TEST_F(ScreenInputTest, SecondClickOfAPairIsADoubleClickOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    // Re-attaching switches double-click reporting; only a press with count 2 becomes the double
    // click, while count 3 is a plain press.
    input_.Attach(window_, asked);
    for (int clicks = 1; clicks <= 3; ++clicks) {
      input_.Button(80, 70, true, clicks);
      input_.Button(80, 70, false, clicks);
    }
    std::vector<std::uint32_t> downs;
    for (const Posted& m : Drain()) {
      if (m.message != WM_LBUTTONUP) downs.push_back(m.message);
    }
    const std::uint32_t second = asked ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    EXPECT_EQ(downs, (std::vector<std::uint32_t>{WM_LBUTTONDOWN, second, WM_LBUTTONDOWN}))
        << "asked " << asked;
  }
}

TEST_F(ScreenInputTest, CloseAndVisibilityChangesBecomeMessages) {
  // Only changes post WM_ACTIVATE, so the first show and the repeated hide add nothing.
  input_.Visible(true);  // already visible: nothing
  input_.Visible(false);
  input_.Visible(false);
  input_.Visible(true);
  input_.Close();
  EXPECT_EQ(Drain(), (std::vector<Posted>{
                         {WM_ACTIVATE, WA_INACTIVE, 0},
                         {WM_ACTIVATE, WA_ACTIVE, 0},
                         {WM_SYSCOMMAND, SC_CLOSE, 0},
                     }));
}

}  // namespace
}  // namespace host
