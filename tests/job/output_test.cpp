// Output as the user meets it, inside a test program that loads the program's window on its main
// thread, the UI thread, and runs the program's own message loop: runs take turns step by step,
// steps carry the units they were planned for, the last lines are painted before the loop goes
// idle, a selection in the output box survives the appends, and a working run shows the busy
// pointer, progress on the taskbar (seen through a recording taskbar) and, at its end, a flash.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::TextOf;

HWND Box(ControlId control) {
  return Program().controls[control - kFirstControl];
}

std::pair<DWORD, DWORD> Selection(HWND box) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

LRESULT FirstVisibleLine(HWND box) {
  return SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
}

// ---- The program's loop, run until something holds ---------------------------------------------

thread_local const std::function<bool()>* loopDone = nullptr;

void CALLBACK EndLoopWhenDone(HWND, UINT, UINT_PTR, DWORD) {
  if ((*loopDone)()) PostQuitMessage(0);
}

// Runs the program's own message loop (output steps and all) until `done()` holds, at most
// `patience`; returns whether it held. A thread timer asks between the loop's messages.
bool RunLoopUntil(const std::function<bool()>& done, milliseconds patience = test::kPatience) {
  const Clock::time_point end = Clock::now() + patience;
  const std::function<bool()> check = [&] { return done() || Clock::now() >= end; };
  loopDone = &check;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &EndLoopWhenDone);
  if (!check()) RunMessageLoop();
  KillTimer(nullptr, timer);
  loopDone = nullptr;
  return done();
}

bool RunLoopUntilIdle() {
  return RunLoopUntil([] { return OutputIdle(); }, std::chrono::minutes(2));
}

// Hands `pieces` to the output queue from a thread of their own (one run), without running the
// UI thread: they wait in the queue until the test takes its steps.
void HandOver(const std::vector<std::string>& pieces) {
  std::thread([&pieces] {
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
  }).join();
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

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  int held = 0;  // runs waiting at it now
};
Gate gate;

void WaitAtGate(ControlId control) {
  if (control != 编辑框1) return;
  std::unique_lock lock(gate.mutex);
  ++gate.held;
  gate.changed.wait_for(lock, std::chrono::minutes(1), [] { return gate.open; });
  --gate.held;
}

void CloseGate() {
  const std::lock_guard lock(gate.mutex);
  gate.open = false;
}

void OpenGate() {
  {
    const std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
}

int HeldAtGate() {
  const std::lock_guard lock(gate.mutex);
  return gate.held;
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
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

void Click() {
  SendMessageW(Box(按钮1), BM_CLICK, 0, 0);
}

bool IsPainted(ProgressState state) {
  return state != ProgressState::kNone;
}

class OutputTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Program().uiThread = GetCurrentThreadId();
    Program().taskbar = &kRecordingTaskbar;
    Program().betweenReadCalls = &WaitAtGate;
    ASSERT_TRUE(LoadWindow(kMainWindow));
  }

  void SetUp() override {
    ASSERT_TRUE(RunLoopUntilIdle());
    for (ControlId box : {编辑框1, 编辑框2, 编辑框3}) SetWindowTextW(Box(box), L"");
    OpenGate();
    told = {};
  }

  static HWND MainWindow() { return Program().mainWindow.load(); }

  // Brings the main window to the front, and checks that it got there.
  static bool BringToFront() {
    SetForegroundWindow(MainWindow());
    return test::PumpUntil([] { return GetForegroundWindow() == MainWindow(); },
                           milliseconds(5000));
  }
};

// One run: of unknown length from the click until the run knows its output, then the units in the
// box against all it appends, never going back and reaching the whole; then no progress.
TEST_F(OutputTest, OneRunShowsItsProgressFromUnknownToWholeThenNone) {
  const Lists lists = MixedLists(30000);
  SetWindowTextW(Box(编辑框1), lists.source.c_str());
  SetWindowTextW(Box(编辑框2), lists.removal.c_str());
  Click();
  ASSERT_TRUE(RunLoopUntilIdle());
  EXPECT_TRUE(TextOf(Box(编辑框3)) == lists.expected);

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
}

