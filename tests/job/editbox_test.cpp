// ReadContent and AppendText called from worker threads while the UI thread runs the message loop,
// a click's whole run inside the program, edits that a run meets while it reads, and the faults of
// both operations once the window is gone, with a close that meets runs at work. The test program
// loads the program's own window on its main thread, the UI thread.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "app/startup.h"
#include "app/ui_call.h"
#include "app/utf.h"
#include "app/window.h"
#include "tests/support/failing_heap.h"
#include "tests/support/fault_exit.h"
#include "tests/support/in_process.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using test::Control;
using test::Hold;
using test::Selection;
using test::TextOf;
using testing::HasSubstr;
using testing::Not;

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
  EXPECT_TRUE(test::RunLoopUntilOutputIdle()) << "the output did not reach the box";
  return result;
}

// Clicks 按钮1 and runs the program's message loop until the run is over: its output is in
// 编辑框3 and painted. False when it did not get there.
bool ClickAndRunUntilIdle() {
  SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
  return test::RunLoopUntilOutputIdle();
}

// ---- Holds and edits that the hooks of the program state make on a run's worker ---------------

// Where a run's worker waits after handing over its first piece, while the test holds it.
Hold firstPieceHold;
thread_local bool handedOverBefore = false;

void HoldAfterTheFirstPiece() {
  if (!std::exchange(handedOverBefore, true)) firstPieceHold.WaitHere();
}

// The edit that a test makes while a run works: the reading worker has the UI thread (which
// handles it as it would the user's typing or paste) replace the text of one box or both, once,
// at the moment `at`: between the two UI calls of its read of that box, or, when 0, right after
// it has handed over its first piece.
struct PendingEdit {
  ControlId at = 0;
  HWND source = nullptr;  // 编辑框1 and 编辑框2
  HWND removal = nullptr;
  const wchar_t* newSource = nullptr;  // null: the box is not edited
  const wchar_t* newRemoval = nullptr;
  bool due = false;
};
PendingEdit pendingEdit;

void MakeEditDueAt(ControlId at) {
  if (!pendingEdit.due || pendingEdit.at != at) return;
  pendingEdit.due = false;
  if (pendingEdit.newSource) SetWindowTextW(pendingEdit.source, pendingEdit.newSource);
  if (pendingEdit.newRemoval) SetWindowTextW(pendingEdit.removal, pendingEdit.newRemoval);
}

void EditBetweenReadCalls(ControlId box) {
  MakeEditDueAt(box);
}

void EditAfterTheFirstPiece() {
  if (!std::exchange(handedOverBefore, true)) MakeEditDueAt(0);
}

// The edit is made at the next run's moment `at`.
void PlanEdit(ControlId at, const wchar_t* newSource, const wchar_t* newRemoval) {
  pendingEdit = {at, Control(编辑框1), Control(编辑框2), newSource, newRemoval, true};
}

class EditBoxTest : public test::InProcessTest {
 protected:
  // The hooks go as they came, and a worker still held is let go.
  void TearDown() override {
    Program().betweenReadCalls = nullptr;
    Program().afterHandOver = nullptr;
    firstPieceHold.Open();
    EXPECT_TRUE(test::RunLoopUntilOutputIdle()) << "a run was still working";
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
      SetWindowTextW(Control(box), c.content);
      EXPECT_EQ(OnWorker([box] { return ReadContent(kMainWindow, box); }), c.read)
          << "box " << std::hex << box;
    }
  }
}

