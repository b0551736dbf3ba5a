// ReadContent and AppendText called from worker threads while the UI thread runs the message loop,
// a click's whole run inside the program, and the faults of both operations once the window is
// gone. The test program loads the program's own window on its main thread, the UI thread.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/program_state.h"
#include "app/ui_call.h"
#include "app/startup.h"
#include "app/utf.h"
#include "app/window.h"
#include "tests/support/failing_heap.h"
#include "tests/support/fault_exit.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using test::TextOf;
using testing::HasSubstr;
using testing::Not;

HWND Box(ControlId box) {
  return Program().controls[box - kFirstControl];
}

std::pair<DWORD, DWORD> Selection(HWND box) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

// Runs the UI thread's messages until the output queue has appended everything and painted the
// box, at most a minute.
void PumpUntilOutputIdle() {
  test::PumpUntil([] { return OutputIdle(); }, std::chrono::minutes(1));
}

// Runs `work` on a worker thread while this thread, the UI thread, runs the program's message
// loop; the worker ends the loop when it is done, and what it appended is then let through to the
// box. Returns what `work` returned.
template <typename Work>
auto OnWorker(Work work) {
  const DWORD uiThread = GetCurrentThreadId();
  decltype(work()) result{};
  std::thread worker([&] {
    result = work();
    PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
  });
  RunMessageLoop();
  worker.join();
  PumpUntilOutputIdle();
  return result;
}

class EditBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Program().uiThread = GetCurrentThreadId();
    ASSERT_TRUE(LoadWindow(kMainWindow));
  }

  void SetUp() override {
    for (ControlId box : {编辑框1, 编辑框2, 编辑框3}) SetWindowTextW(Box(box), L"");
  }
};

struct ReadCase {
  const wchar_t* content;
  std::optional<std::string> read;
};

TEST_F(EditBoxTest, ReadContentGivesTheBoxTextAsUtf8) {
  const ReadCase cases[] = {
      {L"", std::nullopt},  // the empty box gives the missing text
      {L"a\r\nb\r\n", "a\r\nb\r\n"},
      {L"a\rb\nc\n\r", "a\rb\nc\n\r"},
      {L"用户😀\r\n🎉ｘ", "用户😀\r\n🎉ｘ"},
      // wrapped over many display lines, with no break in the text
      {L"a-line-far-longer-than-the-box-is-wide-a-line-far-longer-than-the-box-is-wide",
       "a-line-far-longer-than-the-box-is-wide-a-line-far-longer-than-the-box-is-wide"},
  };
  for (const ReadCase& c : cases) {
    for (ControlId box : {编辑框1, 编辑框2}) {
      SetWindowTextW(Box(box), c.content);
      EXPECT_EQ(OnWorker([box] { return ReadContent(kMainWindow, box); }), c.read)
          << "box " << std::hex << box;
    }
  }
}

TEST_F(EditBoxTest, AppendsFollowOneAnother) {
  HWND output = Box(编辑框3);
  OnWorker([] {
    AppendText(kMainWindow, 编辑框3, "a\r\n");
    AppendText(kMainWindow, 编辑框3, "b");
    return 0;
  });
  EXPECT_EQ(TextOf(output), L"a\r\nb");

  // The empty text changes nothing, not even a caret the user put elsewhere than the end.
  SendMessageW(output, EM_SETSEL, 1, 1);
  OnWorker([] {
    AppendText(kMainWindow, 编辑框3, "");
    return 0;
  });
  EXPECT_EQ(TextOf(output), L"a\r\nb");
  EXPECT_EQ(Selection(output), std::make_pair(DWORD{1}, DWORD{1}));
}

struct AppendSelectionCase {
  int start, end;                 // the selection in "abc" before the append
  std::pair<DWORD, DWORD> after;  // the selection once "Z" is appended
};

