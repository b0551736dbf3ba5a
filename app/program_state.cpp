/*
 * Holds the one process-wide state and the UI thread's lookup of a control by window and control
 * identifier, which reports why a control cannot be found.
 */
#include "app/program_state.h"

namespace varnel {

ProgramState& Program() {
  // Never destroyed: worker threads may still read it while the process ends.
  static ProgramState* const state = new ProgramState;
  return *state;
}

FoundControl FindControl(WindowId window, ControlId control) {
  const ProgramState& program = Program();
  // Checked before the identifiers, so once the entries are discarded every lookup reports that,
  // even for an unknown control.
  if (program.mainWindowEntry.load() == EntryState::kDiscarded)
    return {Lookup::kEntriesDiscarded, nullptr};
  if (window != kMainWindow) return {Lookup::kNoSuchControl, nullptr};
  if (control < kFirstControl || control >= kFirstControl + kControlCount)
    return {Lookup::kNoSuchControl, nullptr};
  if (program.mainWindowEntry.load() != EntryState::kLoaded) return {Lookup::kNotLoaded, nullptr};
  HWND hwnd = program.controls[control - kFirstControl];
  // A stored handle whose window is already destroyed counts as not loaded.
  if (hwnd == nullptr || !IsWindow(hwnd)) return {Lookup::kNotLoaded, nullptr};
  return {Lookup::kFound, hwnd};
}

}  // namespace varnel