TEST_F(EditBoxTest, AppendsFollowOneAnother) {
  HWND output = Control(编辑框3);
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
  HWND output = Control(编辑框3);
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
  HWND output = Control(编辑框3);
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
  EXPECT_EQ(TextOf(Control(编辑框3)), L"用户😀\r\n🎉\r\n𠀀ｘ");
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
    SetWindowTextW(Control(编辑框1), form.units);
    SetWindowTextW(Control(编辑框3), L"");
    const std::optional<std::string> read = OnWorker([&form] {
      AppendText(kMainWindow, 编辑框3, form.bytes);
      return ReadContent(kMainWindow, 编辑框1);
    });
    EXPECT_EQ(read, form.bytes);
    EXPECT_TRUE(TextOf(Control(编辑框3)) == form.units);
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

// 编辑框3's replacements while a test watches them: the text of each EM_REPLACESEL, in order.
WNDPROC originalOutputProc = nullptr;
std::vector<std::wstring> replacements;

LRESULT CALLBACK WatchOutput(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == EM_REPLACESEL) replacements.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
  return CallWindowProcW(originalOutputProc, box, message, wParam, lParam);
}

// While it lives, 编辑框3's replacements are recorded in `replacements`, from none.
struct WatchedOutput {
  WatchedOutput() {
    replacements.clear();
    originalOutputProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        Control(编辑框3), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchOutput)));
  }
  ~WatchedOutput() {
    SetWindowLongPtrW(Control(编辑框3), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(originalOutputProc));
  }
  WatchedOutput(const WatchedOutput&) = delete;
  WatchedOutput& operator=(const WatchedOutput&) = delete;
};

// A click on a long list: the output arrives whole and in order, in several steps while the run
// still hands it over rather than at the run's end, and each step ends where a line ends: after a
// line's CR LF, or with the last line. The run's worker is held after its first batch until the
// box shows that batch: a box that waited for more, or for the run's end, would show nothing.
TEST_F(EditBoxTest, ClickAppendsTheRunsOutputInStepsOfWholeLinesWhileTheRunGoesOn) {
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
  SetWindowTextW(Control(编辑框1), source.c_str());
  SetWindowTextW(Control(编辑框2), removal.c_str());
  SetWindowTextW(Control(编辑框3), L"before\r\n");
  const WatchedOutput watched;
  firstPieceHold.Close();
  Program().afterHandOver = &HoldAfterTheFirstPiece;
  SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
  const bool shown = test::RunLoopUntil([] { return !replacements.empty(); });
  const std::wstring whileHeld = TextOf(Control(编辑框3));
  firstPieceHold.Open();
  ASSERT_TRUE(shown) << "the first batch waited for the rest of the run";
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());

  EXPECT_TRUE(TextOf(Control(编辑框3)) == L"before\r\n" + expected);
  const std::wstring firstBatch = whileHeld.substr(8);
  EXPECT_TRUE(expected.starts_with(firstBatch) && firstBatch.ends_with(L"\r\n"))
      << "the box showed " << firstBatch.size() << " units while the run was held";
  EXPECT_LT(firstBatch.size(), expected.size() / 4) << "the first batch was most of the run";
  ASSERT_GE(replacements.size(), 2u);
  EXPECT_EQ(replacements.front(), firstBatch) << "the first step took more than the held batch";
  for (std::size_t i = 0; i + 1 < replacements.size(); ++i)
    EXPECT_TRUE(replacements[i].ends_with(L"\r\n")) << "step " << i << " ends inside a line";
}

// A piece reaches the box while its worker goes on without output, as a run does through a long
// stretch of removed lines: the worker is held until the box shows its piece, and then hands over
// the next.
TEST_F(EditBoxTest, PieceReachesTheBoxWhileItsWorkerGoesOn) {
  Hold hold;
  hold.Close();
  std::thread worker([&hold] {
    AppendText(kMainWindow, 编辑框3, "kept\r\n");
    hold.WaitHere();
    AppendText(kMainWindow, 编辑框3, "next");
  });
  const bool shown = test::PumpUntil([] { return TextOf(Control(编辑框3)) == L"kept\r\n"; });
  hold.Open();
  worker.join();
  EXPECT_TRUE(shown) << "the piece waited for its worker";
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());
  EXPECT_EQ(TextOf(Control(编辑框3)), L"kept\r\nnext");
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
  HWND output = Control(编辑框3);
  const DWORD uiThread = GetCurrentThreadId();
  bool arrived = false;
  std::thread worker([output, uiThread, &arrived] {
    AppendText(kMainWindow, 编辑框3, "a\r\n");
    AppendText(kMainWindow, 编辑框3, "b\r\n");
    AppendText(kMainWindow, 编辑框3, "c");
    arrived = test::PollUntil([output] { return GetWindowTextLengthW(output) >= 7; });
    PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
  });
  RunMessageLoop();
  worker.join();
  UnhookWindowsHookEx(hook);
  EXPECT_TRUE(arrived) << "the pieces did not reach the box while timers were swallowed";
  EXPECT_EQ(TextOf(output), L"a\r\nb\r\nc");
}

