/*
 * Sizes the UI thread's output steps and paces repaints: Appended and Repainted record what the
 * box did, and StepTime, Budget and RepaintDue plan from that state.
 */
#include "app/editbox/output_pacing.h"

#include <algorithm>

namespace varnel {
namespace {

double StepMilliseconds(const OutputPacing& pacing, StepPlan plan) {
  const OutputPacing::StepTimes& times =
      plan.windowInUse ? OutputPacing::kStepsWhileUsed : OutputPacing::kSteps;
  // At 400,000 lines in use, 2.5e-4 × 400,000 = 100 ms, inside 30 to 250; unused, 1e-3 × 400,000 =
  // 400 ms.
  const double byBox =
      std::clamp(times.perBoxLine * pacing.boxLines, times.shortest, times.longest);
  const double ms =
      std::max(byBox, std::chrono::duration<double, std::milli>(plan.atLeast).count());
  // Capped at the unused longest, so a floor or inUseScale can lift an in-use step past 250 ms but
  // never past a second.
  return std::min(plan.windowInUse ? ms * pacing.inUseScale : ms, OutputPacing::kSteps.longest);
}

}  // namespace

OutputPacing::Clock::duration OutputPacing::StepTime(StepPlan plan) const {
  const std::chrono::duration<double, std::milli> ms(StepMilliseconds(*this, plan));
  return std::chrono::duration_cast<Clock::duration>(ms);
}

std::size_t OutputPacing::Budget(StepPlan plan) const {
  if (msPerUnit <= 0) return kFirstUnits;
  const double units = StepMilliseconds(*this, plan) / msPerUnit;
  // Clamped while it is a double: a size_t of x86 holds far less than a double can.
  return static_cast<std::size_t>(std::clamp(units, 1.0, kMostUnits));
}

void OutputPacing::Appended(std::size_t units, Clock::duration took, bool full) {
  boxStale = true;
  if (!full || units == 0) return;
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  const double newest = ms / static_cast<double>(units);
  // The newest weighs 0.3: 0.001 then 0.002 ms a unit gives 0.0013 ms.
  msPerUnit = msPerUnit > 0 ? kCostSmoothing * newest + (1 - kCostSmoothing) * msPerUnit : newest;
}

bool OutputPacing::RepaintDue(Clock::time_point now, bool lastLinesIn) const {
  if (!boxStale) return false;
  // A 4 ms repaint makes the next one due 100 ms after it ended; a 1 ms one, after the 50 ms
  // floor.
  return lastLinesIn || now >= lastPaint + std::max(kLeastPaintGap, kPaintGapPerCost * paintCost);
}

void OutputPacing::Repainted(Clock::time_point start, Clock::time_point end) {
  lastPaint = end;
  paintCost = end - start;
  boxStale = false;
}

}  // namespace varnel
