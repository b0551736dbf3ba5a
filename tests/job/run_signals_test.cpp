// The signals of working runs as the user meets them, and their edges: a run that keeps no line
// ends without the output box; the taskbar's bar never goes back while runs overlap, and shows
// the error state while a fault's box is up; the calls that the shell's taskbar interface gets;
// one flash when the last of several runs ends; and the interface let go before COM ends. Inside
// this test program, whose main thread loads the program's window and runs its loop, faults show
// the program's own error box; varnel.exe is driven from another process where the box is gone.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/fault.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "app/taskbar.h"
#include "app/window.h"
#include "tests/support/in_process.h"
#include "tests/support/progress_sequence.h"
#include "tests/support/recording_taskbar_list.h"
#include "tests/support/remote_program.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using test::Control;
using test::Hold;
using test::RecordingTaskbarList;
using test::RunLoopUntil;
using test::Sequence;
using test::ShellCall;
using testing::HasSubstr;

// ---- What the taskbar was told ------------------------------------------------------------------

}  // namespace

// A state in a test's message, as Sequence shows it.
void PrintTo(const RunProgress& progress, std::ostream* out) {
  *out << Sequence({progress});
}

namespace {

// Told on the UI thread; read under the lock by a thread that watches a fault's box.
struct Told {
  std::mutex mutex;
  std::vector<RunProgress> progress;
  int flashes = 0;

  std::vector<RunProgress> Progress() {
    const std::lock_guard lock(mutex);
    return progress;
  }
  void Forget() {
    const std::lock_guard lock(mutex);
    progress.clear();
    flashes = 0;
  }
};
Told told;

constexpr Taskbar kRecordingTaskbar{[](HWND, const RunProgress& progress) {
                                      const std::lock_guard lock(told.mutex);
                                      told.progress.push_back(progress);
                                    },
                                    [](HWND) {
                                      const std::lock_guard lock(told.mutex);
                                      ++told.flashes;
                                    }};

// ---- Runs made by the test ----------------------------------------------------------------------

// A run's worker as the start command's: it tells the size of its output, then hands over
// `pieces`, stopping at `stop` (when not null) before the piece numbered `stopAt`.
std::thread Worker(RunId run, const std::vector<std::string>& pieces, std::uint64_t units,
                   Hold* stop = nullptr, std::size_t stopAt = 0) {
  return std::thread([run, &pieces, units, stop, stopAt] {
    const RunScope scope(run);
    PlanRun(units);
    for (std::size_t at = 0; at < pieces.size(); ++at) {
      if (stop != nullptr && at == stopAt) stop->WaitHere();
      AppendText(kMainWindow, 编辑框3, pieces[at]);
    }
  });
}

// A gate that holds runs inside their read of 编辑框1.
Hold gate;

void WaitAtGate(ControlId control) {
  if (control == 编辑框1) gate.WaitHere();
}

double Fraction(const RunProgress& p) {
  return static_cast<double>(p.done) / static_cast<double>(p.total);
}

class RunSignalsTest : public test::InProcessTest {
 protected:
  static void SetUpTestSuite() {
    Program().taskbar = &kRecordingTaskbar;
    Program().betweenReadCalls = &WaitAtGate;
    InProcessTest::SetUpTestSuite();
  }

