/*
 * Tracks the runs given to Begin until Retire or Abandon drops them, summing their planned and
 * appended units from the queue's news and the UI thread's appends. Due turns those, a fault and
 * what was last shown into the taskbar progress and busy state. Show applies only what changed and
 * remembers it for the next comparison and for ShowAgain.
 */
#include "app/editbox/run_signals.h"

#include <algorithm>

#include "app/window.h"

namespace varnel {

RunSignals::WorkingRun* RunSignals::Find(RunId run) {
  const auto found = std::find_if(working_.begin(), working_.end(),
                                  [run](const WorkingRun& working) { return working.run == run; });
  return found == working_.end() ? nullptr : &*found;
}

void RunSignals::Begin(RunId run) {
  working_.push_back({run});
}

void RunSignals::Abandon(RunId run) {
  std::erase_if(working_, [run](const WorkingRun& working) { return working.run == run; });
  // Units of retired runs count as both done and total; with no run left working they start again
  // from zero.
  if (working_.empty()) retiredUnits_ = 0;
}

void RunSignals::Hear(std::span<const RunNews> news) {
  for (const RunNews& item : news) {
    WorkingRun* working = Find(item.run);
    if (working == nullptr) continue;  // a thread that no click started
    if (item.plannedUnits) {
      working->planned = true;
      working->plannedUnits = *item.plannedUnits;
    }
    // An end once heard stays heard.
    working->ended = working->ended || item.ended;
  }
}

void RunSignals::Appended(RunId run, std::uint64_t units) {
  if (WorkingRun* working = Find(run)) working->appendedUnits += units;
}

void RunSignals::Retire(bool boxPainted) {
  std::erase_if(working_, [this, boxPainted](const WorkingRun& run) {
    // A run that appended output retires only after a paint has shown it; one that appended
    // nothing retires at its end.
    const bool seen = run.ended && (run.appendedUnits == 0 || boxPainted);
    // Kept as done and total, so retiring a run does not move the bar back.
    if (seen) retiredUnits_ += run.appendedUnits;
    return seen;
  });
  if (working_.empty()) retiredUnits_ = 0;
}

void RunSignals::Clear() {
  working_.clear();
  retiredUnits_ = 0;
  faulted_ = false;
  shown_ = {};
}

bool RunSignals::AllEnded() const {
  return std::all_of(working_.begin(), working_.end(),
                     [](const WorkingRun& run) { return run.ended; });
}

namespace {

// What share of the whole a fill shows.
double Fraction(const RunProgress& progress) {
  return static_cast<double>(progress.done) / static_cast<double>(progress.total);
}

// The error state over what the bar showed: its fill, or a full bar when it showed none.
RunProgress ErrorOver(const RunProgress& shown) {
  if (shown.state == ProgressState::kNormal || shown.state == ProgressState::kError)
    return {ProgressState::kError, shown.done, shown.total};
  return {ProgressState::kError, 1, 1};
}

}  // namespace

std::optional<RunProgress> RunSignals::Fill() const {
  RunProgress progress{ProgressState::kNormal, retiredUnits_, retiredUnits_};
  for (const WorkingRun& run : working_) {
    // One run of unknown size makes the whole fill unknown.
    if (!run.planned) return std::nullopt;
    progress.done += run.appendedUnits;
    progress.total += run.plannedUnits;
  }
  // Runs that append nothing show no fill: they end at once.
  if (progress.total == 0) return std::nullopt;
  return progress;
}

RunSignals::Shown RunSignals::Due() const {
  // Until Clear, a fault outlasts the runs and keeps the busy state.
  if (faulted_) return {shown_.busy, ErrorOver(shown_.progress)};
  if (working_.empty()) return {};
  const std::optional<RunProgress> fill = Fill();
  const RunProgress& held = shown_.progress;
  // The bar never moves back: a normal fill is kept while the new one is unknown or smaller, e.g.
  // 50 of 100 held against 60 of 200.
  if (held.state == ProgressState::kNormal && (!fill || Fraction(*fill) < Fraction(held)))
    return {true, held};
  return {true, fill.value_or(RunProgress{ProgressState::kIndeterminate})};
}

void RunSignals::Show(HWND window) {
  const Shown due = Due();
  const bool busyChanged = due.busy != shown_.busy;
  const bool progressChanged = due.progress != shown_.progress;
  shown_ = due;
  // The state is remembered even without a window, so later calls compare against it.
  if (window == nullptr) return;
  const Taskbar& taskbar = ProgramTaskbar();
  if (progressChanged) taskbar.showProgress(window, due.progress);
  if (busyChanged) RefreshPointer(window);
  // The end of work flashes the taskbar only when the window is not in front.
  if (busyChanged && !due.busy && GetForegroundWindow() != window) taskbar.flash(window);
}

void RunSignals::ShowFault(HWND window) {
  faulted_ = true;
  Show(window);
}

void RunSignals::ShowAgain(HWND window) const {
  if (shown_.progress.state != ProgressState::kNone)
    ProgramTaskbar().showProgress(window, shown_.progress);
}

}  // namespace varnel
