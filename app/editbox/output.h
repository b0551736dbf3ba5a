// The UI thread's side of the output queue (ProgramState::output): it appends what the workers
// handed over to the end of 编辑框3, one short step at a time, between its other messages, and
// keeps the signals that tell the user a run is working: the busy pointer, the progress on the
// taskbar button and, at the end, a flash of that button (app/taskbar.h).
//
// The program's message loop (app/startup.h) serves output itself: whenever no message waits it
// runs steps back to back, and while messages do wait, output still gets its share of the UI
// thread's time (app/output_share.h), so neither a stream of input nor a stream of output can stop
// the other. Message loops that are not the program's own (the system's loops while the user drags
// the window or has a menu open, a message box) run no steps; for them kOutputTimer runs while
// output waits, and each of its ticks is one step.
//
// A run works from its click (BeginRun) until its last piece is in the box and painted, or, when
// it keeps no line, until it ends. Its worker joins it (RunScope), tells it the size of its whole
// output once known (PlanRun), and hands its pieces over with AppendText (app/editbox/editbox.h),
// which adds them to the queue and, when the UI thread has not been told yet, posts
// kOutputWakeMessage to the main window: that wakes the program's loop and starts the timer.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace varnel {

inline constexpr UINT kOutputWakeMessage = WM_APP + 2;
inline constexpr UINT_PTR kOutputTimer = 1;

// Opens the queue once the window is loaded, and closes it when the window goes: from then on a
// worker's AppendText ends in its fault, and workers waiting for room wake up to meet it. Closing
// also forgets every working run and takes the signals down.
void OpenOutput();
void CloseOutput();

// ---- Runs ---------------------------------------------------------------------------------------

// UI thread, at a click: a new run, working from now on. Returns its identity for its worker.
std::uint64_t BeginRun();

// UI thread: the run's worker could not be started; the run ends here.
void AbandonRun(std::uint64_t run);

// On a run's worker thread, for the thread's whole life: the pieces that the thread hands over are
// the run's, and when the object ends, the run has handed over its last piece.
struct RunScope {
  explicit RunScope(std::uint64_t run);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// On a run's worker thread: the UTF-16 units of the run's whole output, known before its first
// piece. Until every working run has told it, the taskbar shows a progress of unknown length.
void PlanRun(std::uint64_t units);

// The run of the calling thread: the one it joined, or else one of its own, made at the first
// call, so that every thread's pieces stay apart from other threads'.
std::uint64_t ThisRun();

// UI thread: some run works (a busy pointer is due).
bool RunsWorking();

// UI thread: the shell made the window's taskbar button anew; it shows the progress again.
void OnTaskbarButtonCreated(HWND window);

// ---- Steps --------------------------------------------------------------------------------------

// Whether a step is due now: pieces wait, the box waits for its repaint, or a run has ended and
// waits to be told. False once a fault is being reported or the program ends; the timer stops
// when it is false.
bool OutputWaits();

struct OutputStep {
  std::chrono::steady_clock::duration took{};
  bool progressed = false;  // something was appended, painted or told; false: nothing was due
  // An append's UTF-16 units: those it was planned for, and those it carried.
  std::size_t plannedUnits = 0;
  std::size_t units = 0;
};

// One step of output work: one append to 编辑框3, one repaint of it, or the end of runs told. The
// step is shorter while `windowInUse` (the user has just typed or clicked in the window). When
// the box is gone it is the fault "指定窗口或窗口组件不存在或尚未载入", unless the program is
// ending, when the output is dropped.
OutputStep RunOutputStep(bool windowInUse);

// How long the next step is planned to take (while `windowInUse` or not): the most that output
// may be owed or may run ahead (app/output_share.h).
std::chrono::steady_clock::duration PlannedStepTime(bool windowInUse);

// The time that every step so far has taken together, from whatever loop ran it: the program's
// loop tells from it how much output a message's nested loop already served.
std::chrono::steady_clock::duration OutputServed();

// kOutputWakeMessage: output waits; starts kOutputTimer for the loops that are not the program's.
void OnOutputWake(HWND window);

// kOutputTimer, from a loop that is not the program's own: one step.
void OnOutputTimer(HWND window);

// True when nothing waits: no piece in the queue or in a step, the box painted and no run working.
bool OutputIdle();

}  // namespace varnel