  void SetUp() override {
    InProcessTest::SetUp();
    if (HasFatalFailure()) return;
    gate.Open();
    told.Forget();
  }
};

// ---- The bar ------------------------------------------------------------------------------------

// The run that the second click below makes is held after its first batch, once.
RunId firstRun = 0;
Hold afterTheFirstBatch;

void HoldTheSecondRunAfterItsFirstBatch() {
  thread_local bool held = false;
  if (ThreadRun() == firstRun || held) return;
  held = true;
  afterTheFirstBatch.WaitHere();
}

// A run has shown half its fill when a second click comes. The new run's size is not known at
// first, and then its output joins the total while little of it is in: the bar holds the half,
// never turning to the bar of unknown length and never showing less, until the true fill passes
// it; it reaches the whole before it goes.
TEST_F(RunSignalsTest, ASecondClickNeitherTakesTheBarBackNorMakesItUnknown) {
  const std::vector<std::string> pieces(2000, "行行行行\r\n");  // 6 units each
  const std::uint64_t units = pieces.size() * 6;
  const RunProgress half{ProgressState::kNormal, units / 2, units};
  Hold halfway;
  halfway.Close();
  firstRun = BeginRun();
  std::thread first = Worker(firstRun, pieces, units, &halfway, pieces.size() / 2);
  const bool halfShown = RunLoopUntil([&] {
    const std::vector<RunProgress> states = told.Progress();
    return halfway.Waiting() == 1 && !states.empty() && states.back() == half;
  });

  // The second run: 3,000 lines, all kept, in batches of a few thousand units.
  std::wstring source;
  for (int i = 0; i < 3000; ++i) source += L"用户" + std::to_wstring(i) + L"\r\n";
  SetWindowTextW(Control(编辑框1), source.c_str());
  gate.Close();
  afterTheFirstBatch.Close();
  Program().afterHandOver = &HoldTheSecondRunAfterItsFirstBatch;
  SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
  const bool secondReading = RunLoopUntil([] { return gate.Waiting() == 1; });
  const std::vector<RunProgress> atTheClick = told.Progress();
  gate.Open();
  const bool firstBatchIn = RunLoopUntil([&] {
    return afterTheFirstBatch.Waiting() == 1 && !Program().output.Waiting() &&
           test::TextOf(Control(编辑框3)).size() > units / 2;
  });
  const std::vector<RunProgress> withTheFirstBatch = told.Progress();
  afterTheFirstBatch.Open();
  halfway.Open();
  first.join();
  const bool idle = test::RunLoopUntilOutputIdle();
  Program().afterHandOver = nullptr;
  ASSERT_TRUE(halfShown) << Sequence(told.Progress());
  ASSERT_TRUE(secondReading);
  ASSERT_TRUE(firstBatchIn);
  ASSERT_TRUE(idle);

  const std::vector<RunProgress> states = told.Progress();
  SCOPED_TRACE(Sequence(states));
  EXPECT_EQ(atTheClick.back(), half) << "the click changed the bar";
  EXPECT_EQ(withTheFirstBatch.back(), half) << "the second run's first batch changed the bar";
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.back().state, ProgressState::kNone);
  const auto firstFill = std::find_if(states.begin(), states.end(), [](const RunProgress& p) {
    return p.state == ProgressState::kNormal;
  });
  double shown = 0;
  for (auto p = firstFill; p != states.end() - 1; ++p) {
    ASSERT_EQ(p->state, ProgressState::kNormal) << "state " << (p - states.begin());
    EXPECT_GE(Fraction(*p), shown) << "went back at state " << (p - states.begin());
    shown = Fraction(*p);
  }
  const std::uint64_t whole = units + (source.size() - 2);  // no CR LF after the last line
  EXPECT_EQ(*(states.end() - 2), (RunProgress{ProgressState::kNormal, whole, whole}));
  RecordProperty("progress", Sequence(states));
}

// ---- The flash ----------------------------------------------------------------------------------

