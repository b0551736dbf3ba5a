// The signals that tell the user that runs work, kept on the UI thread: the working-in-background
// pointer over the window, the progress on the taskbar button and, when the last run ends while
// the user is in another window, a flash of that button (app/taskbar.h).
//
// A run works from its click (Begin) until its last line is in the box and painted, or, when it
// keeps no line, until it ends. What the runs' workers tell about their output reaches the UI
// thread through the output queue as news (app/editbox/output_queue.h): the size of a run's whole
// output, and its end once the UI thread has taken its last batch.
//
// The taskbar's bar never goes back: once it has shown a fill, it holds that fill while runs
// overlap (a run clicked meanwhile, whose output is not known yet or joins the total) until the
// true fill reaches it again, and it never turns to the bar of unknown length until no run works.
// While a fault's box is up, no step runs: the pointer and the bar stay as they were, the bar in
// its error state.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/editbox/output_queue.h"
#include "app/taskbar.h"

namespace varnel {

class RunSignals {
 public:
  // A click made the run `run`; its worker could not be started (Abandon).
  void Begin(RunId run);
  void Abandon(RunId run);
  // What the queue told at a take, and the units of `run` that a step put into the box.
  void Hear(std::span<const RunNews> news);
  void Appended(RunId run, std::uint64_t units);
  // Lets go of the runs whose work is seen whole: ended, and what they appended is painted
  // (`boxPainted`). The units of a run let go of while others still work stay in the progress,
  // done and in the total, until no run works, so that the bar does not go back.
  void Retire(bool boxPainted);
  // Forgets every run: the window is going.
  void Clear();

  bool Busy() const { return !working_.empty(); }
  std::size_t Count() const { return working_.size(); }
  // Whether every working run has ended: no more of their output is to come.
  bool AllEnded() const;

  // Shows what changed since the last call on `window`'s pointer and taskbar button.
  void Show(HWND window);
  // A fault's box is up: from now on the taskbar button shows the error state over the fill it
  // showed, until the process ends with the fault.
  void ShowFault(HWND window);
  // The shell made the window's taskbar button anew: it shows the progress again.
  void ShowAgain(HWND window) const;

 private:
  struct WorkingRun {
    RunId run = 0;
    bool planned = false;  // the size of the run's whole output is known
    std::uint64_t plannedUnits = 0;
    std::uint64_t appendedUnits = 0;
    bool ended = false;  // the UI thread has taken its last batch
  };
  struct Shown {
    bool busy = false;
    RunProgress progress;
  };

  WorkingRun* Find(RunId run);
  // The working runs' fill as it is; nullopt while one of them does not know its output yet, or
  // while none has any to append.
  std::optional<RunProgress> Fill() const;
  Shown Due() const;

  std::vector<WorkingRun> working_;  // in the order of their clicks
  std::uint64_t retiredUnits_ = 0;
  bool faulted_ = false;  // a fault's box is up
  Shown shown_;
};

}  // namespace varnel
