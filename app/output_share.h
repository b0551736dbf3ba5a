// The share of the UI thread's time that output gets while both messages and output wait: the rule
// that the program's message loop (app/startup.cpp) follows, kept apart from the loop so that it
// can be checked without a clock.
//
// While output waits, every message's handling makes output owed two thirds of the time that the
// message took for itself; owed output runs before the next message, one whole step at a time, and
// a step that runs over what was owed is paid back to the messages the same way. Time that output
// already got inside a message (the output timer's steps in a nested loop: a menu, a drag, a
// message box) is not owed again. Debt and credit both stay within one step, so that after a menu
// held open for a minute neither the window nor the output has to wait for more than one step.
#pragma once

#include <algorithm>
#include <chrono>

namespace varnel {

struct OutputShare {
  using Duration = std::chrono::steady_clock::duration;

  // What every step is charged at least, whatever it took: the loop never depends on a step making
  // progress, since even steps that do nothing pay the debt off.
  static constexpr Duration kLeastCharge = std::chrono::milliseconds(1);

  Duration owed{};  // above zero: output goes first; below: messages do

  bool OutputOwed() const { return owed > Duration::zero(); }

  // A message took `took` in all, `servedInside` of it in output steps of a nested loop. `step`:
  // the time of one step now.
  void MessageHandled(Duration took, Duration servedInside, Duration step) {
    const Duration own = std::max(took - servedInside, Duration::zero());
    Settle(owed + own * 2 / 3 - servedInside, step);
  }

  // A step of owed output took `took`.
  void StepRan(Duration took, Duration step) { Settle(owed - std::max(took, kLeastCharge), step); }

 private:
  void Settle(Duration next, Duration step) { owed = std::clamp(next, -step, step); }
};

}  // namespace varnel