// Output always lands at the end. A selection, or a caret put elsewhere than the end, stays where
// the user put it; an empty selection at the end follows the output.
TEST_F(EditBoxTest, AppendLandsAtTheEndAndKeepsTheUsersSelection) {
  const AppendSelectionCase cases[] = {
      {0, 0, {0, 0}}, {0, 2, {0, 2}}, {1, 3, {1, 3}}, {0, -1, {0, 3}}, {3, 3, {4, 4}},
  };
  HWND output = Box(编辑框3);
  for (const AppendSelectionCase& c : cases) {
    SetWindowTextW(output, L"abc");
    SendMessageW(output, EM_SETSEL, static_cast<WPARAM>(c.start), static_cast<LPARAM>(c.end));
    OnWorker([] {
      AppendText(kMainWindow, 编辑框3, "Z");
      return 0;
    });
    EXPECT_EQ(TextOf(output), L"abcZ") << "selection " << c.start << ", " << c.end;
    EXPECT_EQ(Selection(output), c.after) << "selection " << c.start << ", " << c.end;
  }
}

TEST_F(EditBoxTest, AppendCannotBeUndone) {
  HWND output = Box(编辑框3);
  SendMessageW(output, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"typed"));
  ASSERT_TRUE(SendMessageW(output, EM_CANUNDO, 0, 0));  // the user's edit could be undone
  OnWorker([] {
    AppendText(kMainWindow, 编辑框3, "+out");
    return 0;
  });
  EXPECT_FALSE(SendMessageW(output, EM_CANUNDO, 0, 0));
  SendMessageW(output, EM_UNDO, 0, 0);
  EXPECT_EQ(TextOf(output), L"typed+out");
}

TEST_F(EditBoxTest, CharactersOutsideTheCodePageSurviveTheRoundTrip) {
  const std::string text = "用户😀\r\n🎉\r\n𠀀ｘ";
  OnWorker([&text] {
    AppendText(kMainWindow, 编辑框3, text);
    return 0;
  });
  const std::optional<std::string> read =
      OnWorker([] { return ReadContent(kMainWindow, 编辑框3); });
  EXPECT_EQ(TextOf(Box(编辑框3)), L"用户😀\r\n🎉\r\n𠀀ｘ");
  EXPECT_EQ(read, text);
}

// A box's units and the core's bytes for them. A valid pair is the four bytes of its code point,
// as always; a surrogate without its partner, which a paste can bring into a box, is the three
// bytes of its value, so that no two texts share a form.
struct TextForm {
  const wchar_t* units;
  const char* bytes;
};

TEST_F(EditBoxTest, SurrogatesKeepTheirUnitsBothWays) {
  const TextForm forms[] = {
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {L"\xD800x", "\xED\xA0\x80x"},
      {L"\xDC00x", "\xED\xB0\x80x"},
      {L"y\xDBFF", "y\xED\xAF\xBF"},
      {L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},          // low before high: no pair
      {L"\xD800\r\n\xDC00", "\xED\xA0\x80\r\n\xED\xB0\x80"},  // a line end between: no pair
      {L"\xDBFF\xDBFF\xDFFF", "\xED\xAF\xBF\xF4\x8F\xBF\xBF"},
  };
  for (const TextForm& form : forms) {
    SCOPED_TRACE(form.bytes);
    SetWindowTextW(Box(编辑框1), form.units);
    SetWindowTextW(Box(编辑框3), L"");
    const std::optional<std::string> read = OnWorker([&form] {
      AppendText(kMainWindow, 编辑框3, form.bytes);
      return ReadContent(kMainWindow, 编辑框1);
    });
    EXPECT_EQ(read, form.bytes);
    EXPECT_TRUE(TextOf(Box(编辑框3)) == form.units);
  }
}