// A run whose only piece is the empty text appends nothing, and leaves the box's text and the
// user's selection as they were.
TEST_F(EditBoxTest, ClickWithOnlyAnEmptyLineLeavesTheBoxAsItWas) {
  SetWindowTextW(Control(编辑框1), L"\r\n");
  SetWindowTextW(Control(编辑框3), L"xyz");
  SendMessageW(Control(编辑框3), EM_SETSEL, 0, 1);
  const WatchedOutput watched;
  ASSERT_TRUE(ClickAndRunUntilIdle());
  EXPECT_EQ(replacements, std::vector<std::wstring>{});
  EXPECT_EQ(TextOf(Control(编辑框3)), L"xyz");
  EXPECT_EQ(Selection(Control(编辑框3)), std::make_pair(DWORD{0}, DWORD{1}));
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
  Program().betweenReadCalls = &EditBetweenReadCalls;
  for (const ReadEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowTextW(Control(编辑框1), c.source);
    SetWindowTextW(Control(编辑框2), c.removal);
    SetWindowTextW(Control(编辑框3), L"");
    PlanEdit(c.edited, c.edited == 编辑框1 ? c.edit : nullptr,
             c.edited == 编辑框2 ? c.edit : nullptr);
    ASSERT_TRUE(ClickAndRunUntilIdle()) << "the run did not end";
    EXPECT_FALSE(pendingEdit.due) << "the box was not edited during its read";
    const std::wstring output = TextOf(Control(编辑框3));
    EXPECT_TRUE(output == c.before || output == c.after)
        << "output: " << test::Narrow(output);  // a lone surrogate shows as U+FFFD
  }
}

struct EditCase {
  const char* what;
  ControlId at;               // the edit's moment (PendingEdit)
  const wchar_t* source;      // 编辑框1 at the click
  const wchar_t* removal;     // 编辑框2 at the click
  const wchar_t* newSource;   // 编辑框1 after the edit; null: not edited
  const wchar_t* newRemoval;  // 编辑框2 after the edit; null: not edited
  const wchar_t* output;      // what the run appends
};

