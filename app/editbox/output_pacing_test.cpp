// The pacing of the UI thread's output steps, with made-up durations: step sizes, the cost of a
// unit, and when the box is repainted.
#include "app/editbox/output_pacing.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace varnel {
namespace {

using std::chrono::milliseconds;

// Steps are short while the window is in use and grow with the box up to their longest; no step
// is shorter than the plan asks, nor longer than a second; the budget is the step's time over the
// measured cost of a unit.
TEST(OutputPacingTest, StepsGrowWithTheBoxAndBudgetsFollowTheCost) {
  struct Case {
    double boxLines;
    StepPlan plan;
    milliseconds step;
  };
  const Case cases[] = {
      {0, {true, {}}, milliseconds(30)},
      {0, {false, {}}, milliseconds(80)},
      {400000, {true, {}}, milliseconds(100)},
      {400000, {false, {}}, milliseconds(400)},
      {10000000, {true, {}}, milliseconds(250)},
      {10000000, {false, {}}, milliseconds(1000)},
      {400000, {true, milliseconds(60)}, milliseconds(100)},
      {400000, {true, milliseconds(500)}, milliseconds(500)},
      {400000, {false, milliseconds(500)}, milliseconds(500)},
      {0, {true, milliseconds(3000)}, milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.boxLines << " lines, in use " << c.plan.windowInUse << ", at least "
                 << std::chrono::duration_cast<milliseconds>(c.plan.atLeast).count());
    OutputPacing pacing;
    pacing.boxLines = c.boxLines;
    EXPECT_EQ(std::chrono::round<milliseconds>(pacing.StepTime(c.plan)), c.step);
    EXPECT_EQ(pacing.Budget(c.plan), OutputPacing::kFirstUnits) << "no cost known yet";
    pacing.Appended(1000, milliseconds(2), true);  // 2 microseconds a unit
    EXPECT_NEAR(static_cast<double>(pacing.Budget(c.plan)), c.step.count() / 0.002, 1);
  }
}

// Only an append that carried its whole budget tells the cost of a unit, smoothed; a tiny cost
// gives a budget that fits a size_t on x86 too.
TEST(OutputPacingTest, TheCostOfAUnitComesFromFullAppendsOnly) {
  OutputPacing pacing;
  pacing.Appended(10, milliseconds(50), false);  // mostly the part every step pays
  EXPECT_EQ(pacing.msPerUnit, 0);
  EXPECT_TRUE(pacing.boxStale);
  pacing.Appended(1000, milliseconds(1), true);
  pacing.Appended(1000, milliseconds(2), true);
  EXPECT_DOUBLE_EQ(pacing.msPerUnit, 0.3 * 0.002 + 0.7 * 0.001);
  pacing.msPerUnit = 1e-30;
  EXPECT_LE(pacing.Budget({}), std::numeric_limits<std::uint32_t>::max());
}

// A stale box is repainted at once when the last lines are in, and otherwise only after 25 times
// its last repaint's cost (at least 50 ms) has passed.
TEST(OutputPacingTest, TheRepaintIsPacedUntilTheLastLinesAreIn) {
  using Clock = OutputPacing::Clock;
  OutputPacing pacing;
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE(pacing.RepaintDue(t0, true)) << "a box that is not stale";
  pacing.Repainted(t0, t0 + milliseconds(4));
  pacing.Appended(10, milliseconds(1), false);
  const Clock::time_point painted = t0 + milliseconds(4);
  EXPECT_TRUE(pacing.RepaintDue(painted, true));
  EXPECT_FALSE(pacing.RepaintDue(painted + milliseconds(99), false));
  EXPECT_TRUE(pacing.RepaintDue(painted + milliseconds(100), false));
  pacing.Repainted(painted, painted + milliseconds(1));
  pacing.Appended(10, milliseconds(1), false);
  EXPECT_FALSE(pacing.RepaintDue(painted + milliseconds(50), false));
  EXPECT_TRUE(pacing.RepaintDue(painted + milliseconds(51), false));
}

}  // namespace
}  // namespace varnel
