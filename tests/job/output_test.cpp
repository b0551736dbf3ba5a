// Output as the user meets it, inside a test program that loads the program's window on its main
// thread, the UI thread, and runs the program's own message loop: runs take turns step by step,
// steps carry the units they were planned for, the last lines are painted before the loop goes
// idle, a selection in the output box survives the appends, a key and the end of a menu wait for
// no more than a step while output waits, and a working run shows the busy pointer, progress on
// the taskbar (seen through a recording taskbar) and, at its end, a flash.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "app/taskbar.h"
#include "app/utf.h"
#include "app/window.h"
#include "tests/support/in_process.h"
#include "tests/support/progress_sequence.h"
#include "tests/support/keys.h"
#include "tests/support/lines.h"
#include "tests/support/recording_taskbar_list.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::Control;
using test::Hold;
using test::RunLoopUntil;
using test::RunLoopUntilOutputIdle;
using test::Selection;
using test::Sequence;
using test::TextOf;

LRESULT FirstVisibleLine(HWND box) {
  return SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
}

// Hands `pieces` to the output queue from a thread of their own (one run), without running the
// UI thread: they wait in the queue until the test takes its steps.
void HandOver(const std::vector<std::string>& pieces) {
  std::thread([&pieces] {
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
  }).join();
}

// ---- A box that costs as much as a slow machine's -----------------------------------------------

// The least that an append to 编辑框3 costs for each UTF-16 unit it inserts while a SlowBox lives:
// about twice what a unit costs here, and what a machine a few times slower pays.
constexpr std::chrono::microseconds kLeastCostPerUnit{2};

// While it lives, every append to 编辑框3 (EM_REPLACESEL) takes at least kLeastCostPerUnit for each
// unit it inserts, and is counted. Output steps are planned from what appends have cost
// (app/editbox/output.h), so that a step then carries at most its time's worth at this cost
// whatever the machine: 40,000 units in a quiet step of 80 ms, 15,000 in a step of 30 ms while the
// user works or a system loop runs it. A test that needs its output to take many steps holds the
// steps to this size; on a slower machine they carry less still, and nothing else changes.
struct SlowBox {
  static inline WNDPROC original = nullptr;
  static inline std::atomic<int> appends{0};