// A run reads 编辑框1, cuts it into lines, and only then reads 编辑框2, at a second moment: an edit
// of 编辑框2 made after 编辑框1 was read and cut (here on the seam inside 编辑框2's read, where
// only its length has been asked) counts, whether the box grew, shrank or kept its length. An edit
// of a box that the run has read counts for nothing: 编辑框1 edited there, or both boxes edited
// once the run has handed over its first piece while it still has more to hand over.
TEST_F(EditBoxTest, AnEditCountsOnlyUntilItsBoxIsRead) {
  const EditCase cases[] = {
      {"编辑框2 grows after 编辑框1 was read and cut", 编辑框2, L"a\r\nb\r\nc\r\nd", L"b", nullptr,
       L"b\r\nd\r\nzz", L"a\r\nc\r\n"},
      {"编辑框2 shrinks after 编辑框1 was read and cut", 编辑框2, L"a\r\nb\r\nc\r\nd", L"b\r\nd",
       nullptr, L"", L"a\r\nb\r\nc\r\nd"},
      {"编辑框2 changes at its length after 编辑框1 was read and cut", 编辑框2, L"a\r\nb\r\nc",
       L"a", nullptr, L"c", L"a\r\nb\r\n"},
      {"编辑框1 emptied after it was read and cut", 编辑框2, L"a\r\nb\r\nc", L"b", L"", nullptr,
       L"a\r\nc"},
      {"编辑框1 rewritten after it was read and cut", 编辑框2, L"a\r\nb\r\nc", L"b",
       L"x\r\nb\r\ny\r\nz", nullptr, L"a\r\nc"},
      {"both emptied once the first piece is handed over", 0, L"a\r\nb\r\nc\r\nd", L"c", L"", L"",
       L"a\r\nb\r\nd"},
      {"both rewritten once the first piece is handed over", 0, L"a\r\nb\r\nc", L"", L"b",
       L"a\r\nb\r\nc\r\nd", L"a\r\nb\r\nc"},
  };
  Program().betweenReadCalls = &EditBetweenReadCalls;
  Program().afterHandOver = &EditAfterTheFirstPiece;
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(Control(编辑框1), c.source);
    SetWindowTextW(Control(编辑框2), c.removal);
    SetWindowTextW(Control(编辑框3), L"");
    PlanEdit(c.at, c.newSource, c.newRemoval);
    ASSERT_TRUE(ClickAndRunUntilIdle()) << "the run did not end";
    EXPECT_FALSE(pendingEdit.due) << "the edit was not made";
    EXPECT_EQ(TextOf(Control(编辑框1)), c.newSource ? c.newSource : c.source);
    EXPECT_EQ(TextOf(Control(编辑框2)), c.newRemoval ? c.newRemoval : c.removal);
    EXPECT_EQ(TextOf(Control(编辑框3)), c.output);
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
  EXPECT_TRUE(test::PollUntil([&listed] {
    const std::lock_guard lock(Program().calls.mutex);
    listed = Program().calls.first;
    return listed != nullptr;
  })) << "the worker listed no call";
  if (listed != nullptr) {
    EXPECT_EQ(SendMessageW(window, kUiCallMessage, 0, reinterpret_cast<LPARAM>(listed)), 1);
    EXPECT_EQ(runs, 1);
  }
  RunMessageLoop();  // the worker's own message: its call has run
  worker.join();
  EXPECT_EQ(result, UiCallResult::kDone);
  EXPECT_EQ(runs, 1);
}

// The workers that have found the window gone once the normal end had begun, and wait for the
// end of the process (ProgramState::waitingForTheEnd).
std::atomic<int> waitingForTheEnd{0};

void CountWaitingForTheEnd() {
  ++waitingForTheEnd;
}