// Two runs work while the user is in another window: the first run's end does not flash the
// button, the second's, the last, flashes it once.
TEST_F(RunSignalsTest, TwoRunsFlashTheButtonOnceWhenTheLastEnds) {
  const RunId first = BeginRun();
  const RunId second = BeginRun();
  const UniqueWindow other(CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           0, 0, 200, 100, nullptr, nullptr,
                                           GetModuleHandleW(nullptr), nullptr));
  SetForegroundWindow(other.get());
  ASSERT_TRUE(RunLoopUntil([&] { return GetForegroundWindow() == other.get(); }));
  const std::vector<std::string> pieces(3, "甲乙\r\n");
  Hold stop;
  stop.Close();
  std::thread firstWorker = Worker(first, pieces, 12);
  std::thread secondWorker = Worker(second, pieces, 12, &stop, 1);
  firstWorker.join();
  const bool firstEnded = RunLoopUntil([] { return WorkingRunCount() == 1; });
  const bool secondWorks = stop.Waiting() == 1 && RunsWorking();
  int flashesBeforeTheLast = 0;
  {
    const std::lock_guard lock(told.mutex);
    flashesBeforeTheLast = told.flashes;
  }
  stop.Open();
  secondWorker.join();
  ASSERT_TRUE(firstEnded) << "the first run did not end while the second worked";
  ASSERT_TRUE(secondWorks);
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());
  EXPECT_EQ(GetForegroundWindow(), other.get());
  EXPECT_EQ(flashesBeforeTheLast, 0) << "the end of a run that was not the last flashed";
  const std::lock_guard lock(told.mutex);
  EXPECT_EQ(told.flashes, 1);
}

// ---- The shell's calls --------------------------------------------------------------------------

// While it lives, the program's taskbar signals go to the shell, through a list of the test's own.
struct ShellInUse {
  explicit ShellInUse(RecordingTaskbarList& list) {
    test::recordingList = &list;
    test::makeResult = S_OK;
    Program().taskbar = nullptr;
    Program().makeTaskbarList = &test::MakeRecordingList;
    ReleaseShellTaskbar();  // the next signal makes the list anew
  }
  ~ShellInUse() {
    ReleaseShellTaskbar();
    Program().makeTaskbarList = nullptr;
    Program().taskbar = &kRecordingTaskbar;
    test::recordingList = nullptr;
  }
};

// The calls from `from` on.
std::vector<ShellCall> CallsSince(const RecordingTaskbarList& list, std::size_t from) {
  return {list.calls.begin() + static_cast<std::ptrdiff_t>(from), list.calls.end()};
}

// The shell gets a fill's value before its state, each state with its own flags, all for the
// main window, and, when it makes the taskbar button anew, the state that the button showed again:
// the bar of unknown length, or the fill's value and then its state; nothing once no run works.
TEST_F(RunSignalsTest, TheShellGetsTheValueBeforeTheStateAndTheStateAgainForANewButton) {
  using Kind = ShellCall::Kind;
  RecordingTaskbarList list;
  std::vector<ShellCall> whileUnknown, whileFilled, whenIdle;
  const std::vector<std::string> pieces(1000, "行行行行\r\n");  // 6 units each
  const std::uint64_t units = pieces.size() * 6;
  {
    const ShellInUse shell(list);
    const UINT buttonCreated = TaskbarButtonCreatedMessage();
    ASSERT_NE(buttonCreated, 0u);
    const RunId run = BeginRun();
    std::size_t mark = list.calls.size();
    SendMessageW(MainWindow(), buttonCreated, 0, 0);
    whileUnknown = CallsSince(list, mark);

    Hold halfway;
    halfway.Close();
    std::thread worker = Worker(run, pieces, units, &halfway, pieces.size() / 2);
    const bool halfShown = RunLoopUntil([&] {
      const auto lastValue =
          std::find_if(list.calls.rbegin(), list.calls.rend(),
                       [](const ShellCall& c) { return c.kind == Kind::kValue; });
      return halfway.Waiting() == 1 && lastValue != list.calls.rend() &&
             lastValue->done == units / 2;
    });
    mark = list.calls.size();
    SendMessageW(MainWindow(), buttonCreated, 0, 0);
    whileFilled = CallsSince(list, mark);
    halfway.Open();
    worker.join();
    ASSERT_TRUE(halfShown) << test::Describe(list.calls);
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
    mark = list.calls.size();
    SendMessageW(MainWindow(), buttonCreated, 0, 0);
    whenIdle = CallsSince(list, mark);
  }
  EXPECT_TRUE(list.letGo) << "the list was kept";

  const std::vector<ShellCall>& calls = list.calls;
  SCOPED_TRACE(test::Describe(calls));
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls.front().kind, Kind::kHrInit);
  EXPECT_EQ(calls[1].Describe(), "state 1") << "not the bar of unknown length at the click";
  EXPECT_EQ(calls.back().Describe(), "state 0") << "the bar did not go at the end";
  int fills = 0;
  for (std::size_t at = 1; at < calls.size(); ++at) {
    const ShellCall& call = calls[at];
    EXPECT_EQ(call.window, MainWindow()) << "call " << at;
    if (call.kind == Kind::kValue) {
      EXPECT_EQ(call.total, units);
      EXPECT_LE(call.done, call.total);
      ASSERT_LT(at + 1, calls.size());
      EXPECT_EQ(calls[at + 1].Describe(), "state 2") << "a value without its state, at " << at;
      continue;
    }
    ASSERT_EQ(call.kind, Kind::kState) << "call " << at;
    EXPECT_TRUE(call.flags == TBPF_NOPROGRESS || call.flags == TBPF_INDETERMINATE ||
                call.flags == TBPF_NORMAL)
        << "call " << at;
    if (call.flags == TBPF_NORMAL) {
      ++fills;
      EXPECT_EQ(calls[at - 1].kind, Kind::kValue) << "a fill's state before its value, at " << at;
    }
  }
  EXPECT_GE(fills, 2);
  EXPECT_EQ(test::Describe(whileUnknown), "state 1");
  EXPECT_EQ(test::Describe(whileFilled),
            "value " + std::to_string(units / 2) + "/" + std::to_string(units) + ", state 2");
  EXPECT_EQ(test::Describe(whenIdle), "");
}