// Two runs that overlap: unknown until both know their output, busy until both have ended.
TEST_F(OutputTest, TwoOverlappingRunsShowProgressUntilBothHaveEnded) {
  const Lists lists = MixedLists(20000);
  SetWindowTextW(Box(编辑框1), lists.source.c_str());
  SetWindowTextW(Box(编辑框2), lists.removal.c_str());
  CloseGate();
  Click();
  Click();
  ASSERT_TRUE(RunLoopUntil([] { return HeldAtGate() == 2; })) << "the runs did not both start";
  EXPECT_TRUE(RunsWorking());
  ASSERT_EQ(told.progress.size(), 1u);
  EXPECT_EQ(told.progress.front().state, ProgressState::kIndeterminate);
  OpenGate();
  ASSERT_TRUE(RunLoopUntilIdle());
  EXPECT_EQ(SortedLines(TextOf(Box(编辑框3))), SortedLines(lists.expected + lists.expected));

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
    SetWindowTextW(Box(编辑框1), L"a\r\nb\r\nc");
    CloseGate();
    Click();  // the click activates the window
    ASSERT_TRUE(RunLoopUntil([] { return HeldAtGate() == 1; }));
    // The user goes to another window while the run works.
    const UniqueWindow other(
        c.otherInFront
            ? CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                              100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
            : nullptr);
    HWND front = c.otherInFront ? other.get() : MainWindow();
    SetForegroundWindow(front);
    ASSERT_TRUE(RunLoopUntil([&] { return GetForegroundWindow() == front; }, milliseconds(5000)));
    OpenGate();
    ASSERT_TRUE(RunLoopUntilIdle());
    EXPECT_EQ(told.flashes, c.flashes);
    SetWindowTextW(Box(编辑框3), L"");
  }
}

// Where the shell's taskbar interface cannot be had (here COM is not started on the UI thread),
// a run works and ends as ever.
TEST_F(OutputTest, WithoutTheTaskbarInterfaceARunIsTheSame) {
  Program().taskbar = nullptr;
  const Lists lists = MixedLists(3000);
  SetWindowTextW(Box(编辑框1), lists.source.c_str());
  SetWindowTextW(Box(编辑框2), lists.removal.c_str());
  Click();
  const bool idle = RunLoopUntilIdle();
  Program().taskbar = &kRecordingTaskbar;
  ASSERT_TRUE(idle);
  EXPECT_TRUE(TextOf(Box(编辑框3)) == lists.expected);
  EXPECT_FALSE(RunsWorking());
  EXPECT_TRUE(told.progress.empty());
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
    ASSERT_TRUE(BringToFront());
    RECT rect;
    GetWindowRect(Box(c.control), &rect);
    // Moved there in two steps: the system may report the pointer of the position before.
    SetCursorPos(rect.left + 2, rect.top + 2);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ASSERT_TRUE(RunLoopUntil([&] { return GetCursor() == usual; }, milliseconds(5000)))
        << "the pointer was not the usual one before the run";

    SetWindowTextW(Box(编辑框1), L"1\r\n2\r\n3");
    CloseGate();
    Click();
    ASSERT_TRUE(RunLoopUntil([] { return HeldAtGate() == 1; }));
    EXPECT_EQ(GetCursor(), busy);
    OpenGate();
    ASSERT_TRUE(RunLoopUntilIdle());
    EXPECT_EQ(TextOf(Box(编辑框3)), L"1\r\n2\r\n3");
    EXPECT_EQ(GetCursor(), usual);
    SetWindowTextW(Box(编辑框3), L"");
  }
}

