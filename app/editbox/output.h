// The output side on the UI thread: it appends what the runs' workers handed over to the output
// queue (app/editbox/output_queue.h) to the end of 编辑框3, one step at a time between the window's
// other messages, and keeps the run signals up to date (app/editbox/run_signals.h).
//
// The way of a batch of output:
//   worker: RemovalWorker's sink gathers kept lines into batches (app/start_command.cpp), and
//     AppendText (app/editbox/editbox.h) converts each batch to UTF-16 and hands it over to the
//     queue; the first hand-over that the UI thread has not been told of posts kOutputWakeMessage.
//   UI thread: the message loop (app/ui_turns.h) runs RunOutputStep when output is owed or nothing
//     else waits; a step takes the whole batches that fit its budget (app/editbox/output_pacing.h),
//     appends them to the box (app/editbox/box_append.h), tells the run signals, and on later
//     steps repaints the box when its repaint is due; the user's input for the box finds it
//     repainted first when appends changed what it shows (PaintOutputBoxForInput). Loops that are
//     not the program's own (the system's, while the user drags the window or has a menu open; a
//     message box) run no steps: for them kOutputTimer runs while output waits, and each of its
//     ticks is one step.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "app/editbox/output_queue.h"
#include "app/ui_turns.h"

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
RunId BeginRun();

// UI thread: the run's worker could not be started; the run ends here.
void AbandonRun(RunId run);

// On a run's worker thread, for the thread's whole life: the pieces that the thread hands over are
// the run's, and when the object ends, the run has handed over its last piece.
struct RunScope {
  explicit RunScope(RunId run);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// On a run's worker thread: the UTF-16 units of the run's whole output, known before its first
// piece. Until every working run has told it, the taskbar shows a progress of unknown length.
void PlanRun(std::uint64_t units);

// The run that the calling thread joined; 0 when it joined none.
RunId ThreadRun();

// Makes the calling thread, which joined no run, a run of its own, so that its pieces stay apart
// from other threads'. Returns it.
RunId JoinOwnRun();

// UI thread: some run works (a busy pointer is due), and how many do.
bool RunsWorking();
std::size_t WorkingRunCount();

// UI thread: the shell made the window's taskbar button anew; it shows the progress again.
void OnTaskbarButtonCreated(HWND window);

// UI thread, at kFaultShownMessage (app/taskbar.h): a fault's box is up, and no step runs any
// more. The taskbar button shows the error state until the process ends with the fault.
void OnFaultShown(HWND window);

// ---- Steps --------------------------------------------------------------------------------------

// Whether output work waits for a step: batches or news in the queue, or a box not yet repainted.
// False once a fault is being reported or the program ends.
bool OutputWaits();

struct OutputStep {
  std::chrono::steady_clock::duration took{};
  bool progressed = false;  // something was appended, painted or told; false: nothing could be
  // An append's UTF-16 units: those it was planned for, and those it carried.
  std::size_t plannedUnits = 0;
  std::size_t units = 0;
};

// One step of output work: one append to 编辑框3, one repaint of it, or news of runs told, sized
// by `plan` (app/ui_turns.h: shorter while the user has just typed or clicked in the window). Only
// an append and a repaint need the box: news alone, such as the end of a run that kept no line, is
// told without it. A step that has lines to append or a box to repaint and finds the box gone is
// the fault "指定窗口或窗口组件不存在或尚未载入", unless the program is ending, when the output
// is dropped.
OutputStep RunOutputStep(StepPlan plan);

// UI thread, before the program's loop dispatches `message`: when it is the user's input for the
// box (a key, a click, a drag, the wheel) and appends changed what the box shows since it was last
// painted (while it follows the end, each append scrolls it with redrawing off), the box is painted
// first, so that the input acts on what the user sees. The paint counts as output's time. Only the
// program's loop needs this: the system's own loops (a menu, a drag of the window, a message box)
// keep the input for themselves.
void PaintOutputBoxForInput(const MSG& message);

// How long the next step is planned to take by `plan`.
std::chrono::steady_clock::duration PlannedStepTime(StepPlan plan);

// The time that every step so far has taken together, from whatever loop ran it: the program's
// loop tells from it how much output a message's nested loop already served.
std::chrono::steady_clock::duration OutputServed();

// kOutputWakeMessage: output waits. The UI thread counts as told no more, and kOutputTimer runs
// for the loops that are not the program's.
void OnOutputWake(HWND window);

// kOutputTimer, from a loop that is not the program's own: one step, or the timer's end when no
// output waits.
void OnOutputTimer(HWND window);

// kOutputTimer, taken by the program's own loop, which serves output itself: the timer's end when
// no output waits.
void OnOutputTickInOwnLoop();

// True when nothing waits: nothing in the queue, the box painted and no run working.
bool OutputIdle();

}  // namespace varnel