  static LRESULT CALLBACK Procedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != EM_REPLACESEL) return CallWindowProcW(original, box, message, wParam, lParam);
    const Clock::time_point start = Clock::now();
    const LRESULT result = CallWindowProcW(original, box, message, wParam, lParam);
    const auto units =
        static_cast<long long>(std::wcslen(reinterpret_cast<const wchar_t*>(lParam)));
    if (units > 0) ++appends;
    while (Clock::now() - start < units * kLeastCostPerUnit) Sleep(1);
    return result;
  }

  SlowBox() {
    appends = 0;
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Control(编辑框3), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  }
  ~SlowBox() {
    SetWindowLongPtrW(Control(编辑框3), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  SlowBox(const SlowBox&) = delete;
  SlowBox& operator=(const SlowBox&) = delete;
};

// The pieces of `run` that wait for the box: each AppendText hands one batch over.
std::size_t PiecesWaiting(std::uint64_t run) {
  return Program().output.BatchesWaiting(run);
}

// `lines` lines of 11 digits with their CR LF, as one piece.
std::string DigitLines(int lines) {
  std::string piece;
  for (int i = 0; i < lines; ++i) piece += std::to_string(13800000000LL + i) + "\r\n";
  return piece;
}

// ---- What the taskbar was told ----------------------------------------------------------------

struct Told {
  std::vector<RunProgress> progress;
  int flashes = 0;
};
Told told;

constexpr Taskbar kRecordingTaskbar{
    [](HWND, const RunProgress& progress) { told.progress.push_back(progress); },
    [](HWND) { ++told.flashes; }};

// ---- A gate that holds runs inside their read of 编辑框1 ---------------------------------------

Hold gate;

void WaitAtGate(ControlId control) {
  if (control == 编辑框1) gate.WaitHere();
}

// ---- Lists and their expected output -----------------------------------------------------------

struct Lists {
  std::wstring source;
  std::wstring removal;
  std::wstring expected;  // what one run appends
};

// `count` lines, digits and Chinese mixed, every fifth removed, the last line among them, so that
// every kept line ends with CR LF and outputs of overlapping runs mix only in whole lines.
Lists MixedLists(int count) {
  Lists lists;
  for (int i = 1; i <= count; ++i) {
    const std::wstring line =
        (i % 3 == 0 ? L"用户" : L"1380000") + std::to_wstring(i) + (i % 7 == 0 ? L"號碼" : L"");
    lists.source += line + L"\r\n";
    if (i % 5 == 0 || i == count) {
      lists.removal += line + L"\r\n";
    } else {
      lists.expected += line + L"\r\n";
    }
  }
  return lists;
}

std::vector<std::wstring> SortedLines(const std::wstring& text) {
  std::vector<std::wstring> lines = test::SplitAtCrLf(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void Click() {
  SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
}

bool IsPainted(ProgressState state) {
  return state != ProgressState::kNone;
}

class OutputTest : public test::InProcessTest {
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
    told = {};
  }

  // Brings the window to the front and rests the mouse on the middle of `control`: whether the
  // pointer there is then `usual`.
  static bool RestThePointerOn(ControlId control, HCURSOR usual) {
    if (!BringToFront()) return false;
    RECT rect;
    GetWindowRect(Control(control), &rect);
    // Moved there in two steps: the system may report the pointer of the position before.
    SetCursorPos(rect.left + 2, rect.top + 2);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return RunLoopUntil([&] { return GetCursor() == usual; });
  }
};

// One run: of unknown length from the click until the run knows its output, then the units in the
// box against all it appends, never going back and reaching the whole; then no progress.
TEST_F(OutputTest, OneRunShowsItsProgressFromUnknownToWholeThenNone) {
  const Lists lists = MixedLists(30000);
  SetWindowTextW(Control(编辑框1), lists.source.c_str());
  SetWindowTextW(Control(编辑框2), lists.removal.c_str());
  Click();
  ASSERT_TRUE(RunLoopUntilOutputIdle());
  EXPECT_TRUE(TextOf(Control(编辑框3)) == lists.expected);

  const std::vector<RunProgress>& states = told.progress;
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front().state, ProgressState::kIndeterminate);
  EXPECT_EQ(states.back().state, ProgressState::kNone);
  EXPECT_TRUE(std::all_of(states.begin(), states.end() - 1,
                          [](const RunProgress& p) { return IsPainted(p.state); }));
  const auto firstNormal = std::find_if(states.begin(), states.end(), [](const RunProgress& p) {
    return p.state == ProgressState::kNormal;
  });
  ASSERT_NE(firstNormal, states.end());
  std::uint64_t done = 0;
  int normals = 0;
  for (auto p = firstNormal; p != states.end() - 1; ++p) {
    ASSERT_EQ(p->state, ProgressState::kNormal) << "state " << (p - states.begin());
    EXPECT_EQ(p->total, lists.expected.size());
    EXPECT_GE(p->done, done) << "went back at state " << (p - states.begin());
    done = p->done;
    ++normals;
  }
  EXPECT_EQ(done, lists.expected.size()) << "the progress did not reach the whole";
  EXPECT_GE(normals, 2) << "the output came in one step: nothing showed it growing";
  EXPECT_FALSE(RunsWorking());
  RecordProperty("progress", Sequence(states));
}

// Two runs that overlap: unknown until both know their output, busy until both have ended. While
// both are held inside their reads, the button and the label are as the form built them: a run
// works without a trace in either.
TEST_F(OutputTest, TwoOverlappingRunsShowProgressUntilBothHaveEnded) {
  const Lists lists = MixedLists(20000);
  SetWindowTextW(Control(编辑框1), lists.source.c_str());
  SetWindowTextW(Control(编辑框2), lists.removal.c_str());
  gate.Close();
  Click();
  Click();
  ASSERT_TRUE(RunLoopUntil([] { return gate.Waiting() == 2; })) << "the runs did not both start";
  EXPECT_TRUE(RunsWorking());
  ASSERT_EQ(told.progress.size(), 1u);
  EXPECT_EQ(told.progress.front().state, ProgressState::kIndeterminate);
  EXPECT_TRUE(IsWindowEnabled(Control(按钮1)));
  EXPECT_EQ(TextOf(Control(按钮1)), L"开始");
  EXPECT_EQ(TextOf(Control(标签1)), L"原始文本             需剔除文本            余下文本");
  gate.Open();
  ASSERT_TRUE(RunLoopUntilOutputIdle());
  EXPECT_EQ(SortedLines(TextOf(Control(编辑框3))), SortedLines(lists.expected + lists.expected));

  const std::vector<RunProgress>& states = told.progress;
  const std::uint64_t one = lists.expected.size();
  EXPECT_EQ(states.back().state, ProgressState::kNone);
  bool bothPlanned = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  for (auto p = states.begin(); p != states.end() - 1; ++p) {
    ASSERT_NE(p->state, ProgressState::kNone) << "no progress while a run still works";
    if (p->state != ProgressState::kNormal) {
      EXPECT_FALSE(bothPlanned) << "unknown again after both runs knew their output";
      continue;
    }
    if (!bothPlanned) {
      EXPECT_EQ(p->total, 2 * one) << "a fill shown before both runs knew theirs";
    }
    bothPlanned = true;
    if (p->total == total) {
      EXPECT_GE(p->done, done) << "went back at state " << (p - states.begin());
    }
    EXPECT_TRUE(p->total == 2 * one || p->total == one) << p->total;
    done = p->done;
    total = p->total;
  }
  EXPECT_TRUE(bothPlanned);
  EXPECT_EQ(done, total) << "the progress did not reach the whole";
  RecordProperty("progress", Sequence(states));
}

// Two runs of which one ends long before the other: the bar never goes back, not even when the
// first run is let go of while the second still works, and the pointer stays busy until both
// have ended.
TEST_F(OutputTest, TheBarNeverGoesBackWhenOneOfTwoRunsEnds) {
  const HCURSOR busy = LoadCursorW(nullptr, IDC_APPSTARTING);
  ASSERT_TRUE(RestThePointerOn(标签1, LoadCursorW(nullptr, IDC_ARROW)));
  const std::uint64_t first = BeginRun();
  const std::uint64_t second = BeginRun();
  const std::vector<std::string> pieces(3000, "行行行行\r\n");  // 6 units each
  const std::uint64_t units = pieces.size() * 6;
  gate.Close();
  std::thread firstWorker([&] {
    const RunScope scope(first);
    PlanRun(units);
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
  });
  std::thread secondWorker([&] {
    const RunScope scope(second);
    PlanRun(units);
    WaitAtGate(编辑框1);  // held until the first run is let go of
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
  });
  firstWorker.join();
  const bool firstLetGo = RunLoopUntil([] { return WorkingRunCount() == 1; });
  const HCURSOR whileTheSecondWorks = GetCursor();
  gate.Open();
  secondWorker.join();
  ASSERT_TRUE(firstLetGo) << "the first run was not let go of while the second worked";
  EXPECT_EQ(whileTheSecondWorks, busy);
  ASSERT_TRUE(RunLoopUntilOutputIdle());
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

  double shown = 0;
  bool sawBoth = false;
  for (const RunProgress& p : told.progress) {
    if (p.state != ProgressState::kNormal) continue;
    EXPECT_EQ(p.total, 2 * units) << Sequence(told.progress);
    const double fraction = static_cast<double>(p.done) / static_cast<double>(p.total);
    EXPECT_GE(fraction, shown) << Sequence(told.progress);
    shown = fraction;
    sawBoth = sawBoth || p.done > units;
  }
  EXPECT_TRUE(sawBoth);
  EXPECT_EQ(shown, 1.0);
  RecordProperty("progress", Sequence(told.progress));
}

// The taskbar button flashes at the end only when the user is in another window then.
TEST_F(OutputTest, TheEndFlashesTheButtonOnlyWhenAnotherWindowIsInFront) {
  struct Case {
    const char* what;
    bool otherInFront;
    int flashes;
  };
  for (const Case& c : {Case{"the window in front", false, 0}, Case{"another in front", true, 1}}) {
    SCOPED_TRACE(c.what);
    told = {};
    ASSERT_TRUE(BringToFront());
    SetWindowTextW(Control(编辑框1), L"a\r\nb\r\nc");
    gate.Close();
    Click();  // the click activates the window
    ASSERT_TRUE(RunLoopUntil([] { return gate.Waiting() == 1; }));
    // The user goes to another window while the run works.
    const UniqueWindow other(
        c.otherInFront
            ? CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                              100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
            : nullptr);
    HWND front = c.otherInFront ? other.get() : MainWindow();
    SetForegroundWindow(front);
    ASSERT_TRUE(RunLoopUntil([&] { return GetForegroundWindow() == front; }));
    gate.Open();
    ASSERT_TRUE(RunLoopUntilOutputIdle());
    EXPECT_EQ(told.flashes, c.flashes);
    SetWindowTextW(Control(编辑框3), L"");
  }
}

// Where the shell's taskbar interface cannot be had (the system has none, or it does not start),
// a run works and ends as ever. The program asks for the interface once, not at every signal, and
// lets go of one that did not start without a call on it.
TEST_F(OutputTest, WithoutTheTaskbarInterfaceARunIsTheSame) {
  struct Case {
    const char* what;
    HRESULT made;
    HRESULT started;
  };
  for (const Case& c : {Case{"no interface", REGDB_E_CLASSNOTREG, S_OK},
                        Case{"an interface that does not start", S_OK, E_FAIL}}) {
    SCOPED_TRACE(c.what);
    test::RecordingTaskbarList list(c.started);
    test::recordingList = &list;
    test::makeResult = c.made;
    test::listsAskedFor = 0;
    Program().taskbar = nullptr;
    Program().makeTaskbarList = &test::MakeRecordingList;
    ReleaseShellTaskbar();  // asked for anew at the next signal
    const Lists lists = MixedLists(3000);
    SetWindowTextW(Control(编辑框1), lists.source.c_str());
    SetWindowTextW(Control(编辑框2), lists.removal.c_str());
    SetWindowTextW(Control(编辑框3), L"");
    Click();
    const bool idle = RunLoopUntilOutputIdle();
    ReleaseShellTaskbar();
    Program().makeTaskbarList = nullptr;
    Program().taskbar = &kRecordingTaskbar;
    test::recordingList = nullptr;
    ASSERT_TRUE(idle);
    EXPECT_TRUE(TextOf(Control(编辑框3)) == lists.expected);
    EXPECT_FALSE(RunsWorking());
    EXPECT_EQ(test::listsAskedFor, 1);
    if (SUCCEEDED(c.made)) {
      EXPECT_EQ(test::Describe(list.calls), "init");
      EXPECT_EQ(list.references, 0) << "the interface that did not start was kept";
    }
  }
}

// While a run works the pointer is the app-starting one over the label and over a box; once the
// run is done the usual one is back without the mouse moving.
TEST_F(OutputTest, ThePointerIsBusyWhileARunWorksAndComesBackAtItsEnd) {
  struct Case {
    ControlId control;
    const wchar_t* usual;
  };
  const HCURSOR busy = LoadCursorW(nullptr, IDC_APPSTARTING);
  for (const Case& c : {Case{标签1, IDC_ARROW}, Case{编辑框1, IDC_IBEAM}}) {
    SCOPED_TRACE(c.control == 标签1 ? "over the label" : "over 编辑框1");
    const HCURSOR usual = LoadCursorW(nullptr, c.usual);
    ASSERT_TRUE(RestThePointerOn(c.control, usual))
        << "the pointer was not the usual one before the run";

    SetWindowTextW(Control(编辑框1), L"1\r\n2\r\n3");
    gate.Close();
    Click();
    ASSERT_TRUE(RunLoopUntil([] { return gate.Waiting() == 1; }));
    EXPECT_EQ(GetCursor(), busy);
    gate.Open();
    ASSERT_TRUE(RunLoopUntilOutputIdle());
    EXPECT_EQ(TextOf(Control(编辑框3)), L"1\r\n2\r\n3");
    EXPECT_EQ(GetCursor(), usual);
    SetWindowTextW(Control(编辑框3), L"");
  }
}

// A selection made in the output box, or a caret put there, is the same after appends, with the
// same direction and the same first line in view, and a key typed then lands at the caret. A caret
// at the end stays at the end of the growing text: the box follows it while the end is in view,
// and a box scrolled up to read stays where it was.
TEST_F(OutputTest, TheUsersSelectionInTheOutputBoxSurvivesAppends) {
  struct Case {
    const char* what;
    int start;      // -1: the end of the text; above `end`: a selection made upwards
    int end;        // -1: the end of the text
    int firstLine;  // -1: where showing the caret puts it
    bool follows;
  };
  const Case cases[] = {
      {"a selection", 10, 25, 3, false},
      {"a selection made upwards", 25, 10, 3, false},
      {"a caret placed before the end", 7, 7, 5, false},
      {"everything selected", 0, -1, 0, false},
      {"the caret at the end, in view", -1, -1, -1, true},
      {"the caret at the end, scrolled up to read", -1, -1, 5, false},
  };
  std::wstring before;
  for (int i = 0; i < 60; ++i) before += L"行" + std::to_wstring(i) + L"\r\n";
  std::vector<std::string> pieces;
  std::wstring appended;
  for (int i = 0; i < 4000; ++i) {
    const std::wstring line = L"输出" + std::to_wstring(i) + L"\r\n";
    pieces.push_back(WideToUtf8(line));
    appended += line;
  }
  HWND box = Control(编辑框3);
  ASSERT_TRUE(BringToFront());
  SetFocus(box);
  ASSERT_EQ(GetFocus(), box) << "the caret, which tells a selection's direction, needs the focus";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(box, before.c_str());
    const int length = static_cast<int>(before.size());
    const int anchor = c.start < 0 ? length : c.start;
    const int caret = c.end < 0 ? length : c.end;
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(anchor), caret);
    if (c.firstLine < 0) {
      SendMessageW(box, EM_SCROLLCARET, 0, 0);
    } else {
      SendMessageW(box, EM_LINESCROLL, 0, c.firstLine - FirstVisibleLine(box));
    }
    const LRESULT firstLine = FirstVisibleLine(box);
    HandOver(pieces);
    ASSERT_TRUE(RunLoopUntilOutputIdle());
    ASSERT_TRUE(TextOf(box) == before + appended);
    if (c.start < 0 && c.end < 0) {
      const auto newEnd = static_cast<DWORD>(before.size() + appended.size());
      EXPECT_EQ(Selection(box), std::make_pair(newEnd, newEnd));
      if (c.follows) {
        EXPECT_GT(FirstVisibleLine(box), 4000) << "the box did not follow the end";
      } else {
        EXPECT_EQ(FirstVisibleLine(box), firstLine);
      }
      continue;
    }
    const int start = std::min(anchor, caret);
    const int end = std::max(anchor, caret);
    EXPECT_EQ(Selection(box), std::make_pair(static_cast<DWORD>(start), static_cast<DWORD>(end)));
    EXPECT_EQ(FirstVisibleLine(box), firstLine);
    // The caret is where the user left it: at the upper end of a selection made upwards.
    POINT at{};
    ASSERT_TRUE(GetCaretPos(&at));
    const LRESULT expected = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(caret), 0);
    EXPECT_EQ(std::make_pair(at.x, at.y),
              std::make_pair(static_cast<LONG>(static_cast<short>(LOWORD(expected))),
                             static_cast<LONG>(static_cast<short>(HIWORD(expected)))));
    SendMessageW(box, WM_CHAR, L'Q', 1);
    std::wstring typed = before + appended;
    typed.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), L"Q");
    EXPECT_TRUE(TextOf(box) == typed) << "the key did not land at the caret";
  }
}