// A selection made in the output box, or a caret put there, is the same after appends, with the
// same first line in view, and a key typed then lands at the caret; a caret at the end follows.
TEST_F(OutputTest, TheUsersSelectionInTheOutputBoxSurvivesAppends) {
  struct Case {
    const char* what;
    int start;
    int end;  // -1: the end of the text
    int firstLine;
  };
  const Case cases[] = {
      {"a selection", 10, 25, 3},
      {"a caret placed before the end", 7, 7, 5},
      {"everything selected", 0, -1, 0},
      {"the caret at the end", -1, -1, 0},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND box = Box(编辑框3);
    SetWindowTextW(box, before.c_str());
    const int length = static_cast<int>(before.size());
    const int start = c.start < 0 ? length : c.start;
    const int end = c.end < 0 ? length : c.end;
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(start), end);
    SendMessageW(box, EM_LINESCROLL, 0, c.firstLine - FirstVisibleLine(box));
    const LRESULT firstLine = FirstVisibleLine(box);
    HandOver(pieces);
    ASSERT_TRUE(RunLoopUntilIdle());
    ASSERT_TRUE(TextOf(box) == before + appended);
    if (c.start < 0) {
      const auto newEnd = static_cast<DWORD>(before.size() + appended.size());
      EXPECT_EQ(Selection(box), std::make_pair(newEnd, newEnd));
      EXPECT_GT(FirstVisibleLine(box), 4000) << "the box did not follow the end";
      continue;
    }
    EXPECT_EQ(Selection(box), std::make_pair(static_cast<DWORD>(start), static_cast<DWORD>(end)));
    EXPECT_EQ(FirstVisibleLine(box), firstLine);
    SendMessageW(box, WM_CHAR, L'Q', 1);
    std::wstring typed = before + appended;
    typed.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), L"Q");
    EXPECT_TRUE(TextOf(box) == typed) << "the key did not land at the caret";
  }
}

// ---- Steps, taken one at a time ----------------------------------------------------------------

// A step is planned in UTF-16 units and carries about that many, whatever the script: no more
// (but for a single piece) and not a piece fewer than would fit.
TEST_F(OutputTest, StepsCarryTheUnitsTheyArePlannedFor) {
  struct Case {
    const char* what;
    std::wstring line;
  };
  const Case cases[] = {{"digits", L"13800138000\r\n"}, {"Chinese", L"用户名称测试数据\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(Box(编辑框3), L"");
    const std::string piece = WideToUtf8(c.line);
    HandOver(std::vector<std::string>(20000, piece));
    int fullSteps = 0;
    while (OutputWaits()) {
      const OutputStep step = RunOutputStep(false);
      ASSERT_TRUE(step.progressed);
      if (step.units == 0) continue;  // a repaint
      bool piecesWait = false;
      {
        const std::lock_guard lock(Program().output.mutex);
        piecesWait = !Program().output.runs.empty();
      }
      EXPECT_LE(step.units, std::max(step.plannedUnits, c.line.size()));
      if (piecesWait) {
        EXPECT_GT(step.units + c.line.size(), step.plannedUnits)
            << "planned " << step.plannedUnits << ", carried " << step.units;
        ++fullSteps;
      }
    }
    EXPECT_GE(fullSteps, 2);
    EXPECT_EQ(TextOf(Box(编辑框3)).size(), 20000 * c.line.size());
  }
}

// Three runs' output waits at once: the steps serve them in turn, a step serves one run only, and
// each run's pieces go in whole and in their order.
TEST_F(OutputTest, RunsTakeTurnsStepByStep) {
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

  HWND box = Box(编辑框3);
  struct Served {
    wchar_t run;
    int pieces;
  };
  std::vector<Served> steps;
  std::vector<std::vector<int>> seen(
      letters.size());  // each run's pieces, in the order they went in
  while (OutputWaits()) {
    const std::size_t before = TextOf(box).size();
    if (RunOutputStep(false).units == 0) continue;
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
  HWND box = Box(编辑框3);
  paintedLengths.clear();
  editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
  std::vector<std::string> pieces;
  for (int i = 0; i < 30000; ++i) pieces.push_back("1380013" + std::to_string(i) + "\r\n");
  HandOver(pieces);
  int appends = 0;
  int stepsAfterTheLastAppend = 0;
  while (OutputWaits()) {
    const OutputStep step = RunOutputStep(false);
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

}  // namespace
}  // namespace varnel
