// The program's own state: the UI thread, the program directory, and the main window entry through
// which every other part finds the window and its controls by their identifiers.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "app/editbox/output_queue.h"
#include "app/form.h"
#include "app/handles.h"
#include "app/taskbar.h"

struct ITaskbarList3;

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

// One per process, made before start-up and alive until the process ends.
//
// Threads: the UI thread alone writes the other fields and alone reads `controls`. Worker threads
// read only the atomics, to learn where to send a call (app/ui_call.h), why it could not run and
// whether the program is ending; they list their calls in `calls` and add to `output`, each under
// its lock. They never touch a window through this state, so the UI thread may destroy the window
// at any moment without waiting for a worker. A test sets the hooks below (`betweenReadCalls`,
// `afterHandOver`, `waitingForTheEnd`), `taskbar` and `makeTaskbarList` before any worker starts.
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
  // Tests only, null in the program: makes the shell's taskbar interface in place of
  // CoCreateInstance (app/taskbar.cpp), so that a test sees the calls that the shell gets and when
  // the program lets go of it.
  HRESULT (*makeTaskbarList)(ITaskbarList3** list) = nullptr;
  std::array<HWND, kControlCount> controls{};  // indexed by ControlId - kFirstControl
  UniqueIcon largeIcon, smallIcon;             // the main window's icons, kept until the normal end
  CallsInFlight calls;
  OutputQueue output;  // the runs' output on its way to 编辑框3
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