// Every unit sequence comes back unchanged, and valid UTF-16 gives exactly what the system's UTF-8
// conversion gives, both ways.
TEST(TextConversionTest, EveryUnitComesBackAndValidTextIsPlainUtf8) {
  std::wstring every;  // ascending, every high surrogate but the last stands alone
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) every += static_cast<wchar_t>(unit);
  const std::wstring reversed(every.rbegin(), every.rend());  // every surrogate stands alone
  EXPECT_TRUE(Utf8ToWide(WideToUtf8(every)) == every);
  EXPECT_TRUE(Utf8ToWide(WideToUtf8(reversed)) == reversed);

  std::wstring valid;
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit)
    if (unit < 0xD800 || unit > 0xDFFF) valid += static_cast<wchar_t>(unit);
  for (unsigned high = 0xD800; high <= 0xDBFF; high += 0x1F) {
    for (unsigned low : {0xDC00u, 0xDC01u, 0xDE00u, 0xDFFFu})
      valid.append({static_cast<wchar_t>(high), static_cast<wchar_t>(low)});
  }
  valid.append({L'\xDBFF', L'\xDFFF'});
  const int units = static_cast<int>(valid.size());
  std::string system(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, valid.data(), units,
                                                                  nullptr, 0, nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_UTF8, 0, valid.data(), units, system.data(),
                      static_cast<int>(system.size()), nullptr, nullptr);
  EXPECT_TRUE(WideToUtf8(valid) == system);
  EXPECT_TRUE(Utf8ToWide(system) == valid);
}

// The window procedure of 编辑框3 while a test watches it: records the replacements and ends the
// message loop once the box holds `awaitedLength` units.
WNDPROC originalOutputProc = nullptr;
std::vector<std::wstring> replacements;
int awaitedLength = 0;

LRESULT CALLBACK WatchOutput(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == EM_REPLACESEL) replacements.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
  const LRESULT result = CallWindowProcW(originalOutputProc, box, message, wParam, lParam);
  if (message == EM_REPLACESEL && GetWindowTextLengthW(box) >= awaitedLength) PostQuitMessage(0);
  return result;
}

void CALLBACK EndTheLoop(HWND, UINT, UINT_PTR, DWORD) {
  PostQuitMessage(0);
}

// Clicks 按钮1 and runs the message loop until 编辑框3 holds `length` units, at most a minute.
// Returns the texts of the replacements the run made in 编辑框3.
std::vector<std::wstring> ClickAndWaitForOutput(int length) {
  HWND output = Box(编辑框3);
  replacements.clear();
  awaitedLength = length;
  originalOutputProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(output, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchOutput)));
  const UINT_PTR timer = SetTimer(nullptr, 0, 60000, &EndTheLoop);
  SendMessageW(Box(按钮1), BM_CLICK, 0, 0);
  RunMessageLoop();
  KillTimer(nullptr, timer);
  SetWindowLongPtrW(output, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalOutputProc));
  return replacements;
}

// A click on a long list: the output arrives whole and in order, in several steps rather than at
// the end, and each step ends where a piece ends: after a line's CR LF, or with the last line.
TEST_F(EditBoxTest, ClickAppendsTheRunsOutputInStepsOfWholePieces) {
  std::wstring source;
  std::wstring removal;
  std::wstring expected;
  constexpr int kLines = 30000;
  for (int i = 0; i < kLines; ++i) {
    const std::wstring line = std::to_wstring(13900000000LL + 37LL * i);
    source += line + (i + 1 < kLines ? L"\r\n" : L"");
    if (i % 3 == 1) {
      removal += line + L"\r\n";
    } else {
      expected += line + (i + 1 < kLines ? L"\r\n" : L"");
    }
  }
  SetWindowTextW(Box(编辑框1), source.c_str());
  SetWindowTextW(Box(编辑框2), removal.c_str());
  SetWindowTextW(Box(编辑框3), L"before\r\n");
  const std::vector<std::wstring> steps =
      ClickAndWaitForOutput(static_cast<int>(8 + expected.size()));
  EXPECT_EQ(TextOf(Box(编辑框3)), L"before\r\n" + expected);
  ASSERT_GE(steps.size(), 2u);
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    EXPECT_TRUE(steps[i].ends_with(L"\r\n")) << "step " << i << " ends inside a line";
}

// A piece reaches the box while its worker goes on without output, as a run does through a long
// stretch of removed lines: the worker waits up to ten seconds for the box to show it.
TEST_F(EditBoxTest, PieceReachesTheBoxWhileItsWorkerGoesOn) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> shown{false};
  std::thread worker([&shown] {
    AppendText(kMainWindow, 编辑框3, "kept\r\n");
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (!shown && Clock::now() < deadline) Sleep(1);
  });
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(10);
  while (TextOf(Box(编辑框3)) != L"kept\r\n" && Clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  const Clock::duration waited = Clock::now() - start;
  shown = true;
  worker.join();
  PumpUntilOutputIdle();
  EXPECT_EQ(TextOf(Box(编辑框3)), L"kept\r\n");
  EXPECT_LT(waited, std::chrono::seconds(2)) << "the piece waited for its worker";
}