// ---- A fault's box ------------------------------------------------------------------------------

// The program's error box in this process, once it is up; null when none came within `patience`.
HWND FindOwnErrorBox(milliseconds patience) {
  HWND box = nullptr;
  test::PollUntil(
      [&box] {
        box = FindWindowW(L"#32770", L"错误");
        DWORD owner = 0;
        if (box != nullptr) GetWindowThreadProcessId(box, &owner);
        return box != nullptr && owner == GetCurrentProcessId() && IsWindowVisible(box);
      },
      patience);
  return box;
}

// The states from the last fill on; all of them when none was a fill.
std::vector<RunProgress> FromTheLastFill(const std::vector<RunProgress>& states) {
  const auto lastFill = std::find_if(states.rbegin(), states.rend(), [](const RunProgress& p) {
    return p.state == ProgressState::kNormal;
  });
  if (lastFill == states.rend()) return states;
  return {std::prev(lastFill.base()), states.end()};
}

// Ends a death test's child with `code`, saying why on standard error.
[[noreturn]] void Quit(const char* why, int code) {
  std::fprintf(stderr, "%s\n", why);
  std::fflush(stderr);
  std::_Exit(code);
}

// Where a fault comes while a run works.
enum class FaultOn { kWorker, kUiThread };

// While the box is up the UI thread does no step, and the taskbar button shows the error state over
// the fill it showed, also when the shell makes the button anew; nothing else is shown until the
// box's OK ends the process with -1. A thread of the test watches: once the box is up, it writes
// what the taskbar was told after the last fill, then presses OK. It writes once the UI thread's
// tick counter (test::TickCounter) has ticked twice after the shell's message: by then whatever
// was posted to the UI thread meanwhile has been handled and the output timer has had its tick, on
// any machine; a wait of its own that fails ends the child with a code of its own.
TEST(RunSignalsDeathTest, TheBarShowsTheErrorStateWhileAFaultsBoxIsUp) {
  struct Case {
    const char* what;
    FaultOn on;
  };
  for (const Case& c : {Case{"a worker's fault", FaultOn::kWorker},
                        Case{"the UI thread's fault: the output box gone", FaultOn::kUiThread}}) {
    SCOPED_TRACE(c.what);
    auto faultWhileARunWorks = [&c] {
      Program().uiThread = GetCurrentThreadId();
      Program().taskbar = &kRecordingTaskbar;
      if (!LoadWindow(kMainWindow)) std::abort();
      HWND window = Program().mainWindow.load();
      HWND output = Control(编辑框3);
      static const std::vector<std::string> pieces(400, "行行行行\r\n");  // 6 units each
      const RunProgress half{ProgressState::kNormal, 1200, 2400};
      std::thread([&c, half, output] {
        const RunScope scope(BeginRun());
        PlanRun(2400);
        for (std::size_t at = 0; at < pieces.size() / 2; ++at)
          AppendText(kMainWindow, 编辑框3, pieces[at]);
        const bool halfShown = test::PollUntil([&] {
          const std::vector<RunProgress> states = told.Progress();
          return !states.empty() && states.back() == half;
        });
        if (!halfShown) Quit("the bar did not show the half", 4);
        if (c.on == FaultOn::kWorker) ReportRuntimeError(kIndexAboveCount);
        // Another program destroys the box; the next step has lines for it.
        SendMessageW(output, WM_CLOSE, 0, 0);
        AppendText(kMainWindow, 编辑框3, pieces.back());
      }).detach();
      std::thread([window] {
        HWND box = FindOwnErrorBox(test::kPatience);
        if (box == nullptr) Quit("no error box", 2);
        const bool errorShown = test::PollUntil([] {
          const std::vector<RunProgress> states = told.Progress();
          return !states.empty() && states.back().state == ProgressState::kError;
        });
        if (!errorShown) Quit("the bar did not show the error state", 5);
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(window, TaskbarButtonCreatedMessage(), 0, 0, SMTO_NORMAL,
                                static_cast<UINT>(test::kPatience.count()), &result) == 0) {
          Quit("the window did not take the shell's message", 6);
        }
        const int ticks = test::TickCounter::ticks;
        if (!test::PollUntil([ticks] { return test::TickCounter::ticks - ticks >= 2; }))
          Quit("the UI thread's loop did not go on", 7);
        std::fprintf(stderr, "box up; told from the last fill: %s\n",
                     Sequence(FromTheLastFill(told.Progress())).c_str());
        std::fflush(stderr);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      }).detach();
      const test::TickCounter ticks;
      RunLoopUntil([] { return false; }, test::kRunPatience);
      Quit("the box was not closed", 3);
    };
    EXPECT_EXIT(faultWhileARunWorks(), testing::ExitedWithCode(-1),
                HasSubstr("box up; told from the last fill: 1200/2400, error at 1200/2400, error "
                          "at 1200/2400\n"));
  }
}