// What the user's own typing leaves to paint in the output box is painted as ever: an append
// that comes before the paint does not take it away until the paced repaint.
TEST_F(OutputTest, TheUsersChangeInTheOutputBoxKeepsItsPaintAcrossAnAppend) {
  HWND box = Control(编辑框3);
  std::wstring text;
  for (int i = 0; i < 2000; ++i) text += L"行" + std::to_wstring(i) + L"\r\n";
  SetWindowTextW(box, text.c_str());
  SendMessageW(box, EM_SETSEL, 0, 0);
  UpdateWindow(box);
  ASSERT_FALSE(GetUpdateRect(box, nullptr, FALSE)) << "the box was not painted to begin with";
  std::vector<std::string> pieces(500, "输出\r\n");
  HandOver(pieces);
  SendMessageW(box, WM_CHAR, L'Q', 1);
  ASSERT_TRUE(GetUpdateRect(box, nullptr, FALSE)) << "the key left nothing to paint";
  ASSERT_TRUE(OutputWaits());
  const OutputStep step = RunOutputStep({});
  ASSERT_GT(step.units, 0u) << "the step was not an append";
  EXPECT_TRUE(GetUpdateRect(box, nullptr, FALSE)) << "the key's change will not be painted";
  ASSERT_TRUE(RunLoopUntilOutputIdle());
}

