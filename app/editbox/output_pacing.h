// How big the UI thread's output steps are, and when the box is repainted: the numbers behind the
// turns of app/ui_turns.h, kept on the UI thread and free of any window, so that they are checked
// with made-up durations.
//
// Measured under Wine with the box's own styles and size:
// - An append costs about 1 to 2 microseconds per UTF-16 unit inserted (each new line is broken
//   and its glyphs analysed), plus a part that grows with the lines the box already holds: the
//   messages of an append walk the control's list of lines from the first some 15 times, 0.06 to
//   0.1 microseconds per line in all (at 100,000 and at 600,000 lines).
// - A repaint walks that list again for every visible line: 2 ms with an empty box, 20 ms at
//   100,000 lines, 100 ms at 300,000 and 300 ms at 1,000,000.
// A key that comes during a step waits for its end, so steps are short while the user works in the
// window: 30 ms on a small box, and on a large one no longer than the repaint that a key moving
// the focus into the box costs anyway (about 0.3 microseconds a line), up to a quarter of a second.
// With nobody at the window they are longer, for the share of the part that every step pays: they
// grow with the box so that the walks take about a tenth of each, up to a second on boxes of a
// million lines and more, where a repaint alone takes as long. No step is shorter than its plan's
// floor (for output owed after a slow repaint, up to two thirds of it: app/ui_turns.h), nor
// longer than a second. The units of a step come from its time and the measured cost of a unit,
// walks included.
//
// A repaint is a step of its own. While more output is to come it comes at most every
// kPaintGapPerCost times its last cost (never closer than kLeastPaintGap), so that painting takes
// a small share of the time however large the box has grown; the appends run with the box's
// redrawing off. Once the last lines of every working run are in, it comes at once.
#pragma once

#include <chrono>
#include <cstddef>

#include "app/ui_turns.h"

namespace varnel {

struct OutputPacing {
  using Clock = std::chrono::steady_clock;

  struct StepTimes {
    double shortest;    // milliseconds, on a small box
    double perBoxLine;  // milliseconds for each line that the box holds
    double longest;     // milliseconds
  };
  static constexpr StepTimes kStepsWhileUsed{30, 2.5e-4, 250};
  static constexpr StepTimes kSteps{80, 1e-3, 1000};
  static constexpr std::size_t kFirstUnits = 16 * 1024;  // before any cost is known
  static constexpr double kMostUnits = 1 << 30;  // in one step, whatever the measured cost says
  static constexpr double kCostSmoothing = 0.3;  // the weight of the newest step in the cost
  static constexpr Clock::duration kLeastPaintGap = std::chrono::milliseconds(50);
  static constexpr int kPaintGapPerCost = 25;

  double inUseScale = 1;  // on the steps planned while the window is in use: traces vary it
  double boxLines = 0;    // the box's lines at the last append
  double msPerUnit = 0;   // what an append has cost per unit inserted, smoothed; 0: unknown
  bool boxStale = false;  // appended to since the box was last painted
  Clock::time_point lastPaint{};
  Clock::duration paintCost{};

  // How long a step is planned to take now: by the box's lines, while the window is in use or
  // not, at least `plan.atLeast`, and never longer than a step with nobody at the window may be.
  Clock::duration StepTime(StepPlan plan) const;
  // The units that the next append is planned for, at least one.
  std::size_t Budget(StepPlan plan) const;
  // An append of `units` took `took`; `full`: it carried its whole budget. Only a full one tells
  // the cost of a unit: a smaller one is mostly the part that every step pays.
  void Appended(std::size_t units, Clock::duration took, bool full);
  // Whether the box is to be repainted at `now`: it is stale, and either the last lines of every
  // working run are in or the paced time has come.
  bool RepaintDue(Clock::time_point now, bool lastLinesIn) const;
  void Repainted(Clock::time_point start, Clock::time_point end);
};

}  // namespace varnel
