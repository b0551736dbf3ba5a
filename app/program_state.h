// The program's own state: the UI thread, the program directory, and the main window entry through
// which every other part finds the window and its controls by their identifiers.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/handles.h"
#include "app/taskbar.h"

namespace varnel {

enum class EntryState { kNotLoaded, kLoaded, kDiscarded };

struct UiCall;

// The calls to the UI thread whose senders wait for them (app/ui_call.h), linked through the calls
// themselves: a sender lists its call before it sends the message and takes it off after. The list
// is never longer than the number of threads waiting, and needs no memory of its own.
struct CallsInFlight {
  std::mutex mutex;
  UiCall* first = nullptr;  // guarded by `mutex`
};

// Output on its way to 编辑框3, and the runs that make it. Workers add whole pieces and go on at
// once; the UI thread takes them and appends them in steps of its own between its messages
// (app/editbox/output.h), so no worker ever holds the UI thread, the user's input goes first, and
// output still gets its share.
struct OutputQueue {
  // One piece of output, as the worker made it: its UTF-8 bytes and the UTF-16 units they give,
  // counted by the worker outside the lock, so that steps are planned and filled in one unit.
  struct Piece {
    std::string bytes;
    std::size_t units = 0;
  };

  // The output of one run that waits, kept apart so that the UI thread can serve runs in turn.
  struct RunOutput {
    std::uint64_t run = 0;     // the run that adds to it (app/editbox/output.h, ThisRun)
    std::deque<Piece> pieces;  // whole pieces in their order
    std::size_t bytes = 0;     // in `pieces`
  };

  // A run from its click until its last piece is in the box and painted (or, when it keeps no
  // line, until it ends). Threads that no click started have none.
  struct WorkingRun {
    std::uint64_t run = 0;
    bool planned = false;  // the worker has told the size of its whole output
    std::uint64_t plannedUnits = 0;
    std::uint64_t shownUnits = 0;  // appended to the box so far
    bool ended = false;            // the worker has handed over its last piece
  };

  // Shared: guarded by `mutex`. A worker builds its piece before it takes the lock, and only
  // moves it in under the lock.
  std::mutex mutex;
  std::condition_variable roomMade;  // workers wait here while too much of their output waits
  std::vector<RunOutput> runs;  // the runs with output waiting (if only the empty text), in turn
  std::size_t nextRun = 0;      // the run that the UI thread's next step serves
  std::vector<WorkingRun> working;  // in the order of their clicks
  // The units of the runs let go of while others still worked: they stay in the progress, done and
  // in the total, until no run works, so that the bar does not go back when a run ends.
  std::uint64_t retiredUnits = 0;
  bool wakePosted = false;  // the UI thread has been told, and has not found nothing to do
  bool open = false;        // the output box exists: from loading to destruction
  std::atomic<std::uint64_t> nextIdentity{1};  // the identity of the next run; never reused

  // UI thread only: the state of its steps.
  struct Steps {
    std::wstring text;      // the text of the current step; kept for its room
    double msPerUnit = 0;   // what an append has cost per unit inserted, smoothed; 0: unknown
    bool boxStale = false;  // appended to since the box was last painted
    std::chrono::steady_clock::time_point lastPaint{};
    std::chrono::steady_clock::duration paintCost{};
    std::chrono::steady_clock::duration served{};  // all steps' time together
    double boxLines = 0;                           // the box's lines at the last step that asked
    bool timerRunning = false;  // the timer that serves output inside other message loops
    int lineHeight = 0;  // the output box's line height in pixels, measured at its first append
  } steps;

  // UI thread only: what the signals of the working runs show now.
  struct Signals {
    bool busy = false;
    RunProgress progress;
  } signals;
};

// One per process, made before start-up and alive until the process ends.
//
// Threads: the UI thread alone writes the other fields and alone reads `controls`. Worker threads
// read only the atomics, to learn where to send a call (app/ui_call.h), why it could not run and
// whether the program is ending; they list their calls in `calls` and add to `output`, each under
// its lock. They never touch a window through this state, so the UI thread may destroy the window
// at any moment without waiting for a worker. A test sets the hooks below (`betweenReadCalls`,
// `afterHandOver`, `waitingForTheEnd`) and `taskbar` before any worker starts.
struct ProgramState {
  DWORD uiThread = 0;
  std::wstring programDirectory;
  std::atomic<EntryState> mainWindowEntry{EntryState::kNotLoaded};
  std::atomic<HWND> mainWindow{nullptr};  // set while the entry is loaded
  // The normal end has begun: WM_CLOSE reached the main window, or EndProgram ran. From then on a
  // worker that finds the window gone reports nothing (app/editbox/editbox.cpp).
  std::atomic<bool> ending{false};
  // Tests only, null in the program: called on a reading worker between the two UI calls of a
  // read of `control` (ReadContentUnits), so that a test can change the box right there.
  void (*betweenReadCalls)(ControlId control) = nullptr;
  // Tests only, null in the program: called on a worker each time AppendText has handed a piece
  // over, so that a test can hold the worker there while the UI thread goes on.
  void (*afterHandOver)() = nullptr;
  // Tests only, null in the program: called on a worker that found the window gone once the normal
  // end had begun, just before it waits for the end of the process (app/editbox/editbox.cpp).
  void (*waitingForTheEnd)() = nullptr;
  // Tests only, null in the program: the taskbar that the run signals go to (app/taskbar.h).
  const Taskbar* taskbar = nullptr;
  std::array<HWND, kControlCount> controls{};  // indexed by ControlId - kFirstControl
  UniqueIcon largeIcon, smallIcon;             // the main window's icons, kept until the normal end
  CallsInFlight calls;
  OutputQueue output;
};

ProgramState& Program();

// Why a control could not be found.
enum class Lookup { kFound, kEntriesDiscarded, kNotLoaded, kNoSuchControl };

struct FoundControl {
  Lookup lookup;
  HWND window;  // the live control when lookup is kFound, else null
};

// UI thread only: the live control named by (window, control), checked with IsWindow.
FoundControl FindControl(WindowId window, ControlId control);

}  // namespace varnel