// ---- Messages while output waits ----------------------------------------------------------------

// A key typed while a run's output waits is handled before that output is in, and so long before
// the run ends: the run hands over 390,000 units and is then held, working, until the test lets it
// end; the key is typed once the first step has shown output. The slow box makes that output take
// ten steps or more on any machine, and the key waits for one at most; a loop that served the
// queue before the keys would move the focus only once every piece was in. How long the key waits
// is the benchmark's.
TEST_F(OutputTest, AKeyTypedWhileOutputWaitsIsHandledBeforeThatOutputIsIn) {
  const SlowBox slow;
  ASSERT_TRUE(BringToFront());
  SetFocus(Control(编辑框1));
  ASSERT_EQ(GetFocus(), Control(编辑框1));
  const std::uint64_t run = BeginRun();
  const std::vector<std::string> pieces(300, DigitLines(100));  // 1,300 units each
  gate.Close();
  std::thread worker([&] {
    const RunScope scope(run);
    PlanRun(pieces.size() * pieces.front().size());
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
    WaitAtGate(编辑框1);  // the run works on until the test lets it end
  });
  bool typed = false;
  std::size_t waitingAtTheMove = 0;
  const bool moved = RunLoopUntil([&] {
    if (!typed) {
      if (GetWindowTextLengthW(Control(编辑框3)) == 0) return false;
      test::PostKeyPress(GetFocus(), VK_TAB);
      typed = true;
      return false;
    }
    if (GetFocus() != Control(编辑框2)) return false;
    waitingAtTheMove = PiecesWaiting(run);
    return true;
  });
  gate.Open();
  worker.join();
  ASSERT_TRUE(RunLoopUntilOutputIdle());
  ASSERT_TRUE(typed) << "no output reached the box";
  ASSERT_TRUE(moved) << "the Tab did not move the focus";
  EXPECT_GT(waitingAtTheMove, 0u) << "the key waited until the run's output was in";
  EXPECT_EQ(GetWindowTextLengthW(Control(编辑框3)),
            static_cast<int>(pieces.size() * pieces.front().size()));
}