// ---- The end of start-up ------------------------------------------------------------------------

// How the loop of StartUp ends after a run, in the test below.
enum class LoopEnd { kWindowClosed, kQuitPosted };
LoopEnd loopEnd = LoopEnd::kWindowClosed;
bool clicked = false;

// A thread timer that the loop of StartUp runs: once the window is there, a run; once it has ended
// and its signals are taken down, the end of the loop.
void CALLBACK RunThenEndTheLoop(HWND, UINT, UINT_PTR timer, DWORD) {
  if (Program().mainWindowEntry.load() != EntryState::kLoaded) return;
  if (!clicked) {
    SetWindowTextW(Control(编辑框1), L"a\r\nb\r\nc");
    SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
    clicked = true;
    return;
  }
  const std::vector<ShellCall>& calls = test::recordingList->calls;
  if (!OutputIdle() || calls.empty() || calls.back().Describe() != "state 0") return;
  KillTimer(nullptr, timer);
  if (loopEnd == LoopEnd::kQuitPosted) {
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  } else {
    PostMessageW(Program().mainWindow.load(), WM_CLOSE, 0, 0);
  }
}

// However the program's loop ends after a run, the window closed or a quit message that something
// else posted while the window lives, the shell's taskbar interface is let go of before start-up
// returns, while COM still works on the UI thread.
TEST(RunSignalsDeathTest, TheShellsTaskbarIsLetGoBeforeComEnds) {
  struct Case {
    const char* what;
    LoopEnd end;
  };
  for (const Case& c : {Case{"the window closed", LoopEnd::kWindowClosed},
                        Case{"a quit message", LoopEnd::kQuitPosted}}) {
    SCOPED_TRACE(c.what);
    auto runThenEnd = [&c] {
      RecordingTaskbarList list;
      test::recordingList = &list;
      Program().makeTaskbarList = &test::MakeRecordingList;
      loopEnd = c.end;
      SetTimer(nullptr, 0, 10, &RunThenEndTheLoop);
      const int code = StartUp();
      std::fprintf(stderr, "start-up returned %d after %s; the list %s\n", code,
                   test::Describe(list.calls).c_str(),
                   !list.letGo            ? "was still held"
                   : list.comLivedAtLetGo ? "was let go of while COM worked"
                                          : "was let go of after COM had ended");
      std::fflush(stderr);
      std::_Exit(0);
    };
    EXPECT_EXIT(runThenEnd(), testing::ExitedWithCode(0),
                testing::AllOf(HasSubstr("start-up returned 0 after init, state 1, "),
                               HasSubstr("state 0; the list was let go of while COM worked\n")));
  }
}