// Turns every timer message of this thread into one that does nothing, as if no timer could be
// set: for the test below, while it is installed.
LRESULT CALLBACK SwallowTimers(int code, WPARAM removed, LPARAM message) {
  auto& msg = *reinterpret_cast<MSG*>(message);
  if (code == HC_ACTION && msg.message == WM_TIMER) msg.message = WM_NULL;
  return CallNextHookEx(nullptr, code, removed, message);
}

// The program's message loop serves output itself: with no timer message ever handled (as when no
// timer could be set), a worker's pieces still reach the box.
TEST_F(EditBoxTest, OutputNeedsNoTimerInTheProgramsLoop) {
  const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, SwallowTimers, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND output = Box(编辑框3);
  const DWORD uiThread = GetCurrentThreadId();
  std::thread worker([output, uiThread] {
    AppendText(kMainWindow, 编辑框3, "a\r\n");
    AppendText(kMainWindow, 编辑框3, "b\r\n");
    AppendText(kMainWindow, 编辑框3, "c");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetWindowTextLengthW(output) < 7 && std::chrono::steady_clock::now() < deadline)
      Sleep(1);
    PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
  });
  RunMessageLoop();
  worker.join();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(TextOf(output), L"a\r\nb\r\nc");
  PumpUntilOutputIdle();
}

// A run whose only piece is the empty text leaves the box's text and the user's selection as they
// were.
TEST_F(EditBoxTest, ClickWithOnlyAnEmptyLineLeavesTheBoxAsItWas) {
  SetWindowTextW(Box(编辑框1), L"\r\n");
  SetWindowTextW(Box(编辑框3), L"xyz");
  SendMessageW(Box(编辑框3), EM_SETSEL, 0, 1);
  EXPECT_EQ(ClickAndWaitForOutput(3), std::vector<std::wstring>{L""});
  EXPECT_EQ(TextOf(Box(编辑框3)), L"xyz");
  EXPECT_EQ(Selection(Box(编辑框3)), std::make_pair(DWORD{0}, DWORD{1}));
}

// The edit that a test makes while a run reads: between the two UI calls of the read of `box`,
// the reading worker has the UI thread replace the box's text with `text`, once.
struct PendingEdit {
  ControlId box = 0;
  HWND window = nullptr;
  const wchar_t* text = nullptr;  // null once made
};
PendingEdit pendingEdit;
std::atomic<HANDLE> readingWorker{nullptr};  // the run's worker, for the test to wait on

void EditBetweenReadCalls(ControlId box) {
  if (readingWorker.load() == nullptr)
    readingWorker = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  if (box != pendingEdit.box || pendingEdit.text == nullptr) return;
  // Sent to the UI thread, which handles it as it would the user's typing or paste.
  SetWindowTextW(pendingEdit.window, std::exchange(pendingEdit.text, nullptr));
}

struct ReadEditCase {
  const char* name;
  const wchar_t* source;   // 编辑框1 when the run begins
  const wchar_t* removal;  // 编辑框2 when the run begins
  ControlId edited;        // the box edited between the two calls of its read
  const wchar_t* edit;     // its new text
  const wchar_t* before;   // the run's output for the box's text before the edit
  const wchar_t* after;    // the run's output for the box's text after it
};