// The main window's procedure, wrapped to see the end of a menu: when the handling of a system
// command returns (the menu's own loop is over), the number of appends so far is kept, with
// whether output still waited, and a probe is posted, which then waits behind nothing the test
// made; when the probe is handled, the number of appends is kept again.
constexpr UINT kProbeMessage = WM_APP + 40;

struct MenuWatch {
  static inline WNDPROC original = nullptr;
  static inline std::uint64_t run = 0;
  static inline int appendsAtMenuEnd = -1;
  static inline bool outputWaitedAtMenuEnd = false;
  static inline int appendsAtProbe = -1;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbeMessage) {
      appendsAtProbe = SlowBox::appends;
      return 0;
    }
    const LRESULT result = CallWindowProcW(original, window, message, wParam, lParam);
    if (message == WM_SYSCOMMAND) {
      appendsAtMenuEnd = SlowBox::appends;
      outputWaitedAtMenuEnd = PiecesWaiting(run) > 0;
      PostMessageW(window, kProbeMessage, 0, 0);
    }
    return result;
  }

  explicit MenuWatch(std::uint64_t watchedRun) {
    run = watchedRun;
    appendsAtMenuEnd = appendsAtProbe = -1;
    outputWaitedAtMenuEnd = false;
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        Program().mainWindow.load(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  }
  ~MenuWatch() {
    SetWindowLongPtrW(Program().mainWindow.load(), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(original));
  }
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;
};