// Once the window is gone, each operation ends in its fault on the worker that called it. Once the
// normal end has begun, the window that is gone is no fault: the worker reports nothing and waits
// for the end of the process, and its operation never returns.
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
    // Ends with the fault's -1 as soon as it is reported; otherwise with 0 once the worker waits
    // for the end, with 1 when the operation returned, and with 2 when it did neither in time.
    auto operateAfterTheWindow = [&c] {
      Program().waitingForTheEnd = &CountWaitingForTheEnd;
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
      const bool waits = test::PollUntil([&] { return returned || waitingForTheEnd > 0; });
      std::_Exit(returned ? 1 : waits ? 0 : 2);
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

// Where the runs are when the user closes the window.
enum class RunsAt {
  kReadingTheLeftBox,    // held between the two calls of their read of 编辑框1
  kReadingTheMiddleBox,  // held between the two calls of their read of 编辑框2
  kAfterTheFirstPiece,   // held after handing over their first piece, with more to come
  kWaitingForRoom,       // each with more output waiting for the box than may wait (4 MiB)
};

struct CloseCase {
  const char* what;
  RunsAt at;
  int runs;
};

Hold readHold;
ControlId heldRead = 0;

void HoldTheRead(ControlId box) {
  if (box == heldRead) readHold.WaitHere();
}

// `runs` workers wait for room: each has more of its run waiting than the queue takes, and a batch
// to hand over.
bool RunsWaitForRoom(int runs) {
  return Program().output.WorkersWaitingForRoom() == runs;
}

[[noreturn]] void ExitWithReason(int code, const char* reason) {
  std::fputs(reason, stderr);
  std::fflush(stderr);
  std::_Exit(code);
}

// The user closes the window while runs work, held at a known point or waiting for room: the
// close wakes them all at once, and every one of them finds the window gone after the normal end
// has begun. None reports a fault; each waits for the end of the process, which ends with 0.
TEST(EditBoxDeathTest, ClosingWhileRunsWorkEndsQuietlyWithZero) {
  const CloseCase cases[] = {
      {"four runs reading 编辑框1", RunsAt::kReadingTheLeftBox, 4},
      {"four runs reading 编辑框2", RunsAt::kReadingTheMiddleBox, 4},
      {"four runs after their first piece", RunsAt::kAfterTheFirstPiece, 4},
      {"twelve runs waiting for room", RunsAt::kWaitingForRoom, 12},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto closeWhileTheRunsWork = [&c] {
      ProgramState& program = Program();
      program.uiThread = GetCurrentThreadId();
      program.waitingForTheEnd = &CountWaitingForTheEnd;
      if (!LoadWindow(kMainWindow)) std::abort();
      HWND window = program.mainWindow.load();
      std::wstring source = L"a\r\nb\r\nc";
      if (c.at == RunsAt::kAfterTheFirstPiece) {
        // Output of several batches: each run has more to hand over after its first.
        source.clear();
        for (int i = 0; i < 5000; ++i)
          source.append(L"a").append(std::to_wstring(i)).append(L"\r\n");
      }
      if (c.at == RunsAt::kWaitingForRoom) {
        // 70,000 lines of 20 Chinese characters: 1.5 million units of output for each run, more
        // than may wait for the box.
        source.clear();
        for (int i = 0; i < 70000; ++i) source.append(20, L'用').append(L"\r\n");
      }
      SetWindowTextW(Control(编辑框1), source.c_str());
      SetWindowTextW(Control(编辑框2), L"b");  // an empty box is read without the seam
      readHold.Close();
      firstPieceHold.Close();
      if (c.at == RunsAt::kReadingTheLeftBox || c.at == RunsAt::kReadingTheMiddleBox) {
        heldRead = c.at == RunsAt::kReadingTheLeftBox ? 编辑框1 : 编辑框2;
        program.betweenReadCalls = &HoldTheRead;
      }
      if (c.at == RunsAt::kAfterTheFirstPiece) program.afterHandOver = &HoldAfterTheFirstPiece;
      for (int run = 0; run < c.runs; ++run) SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
      // The workers' reads are served, no output step runs: the runs get where they are held.
      const bool there = test::ServeCallsUntil(
          [&c] {
            switch (c.at) {
              case RunsAt::kReadingTheLeftBox:
              case RunsAt::kReadingTheMiddleBox:
                return readHold.Waiting() == c.runs;
              case RunsAt::kAfterTheFirstPiece:
                return firstPieceHold.Waiting() == c.runs;
              case RunsAt::kWaitingForRoom:
                return RunsWaitForRoom(c.runs);
            }
            return false;
          },
          test::kRunPatience);
      if (!there) ExitWithReason(2, "the runs did not get where the close should meet them\n");

      // The user's close, as the system menu's Close or Alt+F4 gives it; then what the program
      // does after its message loop, and the held runs go on.
      SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      if (IsWindow(window)) ExitWithReason(3, "the window did not close\n");
      readHold.Open();
      firstPieceHold.Open();
      EndProgram();
      if (!test::PollUntil([&c] { return waitingForTheEnd == c.runs; }))
        ExitWithReason(4, "not every worker went on to wait for the end\n");
      std::_Exit(0);
    };
    EXPECT_EXIT(closeWhileTheRunsWork(), testing::ExitedWithCode(0), Not(HasSubstr("运行时出错")));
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