// A box edited while a run reads it is read as it stood at one moment, before the edit or after
// it: the run's output is exactly one of the two. Each edit below changes the length, so that a
// read that mixed the two (the old length with the new text) would give an output of its own: a
// line that was in neither text, or a lone high surrogate.
TEST_F(EditBoxTest, BoxEditedDuringItsReadIsReadWholeBeforeOrAfter) {
  const ReadEditCase cases[] = {
      {"编辑框1 grows at its top", L"a\r\nb\r\nc", L"b", 编辑框1, L"X\r\na\r\nb\r\nc", L"a\r\nc",
       L"X\r\na\r\nc"},
      {"编辑框1 shrinks", L"a\r\nb\r\nc", L"b", 编辑框1, L"a\r\nb", L"a\r\nc", L"a\r\n"},
      {"编辑框1 grows by a pair at its end", L"a\r\nbc", L"", 编辑框1, L"a\r\nb\xD83D\xDE00",
       L"a\r\nbc", L"a\r\nb\xD83D\xDE00"},
      {"编辑框2 grows", L"a\r\nb\r\nbc", L"zz", 编辑框2, L"bcd\r\na", L"a\r\nb\r\nbc", L"b\r\nbc"},
      {"编辑框2 shrinks", L"a\r\nb\r\nc", L"c\r\nb", 编辑框2, L"c", L"a\r\n", L"a\r\nb\r\n"},
      {"编辑框2 grows by a pair at its end", L"a\r\n\xD83D", L"z", 编辑框2, L"\xD83D\xDE00",
       L"a\r\n\xD83D", L"a\r\n\xD83D"},
  };
  struct SeamReset {
    ~SeamReset() { Program().betweenReadCalls = nullptr; }
  } seamReset;
  Program().betweenReadCalls = &EditBetweenReadCalls;
  for (const ReadEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowTextW(Box(编辑框1), c.source);
    SetWindowTextW(Box(编辑框2), c.removal);
    SetWindowTextW(Box(编辑框3), L"");
    pendingEdit = {c.edited, Box(c.edited), c.edit};
    readingWorker = nullptr;
    SendMessageW(Box(按钮1), BM_CLICK, 0, 0);
    const bool ended = test::PumpUntil(
        [] {
          const HANDLE worker = readingWorker.load();
          return worker != nullptr && WaitForSingleObject(worker, 0) == WAIT_OBJECT_0;
        },
        std::chrono::minutes(1));
    if (const HANDLE worker = readingWorker.exchange(nullptr)) CloseHandle(worker);
    ASSERT_TRUE(ended) << "the run did not end";
    PumpUntilOutputIdle();
    EXPECT_EQ(pendingEdit.text, nullptr) << "the box was not edited during its read";
    const std::wstring output = TextOf(Box(编辑框3));
    EXPECT_TRUE(output == c.before || output == c.after)
        << "output: " << test::Narrow(output);  // a lone surrogate shows as U+FFFD
  }
}

// The window gone, three ways, each inside the death test's own process: destroyed while the
// program goes on, closed as the user closes it (WM_CLOSE), and destroyed with the normal end
// after.
enum class Moment { kWindowDestroyed, kUserClosed, kProgramEnded };

void ReachMoment(Moment moment) {
  Program().uiThread = GetCurrentThreadId();
  if (!LoadWindow(kMainWindow)) std::abort();
  HWND window = Program().mainWindow.load();
  if (moment == Moment::kUserClosed) {
    SendMessageW(window, WM_CLOSE, 0, 0);
  } else {
    DestroyWindow(window);
  }
  if (moment == Moment::kProgramEnded) EndProgram();
}

struct FaultCase {
  Moment moment;
  bool append;
  const char* message;  // null: none, the worker waits for the end of the process
};