BOOL CALLBACK TakeOpenMenu(HWND window, LPARAM found) {
  if (test::ClassOf(window) != L"#32768" || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The visible menu window of the thread, if one is open.
HWND OpenMenuOf(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, &TakeOpenMenu, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The window's system menu is held open while a run's output waits. The menu's own loop serves
// output (the output timer), and its time is not owed afterwards: once the menu has closed, the
// message that waits then is handled after three steps at most. The run's worker keeps thirty
// pieces (390,000 units) waiting, and the menu stays open until its loop has run forty steps: the
// counts, not the time, decide, so that it is the same on any machine. A loop that owed two thirds
// of the menu's time would run some ten steps before the message.
TEST_F(OutputTest, AfterAMenuHeldOpenTheNextMessageWaitsForThreeStepsAtMost) {
  constexpr std::size_t kPiecesWaiting = 30;
  constexpr int kStepsInTheMenu = 40;
  const SlowBox slow;
  const std::uint64_t run = BeginRun();
  const MenuWatch watch(run);
  const std::string piece = DigitLines(1000);  // 13,000 units
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    const RunScope scope(run);
    while (!stop) {
      if (PiecesWaiting(run) < kPiecesWaiting) {
        AppendText(kMainWindow, 编辑框3, piece);
      } else {
        Sleep(1);
      }
    }
  });
  const DWORD uiThread = GetCurrentThreadId();
  HWND window = MainWindow();
  bool opened = false;
  bool servedInside = false;
  std::thread user([&] {
    opened = test::PollUntil([&] { return OpenMenuOf(uiThread) != nullptr; });
    const int atOpen = SlowBox::appends;
    servedInside =
        opened && test::PollUntil([&] { return SlowBox::appends >= atOpen + kStepsInTheMenu; });
    if (!servedInside) stop = true;  // a loop that never gets to messages still gets to the end
    PostMessageW(window, WM_CANCELMODE, 0, 0);
  });
  PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  const bool probed = RunLoopUntil([] { return MenuWatch::appendsAtProbe >= 0; });
  user.join();
  stop = true;
  worker.join();
  ASSERT_TRUE(RunLoopUntilOutputIdle());
  ASSERT_TRUE(opened) << "the system menu did not open";
  ASSERT_TRUE(servedInside) << "the menu's loop did not serve output";
  ASSERT_TRUE(probed) << "the message after the menu was not handled";
  EXPECT_TRUE(MenuWatch::outputWaitedAtMenuEnd) << "the output had run dry: nothing competed";
  EXPECT_LE(MenuWatch::appendsAtProbe - MenuWatch::appendsAtMenuEnd, 3)
      << "steps owed for the menu's time ran before the message";
}

// ---- Steps, taken one at a time ----------------------------------------------------------------

// A step is planned in UTF-16 units and carries about that many, whatever the script: the whole
// batches that fit, not a batch fewer than would fit, and more than planned only when a batch is
// more than a third of the plan (or a single batch is more than all of it). Each case's output
// (260,000 and 200,000 units) takes several full steps however fast the machine: the first step
// carries at most 16,384 units, and with the slow box none after it more than 40,000; on a slower
// machine the steps are smaller still.
TEST_F(OutputTest, StepsCarryTheUnitsTheyArePlannedFor) {
  struct Case {
    const char* what;
    std::wstring line;
  };
  const Case cases[] = {{"digits", L"13800138000\r\n"}, {"Chinese", L"用户名称测试数据\r\n"}};
  const SlowBox slow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(Control(编辑框3), L"");
    // In batches of 100 lines, as a run's worker hands them over.
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += WideToUtf8(c.line);
    HandOver(std::vector<std::string>(200, batch));
    int fullSteps = 0;
    while (OutputWaits()) {
      const OutputStep step = RunOutputStep({});
      ASSERT_TRUE(step.progressed);
      if (step.units == 0) continue;  // a repaint
      const bool piecesWait = Program().output.Waiting();
      const std::size_t batchUnits = 100 * c.line.size();
      EXPECT_LE(step.units, std::max(step.plannedUnits, 2 * step.plannedUnits / 3 + batchUnits))
          << "planned " << step.plannedUnits << ", carried " << step.units;
      if (piecesWait) {
        EXPECT_GT(step.units + batchUnits, step.plannedUnits)
            << "planned " << step.plannedUnits << ", carried " << step.units;
        ++fullSteps;
      }
    }
    EXPECT_GE(fullSteps, 2);
    EXPECT_EQ(TextOf(Control(编辑框3)).size(), 20000 * c.line.size());
  }
}

