#include "app/calibration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace app {
namespace {

// Eight clicks 600 ms apart from 1 s on; presses given as milliseconds from
// the click they follow (nothing for a click not pressed), plus stray ones.
TEST(Calibration, TheMedianOfPressMinusClickForEnoughClicks) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::int32_t>> late;  // per click, ms
    std::vector<std::int64_t> stray;                // other presses, ms from 0
    std::optional<std::int32_t> offset;
  } cases[] = {
      {"every click 120 ms late", {120, 120, 120, 120, 120, 120, 120, 120}, {}, 120},
      {"a median, odd count", {100, 140, 90, std::nullopt, 130, 110, 500 - 600, 120}, {}, 110},
      {"a median, even count", {10, 20, 30, 40, std::nullopt, std::nullopt, 50, 60}, {}, 35},
      {"early presses count as negative",
       {-40, -30, -35, -30, -45, -30, std::nullopt, -40},
       {},
       -35},
      {"half the clicks are enough",
       {80, 80, 80, 80, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {},
       80},
      {"fewer are not",
       {80, 80, 80, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {},
       std::nullopt},
      {"a press takes one click: a double press is one",
       {60, 60, 60, 60, 60, std::nullopt, std::nullopt, std::nullopt},
       {1000 + 65, 1600 + 62, 2200 + 61},
       60},
      {"presses far from every click count for none", {}, {100, 400, 6000}, std::nullopt},
  };
  for (const Case& c : cases) {
    Calibration calibration(8, 600000);
    for (std::int32_t i = 0; i < 8; ++i) calibration.ClickHeard(i, 1000000 + 600000 * i);
    for (std::size_t i = 0; i < c.late.size(); ++i) {
      if (c.late[i])
        calibration.Pressed(1000000 + 600000 * static_cast<std::int64_t>(i) +
                            std::int64_t{*c.late[i]} * 1000);
    }
    for (std::int64_t ms : c.stray) calibration.Pressed(ms * 1000);
    EXPECT_EQ(calibration.OffsetMs(), c.offset) << c.what;
  }
}

// A click not heard yet (its time unknown) takes no press.
TEST(Calibration, OnlyClicksHeardTakePresses) {
  Calibration calibration(4, 600000);
  calibration.ClickHeard(0, 1000000);
  calibration.ClickHeard(1, 1600000);
  calibration.Pressed(1050000);
  calibration.Pressed(1650000);
  calibration.Pressed(2250000);  // for click 2, whose time is not known
  EXPECT_EQ(calibration.Matched(), 2);
  EXPECT_EQ(calibration.OffsetMs(), 50);
}

}  // namespace
}  // namespace app
