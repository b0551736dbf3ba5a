// The UI thread's side of the output queue (ProgramState::output): it appends what the workers
// handed over to the end of 编辑框3, one short step at a time, between its other messages.
//
// The program's message loop (app/startup.h) serves output itself: whenever no message waits it
// runs steps back to back, and while messages do wait, output still gets two thirds as much of the
// UI thread's time as they take, so neither a stream of input nor a stream of output can stop the
// other. Message loops that are not the program's own (the system's loops while the user drags
// the window or has its system menu open, a message box) run no steps; for them kOutputTimer runs
// while output waits, and each of its ticks is one step.
//
// A worker's AppendText (app/editbox/editbox.h) adds its piece to the queue and, when the UI
// thread has not been told yet, posts kOutputWakeMessage to the main window: that wakes the
// program's loop and starts the timer.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

namespace varnel {

inline constexpr UINT kOutputWakeMessage = WM_APP + 2;
inline constexpr UINT_PTR kOutputTimer = 1;

// Opens the queue once the window is loaded, and closes it when the window goes: from then on a
// worker's AppendText ends in its fault, and workers waiting for room wake up to meet it.
void OpenOutput();
void CloseOutput();

// When the next step is due: nullopt when nothing waits (and the timer is stopped), else a moment
// now or past (a step is due at once) or to come (only a repaint waits, held back until then).
std::optional<std::chrono::steady_clock::time_point> OutputDue();

// One step of output work, when OutputDue says one is due now: either one append to 编辑框3 or one
// repaint of it, shorter while `windowInUse` (the user has just typed or clicked in the window).
// Returns how long it took; zero when there was nothing to do.
std::chrono::steady_clock::duration RunOutputStep(bool windowInUse);

// kOutputWakeMessage: output waits; starts kOutputTimer for the loops that are not the program's.
void OnOutputWake(HWND window);

// kOutputTimer, from a loop that is not the program's own: one step.
void OnOutputTimer(HWND window);

// True when nothing waits: no piece in the queue or in a step, and the box painted.
bool OutputIdle();

}  // namespace varnel