// Three runs' output waits at once: the steps serve them in turn, a step serves one run only, and
// each run's pieces go in whole and in their order. Each piece (6,000 lines, some 55,000 units) is
// larger than a step of the slow box carries, so that each step takes one piece however fast the
// machine, and the turns are many.
TEST_F(OutputTest, RunsTakeTurnsStepByStep) {
  const SlowBox slow;
  constexpr int kPieces = 4;
  const std::wstring letters = L"ABC";
  std::vector<std::vector<std::string>> runs(letters.size());
  for (std::size_t r = 0; r < letters.size(); ++r) {
    for (int p = 0; p < kPieces; ++p) {
      std::wstring piece;
      for (int line = 0; line < 6000; ++line)
        piece.append(1, letters[r])
            .append(std::to_wstring(p))
            .append(L"-")
            .append(std::to_wstring(line))
            .append(L"\r\n");
      runs[r].push_back(WideToUtf8(piece));
    }
  }
  for (const std::vector<std::string>& run : runs) HandOver(run);  // A's first, then B's, then C's

  HWND box = Control(编辑框3);
  struct Served {
    wchar_t run;
    int pieces;
  };
  std::vector<Served> steps;
  std::vector<std::vector<int>> seen(
      letters.size());  // each run's pieces, in the order they went in
  while (OutputWaits()) {
    const std::size_t before = TextOf(box).size();
    if (RunOutputStep({}).units == 0) continue;
    const std::wstring added = TextOf(box).substr(before);
    ASSERT_FALSE(added.empty());
    Served served{added.front(), 0};
    for (std::size_t at = 0; at < added.size(); at = added.find(L"\r\n", at) + 2) {
      ASSERT_EQ(added[at], served.run) << "a step served two runs";
      if (added.compare(at + 2, 3, L"-0\r") == 0) {  // a piece's first line
        seen[letters.find(served.run)].push_back(added[at + 1] - L'0');
        ++served.pieces;
      }
    }
    steps.push_back(served);
  }
  for (std::size_t r = 0; r < letters.size(); ++r)
    EXPECT_EQ(seen[r], (std::vector<int>{0, 1, 2, 3})) << "run " << static_cast<char>(letters[r]);
  // In turn: each step serves the run after the one before, among those whose output still waits.
  std::wstring waiting = letters;
  std::vector<int> left(letters.size(), kPieces);
  std::size_t turn = 0;
  for (const Served& served : steps) {
    turn %= waiting.size();
    ASSERT_EQ(served.run, waiting[turn]) << "out of turn";
    left[turn] -= served.pieces;
    if (left[turn] > 0) {
      ++turn;
    } else {
      waiting.erase(turn, 1);
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(turn));
    }
  }
  EXPECT_TRUE(waiting.empty());
  EXPECT_GE(steps.size(), 4u) << "the runs' output went in too few steps to take turns";
}

// The step that takes the last waiting piece leaves the box to be repainted at once: before the
// loop has nothing more to do, the box has been painted with its whole text.
LRESULT CALLBACK CountPaints(HWND, UINT, WPARAM, LPARAM);
WNDPROC editProc = nullptr;
std::vector<int> paintedLengths;

LRESULT CALLBACK CountPaints(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) paintedLengths.push_back(GetWindowTextLengthW(box));
  return CallWindowProcW(editProc, box, message, wParam, lParam);
}

