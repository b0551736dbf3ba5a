// The output side in the loops it meets, inside a test program that loads the program's window on
// its main thread: the output timer after the output is done, a plain nested loop (as the system's
// menu and drag loops are) serving a run, a menu and a message box, other processes' wake
// messages during a run, and a run's end without memory.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "app/window.h"
#include "tests/support/failing_heap.h"
#include "tests/support/fault_exit.h"
#include "tests/support/in_process.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;
using test::Control;
using test::RunLoopUntil;
using test::TextOf;

HWND MainWindow() {
  return Program().mainWindow.load();
}

// Output timer ticks that reach this thread's message retrieval.
int outputTicks = 0;
LRESULT CALLBACK CountOutputTicks(int code, WPARAM removed, LPARAM lParam) {
  const MSG* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_TIMER &&
      message->hwnd == MainWindow() && message->wParam == kOutputTimer)
    ++outputTicks;
  return CallNextHookEx(nullptr, code, removed, lParam);
}

struct Lists {
  std::wstring source, removal, expected;
};

Lists MixedLists(int count) {
  Lists lists;
  for (int i = 1; i <= count; ++i) {
    const std::wstring line = (i % 3 == 0 ? L"用户" : L"1380000") + std::to_wstring(i);
    lists.source += line + L"\r\n";
    if (i % 5 == 0) {
      lists.removal += line + L"\r\n";
    } else {
      lists.expected += line + L"\r\n";
    }
  }
  return lists;
}

class OutputLoopsTest : public test::InProcessTest {
 protected:
  static void Start(const Lists& lists) {
    SetWindowTextW(Control(编辑框1), lists.source.c_str());
    SetWindowTextW(Control(编辑框2), lists.removal.c_str());
    SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
  }
};

// Once every run's output is in and painted, nothing waits, and the program's loop sleeps: the
// timer kept for other loops is not left ticking into it. Clicked runs of a few hundred lines, one
// after another, each let go idle; and pieces stepped by hand before their wake message is handled,
// the order in which a worker's post can reach the UI thread after the step took its batch.
// The loop is watched for 50 ticks of a counter (test::TickCounter) with the output timer's own
// period, not for a time: a timer left running falls due as often as the counter, and its ticks
// come in turn with the counter's, so it would be seen dozens of times on any machine, fast or
// slow.
TEST_F(OutputLoopsTest, NoOutputTimerTicksOnceTheOutputIsDone) {
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &CountOutputTicks, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const auto ticksWhenIdle = [] {
    EXPECT_TRUE(RunLoopUntil([] { return OutputIdle(); }));
    // Settles: a tick of the output timer that fell due before the output went idle is taken.
    EXPECT_TRUE(test::RunLoopForTicks(2));
    outputTicks = 0;
    EXPECT_TRUE(test::RunLoopForTicks(50));
    EXPECT_TRUE(OutputIdle());
    return outputTicks;
  };
  int ticking = 0;
  constexpr int kRuns = 30;
  for (int i = 0; i < kRuns; ++i) {
    SetWindowTextW(Control(编辑框3), L"");
    Start(MixedLists(300 + 37 * i));
    ticking += ticksWhenIdle() > 0;
    if (ticking > 0) break;
  }
  RecordProperty("clickedRunsLeftTicking", ticking);
  std::thread([] { AppendText(kMainWindow, 编辑框3, "1380013\r\n"); }).join();
  while (OutputWaits()) RunOutputStep({});  // the wake message still waits, unhandled
  const int ticks = ticksWhenIdle();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(ticking, 0) << "a clicked run left the output timer ticking into the idle loop";
  EXPECT_EQ(ticks, 0) << "the idle loop was woken by the output timer " << ticks
                      << " times in 50 ticks of a timer with its period";
}

// A loop that is not the program's own (the system's menu or drag loop, a message box) only gets
// and dispatches: the output timer must carry the whole run, in order, to the box.
TEST_F(OutputLoopsTest, APlainNestedLoopCarriesAWholeRun) {
  const Lists lists = MixedLists(20000);
  Start(lists);
  const bool done = test::PumpUntil([] { return OutputIdle(); }, test::kRunPatience);
  EXPECT_TRUE(done);
  EXPECT_TRUE(TextOf(Control(编辑框3)) == lists.expected)
      << TextOf(Control(编辑框3)).size() << " of " << lists.expected.size() << " units";
}