// ---- The output box gone, from outside ----------------------------------------------------------

// Another program destroys the output box. A run that keeps no line has nothing to put there: it
// ends quietly, as it always did, and a later close ends the process with 0. A run that does keep
// lines still meets the fault of the missing control.
TEST(RunSignalsFromOutside, ARunThatKeepsNoLineEndsWithoutTheOutputBox) {
  struct Case {
    const char* what;
    const wchar_t* nextSource;  // the left box for a second run, or null: the window is closed
  };
  for (const Case& c : {Case{"then the window closed", nullptr},
                        Case{"then a run that keeps a line", L"a\r\nb\r\nc"}}) {
    SCOPED_TRACE(c.what);
    std::optional<test::Program> varnel = test::StartWithLists(L"a\r\nb", L"a\r\nb");
    ASSERT_TRUE(varnel);
    HWND output = varnel->Control(test::kOutputBox);
    SendMessageW(output, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(output)) << "the box was not destroyed";
    const int threads = test::ThreadCount(*varnel);
    ASSERT_TRUE(test::Click(varnel->Control(test::kStartButton)));
    ASSERT_TRUE(test::WaitForThreadCount(*varnel, threads, test::kRunPatience))
        << "the run did not end";
    // The UI thread hears of the run's end at its next step. Nothing tells from outside that it
    // has: the box that must not come is looked for as long as a loaded machine may take to show
    // it.
    EXPECT_EQ(test::FindErrorBox(*varnel), nullptr) << "a run that keeps no line";
    if (c.nextSource == nullptr) {
      EXPECT_EQ(test::CloseAndWait(*varnel), 0u);
      EXPECT_EQ(test::ErrorBoxCount(*varnel), 0);
      continue;
    }
    ASSERT_TRUE(test::SetText(varnel->Control(test::kSourceBox), c.nextSource));
    ASSERT_TRUE(test::Click(varnel->Control(test::kStartButton)));
    HWND box = test::FindErrorBox(*varnel);
    ASSERT_NE(box, nullptr) << "no error box for a run that keeps a line";
    EXPECT_EQ(test::ReadAndPressOk(box),
              L"运行时出错!\r\n\r\n错误信息：指定窗口或窗口组件不存在或尚未载入\r\n");
    EXPECT_EQ(test::WaitForExit(*varnel), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace varnel