TEST_F(OutputTest, TheLastLinesArePaintedBeforeTheLoopGoesIdle) {
  HWND box = Control(编辑框3);
  paintedLengths.clear();
  editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
  std::vector<std::string> pieces;
  for (int i = 0; i < 30000; ++i) pieces.push_back("1380013" + std::to_string(i) + "\r\n");
  HandOver(pieces);
  int appends = 0;
  int stepsAfterTheLastAppend = 0;
  while (OutputWaits()) {
    const OutputStep step = RunOutputStep({});
    ASSERT_TRUE(step.progressed);
    if (step.units > 0) {
      ++appends;
      stepsAfterTheLastAppend = 0;
    } else {
      ++stepsAfterTheLastAppend;
    }
  }
  EXPECT_EQ(stepsAfterTheLastAppend, 1) << "the repaint did not follow the last append at once";
  SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
  const int length = GetWindowTextLengthW(box);
  EXPECT_GE(appends, 2);
  ASSERT_FALSE(paintedLengths.empty());
  EXPECT_EQ(paintedLengths.back(), length)
      << "the box was last painted with " << paintedLengths.back() << " of " << length << " units";
}

// ---- A clicked run, step by step ------------------------------------------------------------

// The threads of this process: a run's worker is one until it has ended.
int ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int threads = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    threads += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return threads;
}

// A clicked run's worker hands its output over in batches of whole lines: it takes the queue's
// lock once for each batch (and once each for the run's size and its end), not once for each of
// its 24,000 lines. Once the worker has ended, the steps append it all and then repaint the box at
// once: no step waits for the paced repaint, since no more of the run is to come. The box holds
// 100,000 lines already, so that a repaint costs far more than a short step and the paced repaint
// would come only after several of them.
TEST_F(OutputTest, AClickedRunHandsOverBatchesAndIsPaintedAtOnceOnceItsLastLinesAreIn) {
  const Lists lists = MixedLists(30000);
  SetWindowTextW(Control(编辑框1), lists.source.c_str());
  SetWindowTextW(Control(编辑框2), lists.removal.c_str());
  std::wstring before;
  for (int i = 0; i < 100000; ++i) before += L"before " + std::to_wstring(i) + L"\r\n";
  SetWindowTextW(Control(编辑框3), before.c_str());
  const int threads = ThreadsOfThisProcess();
  const std::uint64_t locksBefore = Program().output.LockAcquisitions();
  Click();
  // The worker's reads are served, no step runs: it hands everything over and ends.
  ASSERT_TRUE(test::ServeCallsUntil([threads] { return ThreadsOfThisProcess() == threads; }));
  const std::uint64_t locks = Program().output.LockAcquisitions() - locksBefore;
  const std::size_t keptLines = test::SplitAtCrLf(lists.expected).size();
  const std::size_t batches = (WideToUtf8(lists.expected).size() + 8191) / 8192;
  EXPECT_LE(locks, batches + 2) << "for " << keptLines << " lines in " << batches << " batches";

  struct Step {
    bool progressed;
    std::size_t units;
  };
  std::vector<Step> steps;
  while (OutputWaits()) {
    const OutputStep step = RunOutputStep({.windowInUse = true});
    steps.push_back({step.progressed, step.units});
  }
  EXPECT_TRUE(TextOf(Control(编辑框3)) == before + lists.expected);
  EXPECT_FALSE(RunsWorking());
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps.back().units, 0u) << "the last step was not the repaint";
  EXPECT_GT(steps[steps.size() - 2].units, 0u) << "the repaint did not follow the last append";
  const auto waited =
      std::count_if(steps.begin(), steps.end(), [](const Step& step) { return !step.progressed; });
  EXPECT_EQ(waited, 0) << "of " << steps.size() << " steps";
}

// Steps of Chinese output take about the time they are planned for: the cost that sizes them is
// measured per UTF-16 unit, as the box takes the text. (A cost per byte would plan three times as
// many units as the time allows: three bytes of UTF-8 for each ideograph.)
TEST_F(OutputTest, StepsOfChineseTakeAboutTheirPlannedTime) {
  std::string batch;
  for (int i = 0; i < 100; ++i) batch += WideToUtf8(L"用户名称测试数据\r\n");
  HandOver(std::vector<std::string>(600, batch));
  std::vector<double> ratios;
  int appends = 0;
  while (OutputWaits()) {
    const Clock::duration planned = PlannedStepTime({.windowInUse = true});
    const OutputStep step = RunOutputStep({.windowInUse = true});
    if (step.units == 0) continue;  // a repaint
    // From the fourth append on, the cost of a unit is known. A step carries whole batches, a
    // little less than its plan: its time is held against the plan for the units it carried.
    if (++appends > 3) {
      const double plannedForUnits = std::chrono::duration<double>(planned).count() *
                                     static_cast<double>(step.units) /
                                     static_cast<double>(step.plannedUnits);
      ratios.push_back(std::chrono::duration<double>(step.took).count() / plannedForUnits);
    }
  }
  ASSERT_GE(ratios.size(), 5u);
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  EXPECT_GT(median, 0.4);
  EXPECT_LT(median, 2.0) << "steps of Chinese ran " << median << " times their plan";
}

}  // namespace
}  // namespace varnel