// Another process posts the wake message and output timer ticks to the window throughout a run:
// the output still comes whole and in order, and the loop goes idle.
TEST_F(OutputLoopsTest, ForeignWakeMessagesAndTicksChangeNothing) {
  const Lists lists = MixedLists(20000);
  Start(lists);
  int posts = 0;
  const bool done = RunLoopUntil(
      [&] {
        PostMessageW(MainWindow(), kOutputWakeMessage, 0, 0);
        PostMessageW(MainWindow(), WM_TIMER, kOutputTimer, 0);
        ++posts;
        return OutputIdle();
      },
      test::kRunPatience);
  EXPECT_TRUE(done);
  EXPECT_TRUE(TextOf(Control(编辑框3)) == lists.expected)
      << TextOf(Control(编辑框3)).size() << " of " << lists.expected.size() << " units";
  RecordProperty("posts", posts);
}

// ---- The system's own modal loops -------------------------------------------------------------

// Ends the modal loop that runs now once the output is idle, or once a run's patience is over: a
// thread timer, which every loop dispatches.
bool modalEndedIdle = false;
Clock::time_point modalDeadline;
void CALLBACK EndModalWhenIdle(HWND, UINT, UINT_PTR, DWORD) {
  const bool idle = OutputIdle();
  if (!idle && Clock::now() < modalDeadline) return;
  modalEndedIdle = idle;
  EndMenu();
  if (HWND box = FindWindowW(L"#32770", L"varnel")) PostMessageW(box, WM_CLOSE, 0, 0);
}

// While a menu is held open or a message box is up, only the system's loop runs: the output timer
// carries the run into the box, whole and in order, and the loop of the menu or box sees it idle.
TEST_F(OutputLoopsTest, OutputFlowsWhileAMenuOrAMessageBoxIsOpen) {
  for (const bool menu : {true, false}) {
    SCOPED_TRACE(menu ? "menu" : "message box");
    SetWindowTextW(Control(编辑框3), L"");
    const Lists lists = MixedLists(40000);
    Start(lists);
    modalEndedIdle = false;
    modalDeadline = Clock::now() + test::kRunPatience;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &EndModalWhenIdle);
    const Clock::time_point start = Clock::now();
    if (menu) {
      HMENU popup = CreatePopupMenu();
      AppendMenuW(popup, MF_STRING, 1, L"项");
      SetForegroundWindow(MainWindow());
      TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, MainWindow(), nullptr);
      DestroyMenu(popup);
    } else {
      MessageBoxW(MainWindow(), L"varnel", L"varnel", MB_OK);
    }
    KillTimer(nullptr, timer);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const std::size_t shown = TextOf(Control(编辑框3)).size();
    EXPECT_TRUE(modalEndedIdle) << shown << " of " << lists.expected.size() << " units in "
                                << took.count() << " ms";
    ASSERT_TRUE(RunLoopUntil([] { return OutputIdle(); }));
    EXPECT_TRUE(TextOf(Control(编辑框3)) == lists.expected);
    RecordProperty(menu ? "menuMs" : "messageBoxMs", static_cast<int>(took.count()));
  }
}

// ---- A run's end without memory ---------------------------------------------------------------

// A run's end reaches the queue from RunScope's destructor. When the run's record has gone (its
// last batch taken, or it handed over nothing) the end makes a new one; a heap that cannot give it
// is the allocation fault like any other, not the end of the process by std::terminate.
TEST(OutputLoopsDeathTest, ARunsEndWithoutMemoryIsTheAllocationFault) {
  for (const bool handedOver : {false, true}) {
    SCOPED_TRACE(handedOver ? "its last batch taken" : "nothing handed over");
    auto endWithoutMemory = [handedOver] {
      Program().uiThread = GetCurrentThreadId();
      if (!LoadWindow(kMainWindow)) std::abort();
      std::atomic<int> stage{0};
      std::thread worker([&] {
        const RunScope run(JoinOwnRun());
        if (handedOver) AppendText(kMainWindow, 编辑框3, "1380013\r\n");
        stage = 1;
        if (!test::PollUntil([&] { return stage == 2; })) std::_Exit(4);
        test::FailEveryAllocation();
      });
      if (!test::PollUntil([&] { return stage == 1; })) std::_Exit(5);
      while (OutputWaits()) RunOutputStep({});
      stage = 2;
      worker.join();
      std::_Exit(0);
    };
    EXPECT_EXIT(endWithoutMemory(), testing::ExitedWithCode(test::kFaultExitCode),
                testing::HasSubstr("分配"));
  }
}

}  // namespace
}  // namespace varnel
