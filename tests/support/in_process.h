// The program's window loaded inside a test program, whose main thread is the UI thread: its
// controls by their identifiers, a box's selection, the program's own message loop run until
// something holds (the output idle among such things), the workers' calls served alone, and a hold
// where workers wait for the test.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/editbox/output.h"
#include "app/form.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "app/window.h"
#include "tests/support/wait.h"

namespace varnel::test {

// A control of the loaded main window.
inline HWND Control(ControlId control) {
  return varnel::Program().controls[control - kFirstControl];
}

// The box's selection: its first unit and the unit after its last.
inline std::pair<DWORD, DWORD> Selection(HWND box) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

inline thread_local const std::function<bool()>* loopDone = nullptr;

inline void CALLBACK EndLoopWhenDone(HWND, UINT, UINT_PTR, DWORD) {
  if ((*loopDone)()) PostQuitMessage(0);
}

// Runs the program's own message loop (output steps and all) until `done()` holds, at most
// `patience`; returns whether it held. A thread timer asks between the loop's messages.
// A timer's tick comes only while no posted message waits, so a loop that is never without one
// (the program posting to itself without end) would never be asked: a watchdog thread then ends
// the test program with a reason once the patience and as long again have passed.
inline bool RunLoopUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  const std::function<bool()> check = [&] {
    return done() || std::chrono::steady_clock::now() >= end;
  };
  loopDone = &check;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &EndLoopWhenDone);
  std::atomic<bool> returned{false};
  std::thread watchdog([&returned, last = end + patience] {
    while (!returned.load()) {
      if (std::chrono::steady_clock::now() >= last) {
        std::fputs("RunLoopUntil: the loop never let its timer ask, twice the patience long\n",
                   stderr);
        std::_Exit(1);
      }
      Sleep(50);
    }
  });
  if (!check()) RunMessageLoop();
  returned.store(true);
  watchdog.join();
  KillTimer(nullptr, timer);
  loopDone = nullptr;
  return done();
}

// A thread timer of the thread that makes it, at the system's shortest period
// (USER_TIMER_MINIMUM), counting its ticks while it lives; any thread may read the count. The
// system hands a thread a timer's tick only when no message posted to it waits, and hands out the
// ticks that are due in the order they fell due. So once the counter has ticked twice after a
// moment, every message posted to the thread before that moment has been handled, and every other
// timer of the thread with the same period has had its tick since. A count, not a time: it means
// the same on a machine ten times faster or ten times slower.
struct TickCounter {
  static inline std::atomic<int> ticks{0};
  UINT_PTR timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Count);

  TickCounter() = default;
  ~TickCounter() { KillTimer(nullptr, timer); }
  TickCounter(const TickCounter&) = delete;
  TickCounter& operator=(const TickCounter&) = delete;

  static void CALLBACK Count(HWND, UINT, UINT_PTR, DWORD) { ++ticks; }
};

// Runs the program's own message loop until a TickCounter made now has ticked `count` times, at
// most `patience`; returns whether it did.
inline bool RunLoopForTicks(int count, std::chrono::milliseconds patience = kPatience) {
  const TickCounter counter;
  const int from = TickCounter::ticks;
  return counter.timer != 0 &&
         RunLoopUntil([from, count] { return TickCounter::ticks - from >= count; }, patience);
}

// Runs the program's own message loop until the output has all reached the box, the box is
// painted and no run works (OutputIdle), at most `patience`; returns whether it got there.
inline bool RunLoopUntilOutputIdle(std::chrono::milliseconds patience = kRunPatience) {
  return RunLoopUntil([] { return OutputIdle(); }, patience);
}

// Serves only the calls that workers send to this thread, their reads of the boxes among them,
// until `done()` holds, at most `patience`; returns whether it held. Posted messages wait in the
// queue meanwhile, the output's wake-up among them, so that no output step runs: what workers
// hand over stays in the output queue.
template <typename Done>
bool ServeCallsUntil(Done&& done, std::chrono::milliseconds patience = kPatience) {
  return PollUntil(std::forward<Done>(done), patience, [] {
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // runs the sent messages, removes nothing
  });
}

// A place where workers wait while the test holds them there. While it is closed, a worker that
// comes to it waits until it opens (at most a minute, so that a failing test still ends), and the
// test sees how many wait.
struct Hold {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  int waiting = 0;

  void Close() {
    const std::lock_guard lock(mutex);
    open = false;
  }

  void Open() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }

  int Waiting() {
    const std::lock_guard lock(mutex);
    return waiting;
  }

  // On a worker: waits here while the hold is closed.
  void WaitHere() {
    std::unique_lock lock(mutex);
    ++waiting;
    opened.wait_for(lock, std::chrono::minutes(1), [this] { return open; });
    --waiting;
  }
};

// The fixture of a test program that loads the program's window once for the whole suite, on its
// main thread, which becomes the UI thread. Before each test the output is let go idle and the
// three boxes are emptied. A suite that gives the program a seam of its own (a taskbar, a hook
// between reads) sets it in its own SetUpTestSuite before it calls this one's; a suite's SetUp
// calls this one's first and stops when that failed (HasFatalFailure).
class InProcessTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    varnel::Program().uiThread = GetCurrentThreadId();
    ASSERT_TRUE(LoadWindow(kMainWindow));
  }

  void SetUp() override {
    ASSERT_TRUE(RunLoopUntilOutputIdle());
    for (ControlId box : {编辑框1, 编辑框2, 编辑框3}) SetWindowTextW(Control(box), L"");
  }

  static HWND MainWindow() { return varnel::Program().mainWindow.load(); }

  // Brings the main window to the front; whether it got there.
  static bool BringToFront() {
    SetForegroundWindow(MainWindow());
    return PumpUntil([] { return GetForegroundWindow() == MainWindow(); });
  }

  // Brings the main window to the front and gives `control` the focus; whether both held.
  static bool FocusInFront(HWND control) {
    if (!BringToFront()) return false;
    SetFocus(control);
    return GetFocus() == control;
  }
};

}  // namespace varnel::test