// A call message runs only a call that a sender of this process has listed in flight. Any other
// address, as another process could send, runs nothing and is never read: 1 would fault at once.
// A listed call runs once, at the first message that names it, however many do; its sender still
// learns that it ran.
TEST_F(EditBoxTest, CallMessageRunsOnlyACallInFlightAndOnlyOnce) {
  HWND window = Program().mainWindow.load();
  int runs = 0;
  auto work = [&runs] { ++runs; };
  UiCall unlisted{[](void* context) { (*static_cast<decltype(work)*>(context))(); }, &work};
  for (LPARAM forged : {reinterpret_cast<LPARAM>(&unlisted), LPARAM{1}, LPARAM{0}})
    EXPECT_EQ(SendMessageW(window, kUiCallMessage, 0, forged), 0) << forged;
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(unlisted.done);

  const DWORD uiThread = GetCurrentThreadId();
  UiCallResult result = UiCallResult::kWindowNotLoaded;
  std::thread worker([&] {
    result = CallOnUiThread(work);
    PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
  });
  // The worker's message waits until this thread takes messages again; its call is listed.
  const UiCall* listed = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (listed == nullptr && std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard lock(Program().calls.mutex);
      listed = Program().calls.first;
    }
    if (listed == nullptr) Sleep(1);
  }
  EXPECT_NE(listed, nullptr) << "the worker listed no call";
  if (listed != nullptr) {
    EXPECT_EQ(SendMessageW(window, kUiCallMessage, 0, reinterpret_cast<LPARAM>(listed)), 1);
    EXPECT_EQ(runs, 1);
  }
  RunMessageLoop();  // the worker's own message: its call has run
  worker.join();
  EXPECT_EQ(result, UiCallResult::kDone);
  EXPECT_EQ(runs, 1);
}

// Once the window is gone, each operation ends in its fault on the worker that called it. Once the
// normal end has begun, the window that is gone is no fault: the worker reports nothing, and its
// operation never returns; the process ends around it (here half a second later, with 0).
TEST(EditBoxDeathTest, OperationsAfterTheWindowIsGoneEndInTheirFaultUnlessTheProgramEnds) {
  const FaultCase cases[] = {
      {Moment::kWindowDestroyed, false, "指定窗口尚未载入"},
      {Moment::kWindowDestroyed, true, "指定窗口或窗口组件不存在或尚未载入"},
      {Moment::kUserClosed, false, nullptr},
      {Moment::kUserClosed, true, nullptr},
      {Moment::kProgramEnded, false, nullptr},
      {Moment::kProgramEnded, true, nullptr},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.append ? "append" : "read") + " after the window was " +
                 (c.moment == Moment::kWindowDestroyed ? "destroyed"
                  : c.moment == Moment::kUserClosed    ? "closed"
                                                       : "destroyed and the program ended"));
    // Ends with the fault's -1, or with 1 when the operation returned, or with 0 when it did
    // neither in its time.
    auto operateAfterTheWindow = [&c] {
      ReachMoment(c.moment);
      std::atomic<bool> returned{false};
      std::thread([&c, &returned] {
        if (c.append) {
          AppendText(kMainWindow, 编辑框3, "x");
        } else {
          ReadContent(kMainWindow, 编辑框1);
        }
        returned = true;
      }).detach();
      const auto end =
          std::chrono::steady_clock::now() +
          (c.message ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(500));
      while (!returned && std::chrono::steady_clock::now() < end) Sleep(1);
      std::_Exit(returned ? 1 : 0);
    };
    if (c.message != nullptr) {
      EXPECT_EXIT(operateAfterTheWindow(), testing::ExitedWithCode(test::kFaultExitCode),
                  testing::AllOf(HasSubstr(std::string("错误信息：") + c.message),
                                 Not(HasSubstr("错误代码"))));
    } else {
      EXPECT_EXIT(operateAfterTheWindow(), testing::ExitedWithCode(0),
                  Not(HasSubstr("运行时出错")));
    }
  }
}

// The UI thread's part of output takes memory only for a step's text, and a heap that cannot give
// it is the allocation fault with the bytes asked for: (100,000 bytes + the NUL) as UTF-16.
TEST(EditBoxDeathTest, MemoryRunningOutInAnOutputStepIsTheAllocationFault) {
  auto appendWithoutMemory = [] {
    Program().uiThread = GetCurrentThreadId();
    if (!LoadWindow(kMainWindow)) std::abort();
    std::thread([] { AppendText(kMainWindow, 编辑框3, std::string(100000, 'x')); }).join();
    test::FailEveryAllocation();
    RunMessageLoop();
    std::_Exit(1);
  };
  EXPECT_EXIT(appendWithoutMemory(), testing::ExitedWithCode(test::kFaultExitCode),
              HasSubstr("错误信息：分配 200002 字节内存失败!"));
}

}  // namespace
}  // namespace varnel
