// What the window's taskbar button shows while runs work: their progress, and a flash when the last
// of them ends while the user is in another window. The program shows both through the shell's
// taskbar interface (ITaskbarList3, Windows 7 and later); where that interface is missing (an
// older system, no taskbar, a stub) nothing is shown and nothing else changes. A test puts a
// taskbar of its own in its place (ProgramState::taskbar) to see what the program shows, or a
// taskbar list of its own in place of the shell's (ProgramState::makeTaskbarList) to see the calls
// that the shell gets.
#pragma once

#include <windows.h>

#include <cstdint>

namespace varnel {

enum class ProgressState { kNone, kIndeterminate, kNormal, kError };

// The progress of the working runs: none once no run works; of unknown length until every working
// run knows the size of its output; then the UTF-16 units already in the box against all that the
// working runs append. The error state, while a fault's box is up, keeps the fill that was shown
// (a full bar when none was).
struct RunProgress {
  ProgressState state = ProgressState::kNone;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  friend bool operator==(const RunProgress&, const RunProgress&) = default;
};

// A taskbar button's two signals, for the window `window`.
struct Taskbar {
  void (*showProgress)(HWND window, const RunProgress& progress);
  void (*flash)(HWND window);
};

// The taskbar that the program shows its signals on: the one in ProgramState::taskbar when a test
// has put one there, else the shell's. UI thread only.
const Taskbar& ProgramTaskbar();

// The message that the shell sends when it has made (or, after a restart of the shell, made
// again) the window's taskbar button: what the button shows is then shown again.
UINT TaskbarButtonCreatedMessage();

// Posted to the main window by a thread that is about to show a fault's box (app/fault_box.cpp):
// the taskbar button shows the error state until the process ends with the fault.
inline constexpr UINT kFaultShownMessage = WM_APP + 3;

// Lets go of the shell's taskbar interface, on the UI thread before COM ends there. It is made
// again at its next use.
void ReleaseShellTaskbar();

// Lets go of the shell's taskbar interface when it ends. Declared after the UI thread's
// ComApartment, it ends before it on every way out of start-up: the window destroyed, or a quit
// message that something else posted while the window lives.
struct ShellTaskbarScope {
  ShellTaskbarScope() = default;
  ~ShellTaskbarScope() { ReleaseShellTaskbar(); }
  ShellTaskbarScope(const ShellTaskbarScope&) = delete;
  ShellTaskbarScope& operator=(const ShellTaskbarScope&) = delete;
};

}  // namespace varnel
