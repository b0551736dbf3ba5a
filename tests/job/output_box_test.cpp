// The output box in the user's hands while output is appended, inside a test program that loads
// the program's window on its main thread, the UI thread, and runs the program's own message loop.
// The test program links varnel.exe's manifest, so that the box is the same control as there.
// - Moving the view never moves the caret: a caret at the end stays at the end of the growing
//   text, the view stays where the user put it, and once the last line is in view again the box
//   follows the end again, in the same run or the next.
// - The user's input never acts on a picture that the box no longer shows: a key, a click or the
//   wheel for a box that appends scrolled meanwhile finds it painted first, and what the user's
//   typing left to paint moves with the view.
// - A selection made upwards keeps its direction however far out of view its top lies and
//   wherever the box broke its lines.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/editbox/box_append.h"
#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/handles.h"
#include "app/program_state.h"
#include "app/utf.h"
#include "app/window.h"
#include "tests/support/in_process.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using test::Control;
using test::RunLoopUntil;
using test::Selection;
using test::TextOf;

using Units = std::pair<DWORD, DWORD>;

LRESULT FirstVisibleLine(HWND box) {
  return SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
}

DWORD Length(HWND box) {
  return static_cast<DWORD>(GetWindowTextLengthW(box));
}

// Whether the box shows its last line: the lines that its formatting rectangle holds, from the
// first visible one, reach it.
bool ShowsLastLine(HWND box) {
  RECT format{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const LRESULT shown = (format.bottom - format.top) / LineHeight(box);
  return SendMessageW(box, EM_GETLINECOUNT, 0, 0) <= FirstVisibleLine(box) + shown;
}

// `count` lines "<prefix><i>" with CR LF, from `first` on.
std::wstring Lines(const wchar_t* prefix, int first, int count) {
  std::wstring text;
  for (int i = first; i < first + count; ++i) text += prefix + std::to_wstring(i) + L"\r\n";
  return text;
}

// Hands `text` to the output queue in pieces of 100 lines from a thread of its own (one run),
// without running the UI thread: it waits in the queue until the test takes steps or runs the loop.
void HandOver(const std::wstring& text) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    for (int line = 0; line < 100 && next < text.size(); ++line)
      next = text.find(L"\r\n", next) + 2;
    pieces.push_back(WideToUtf8(text.substr(at, next - at)));
    at = next;
  }
  std::thread([&pieces] {
    for (const std::string& piece : pieces) AppendText(kMainWindow, 编辑框3, piece);
  }).join();
}

// Runs output steps until one has appended something.
bool AppendOneStep() {
  while (OutputWaits())
    if (RunOutputStep({}).units > 0) return true;
  return false;
}

// A key pressed in the box, as the box sees it: with Shift held when `shift`.
void PressKey(HWND box, WPARAM key, bool shift = false) {
  BYTE keys[256];
  GetKeyboardState(keys);
  const BYTE before = keys[VK_SHIFT];
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  SendMessageW(box, WM_KEYDOWN, key, 1);
  keys[VK_SHIFT] = before;
  SetKeyboardState(keys);
}

// Turns the mouse wheel over the box by `notches` (positive: towards the top), as the box gets it.
void Wheel(HWND box, int notches) {
  for (int i = 0; i < std::abs(notches); ++i)
    SendMessageW(box, WM_MOUSEWHEEL, MAKEWPARAM(0, notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA), 0);
}

// The box with the focus, in the window in front, before each test.
class OutputBoxTest : public test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FocusInFront(box)) << "the window did not come to the front with the box focused";
  }

  // `text` in the box, the caret at its end and in view, and all of it painted.
  void StartWith(const std::wstring& text) const {
    SetWindowTextW(box, text.c_str());
    SendMessageW(box, EM_SETSEL, Length(box), Length(box));
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
    UpdateWindow(box);
  }

  HWND box = Control(编辑框3);
};

// ---- Moving the view never moves the caret -----------------------------------------------------

// The caret at the end, nothing selected, the view moved up by the wheel or by EM_LINESCROLL
// while a run appends: the caret stays at the end of the growing text and the view where the user
// put it. Moved back down to the last line, the box follows the end again, in the same run and in
// the next, and a typed key lands after the output.
TEST_F(OutputBoxTest, MovingTheViewLeavesTheCaretAtTheEndAndTheBoxFollowsOnceTheEndIsInView) {
  struct Way {
    const char* what;
    void (*up)(HWND);
    void (*toTheEnd)(HWND);
  };
  const Way ways[] = {
      {"the wheel", [](HWND b) { Wheel(b, 5); },
       [](HWND b) {
         for (int notches = 0; notches < 100000 && !ShowsLastLine(b); ++notches) Wheel(b, -1);
       }},
      {"EM_LINESCROLL", [](HWND b) { SendMessageW(b, EM_LINESCROLL, 0, -15); },
       [](HWND b) { SendMessageW(b, EM_LINESCROLL, 0, 1000000); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    StartWith(Lines(L"行", 0, 300));

    // A run: one step in, the user moves the view up to read, and the run goes on to its end.
    HandOver(Lines(L"输出", 0, 20000));
    ASSERT_TRUE(AppendOneStep());
    ASSERT_TRUE(ShowsLastLine(box)) << "the box did not follow to begin with";
    way.up(box);
    const LRESULT reading = FirstVisibleLine(box);
    ASSERT_FALSE(ShowsLastLine(box));
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
    EXPECT_EQ(Selection(box), Units(Length(box), Length(box))) << "the caret left the end";
    EXPECT_EQ(FirstVisibleLine(box), reading) << "the view moved from where the user put it";

    // Back at the last line, the next run: the box follows.
    way.toTheEnd(box);
    ASSERT_TRUE(ShowsLastLine(box));
    HandOver(Lines(L"下一次", 0, 20000));
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
    EXPECT_EQ(Selection(box), Units(Length(box), Length(box)));
    EXPECT_TRUE(ShowsLastLine(box)) << "the next run's output went on out of view";

    // In one run: up to read for a step, then back to the last line; the box follows again.
    HandOver(Lines(L"同一次", 0, 20000));
    ASSERT_TRUE(AppendOneStep());
    way.up(box);
    const LRESULT readingAgain = FirstVisibleLine(box);
    ASSERT_TRUE(AppendOneStep());
    EXPECT_EQ(FirstVisibleLine(box), readingAgain);
    way.toTheEnd(box);
    ASSERT_TRUE(Program().output.Waiting())
        << "the run was in before the user came back to the end";
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
    EXPECT_TRUE(ShowsLastLine(box)) << "the box did not follow again in the same run";

    SendMessageW(box, WM_CHAR, L'Q', 1);
    const std::wstring text = TextOf(box);
    EXPECT_TRUE(text.ends_with(L"同一次19999\r\nQ")) << "the key did not land after the output";
  }
}

// ---- The user's input finds the box painted ----------------------------------------------------

std::vector<UINT> seen;  // the box's paints and the test's input, in the order the box got them
UINT awaited = 0;        // the input message that the test waits for
WNDPROC editProc = nullptr;

LRESULT CALLBACK RecordPaintsAndInput(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT || message == awaited) seen.push_back(message);
  return CallWindowProcW(editProc, box, message, wParam, lParam);
}

// While the box follows the end, an append scrolls it with redrawing off. A key, a click or the
// wheel that reaches the box before the paced repaint finds it painted first: the paint comes
// before the input.
TEST_F(OutputBoxTest, InputForABoxThatAppendsScrolledFindsItPaintedFirst) {
  struct Input {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Input inputs[] = {
      {"a click", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 60)},
      {"a key", WM_KEYDOWN, VK_UP, 1},
      {"the wheel", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0},
  };
  HWND window = Program().mainWindow.load();
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.what);
    StartWith(Lines(L"行", 0, 300));
    const LRESULT before = FirstVisibleLine(box);
    HandOver(Lines(L"输出", 0, 3000));
    ASSERT_TRUE(AppendOneStep());
    ASSERT_GT(FirstVisibleLine(box), before) << "the append did not scroll the box";
    // Only the input waits for the loop: the output's wake-up is taken out of its way.
    MSG wake;
    while (PeekMessageW(&wake, window, kOutputWakeMessage, kOutputWakeMessage, PM_REMOVE))
      OnOutputWake(window);

    seen.clear();
    awaited = input.message;
    editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordPaintsAndInput)));
    PostMessageW(box, input.message, input.wParam, input.lParam);
    const auto arrived = [] { return std::find(seen.begin(), seen.end(), awaited); };
    const bool got = RunLoopUntil([&] { return arrived() != seen.end(); });
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
    if (input.message == WM_LBUTTONDOWN) SendMessageW(box, WM_LBUTTONUP, 0, input.lParam);
    ASSERT_TRUE(got) << "the input did not reach the box";
    EXPECT_NE(std::find(seen.begin(), arrived(), static_cast<UINT>(WM_PAINT)), arrived())
        << "the box got the input before a paint";
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
  }
}

// A key typed at the end of a box that follows leaves its line to be painted; the append that
// comes before the paint scrolls that line up. What is left to paint covers the line where it is
// now.
TEST_F(OutputBoxTest, WhatTheUsersTypingLeftToPaintMovesWithTheView) {
  StartWith(Lines(L"行", 0, 300));
  SendMessageW(box, WM_CHAR, L'Q', 1);
  const DWORD typed = Length(box) - 1;
  ASSERT_TRUE(GetUpdateRect(box, nullptr, FALSE)) << "the key left nothing to paint";
  const LRESULT before = FirstVisibleLine(box);
  HandOver(Lines(L"输出", 0, 3));
  ASSERT_TRUE(AppendOneStep());
  ASSERT_GT(FirstVisibleLine(box), before) << "the append did not scroll the box";

  const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, typed, 0);
  ASSERT_NE(at, -1);
  const POINT typedAt{static_cast<short>(LOWORD(at)) + 1, static_cast<short>(HIWORD(at)) + 1};
  RECT client;
  GetClientRect(box, &client);
  ASSERT_TRUE(PtInRect(&client, typedAt)) << "the typed key went out of view";
  const UniqueRegion update(CreateRectRgn(0, 0, 0, 0));
  GetUpdateRgn(box, update.get(), FALSE);
  EXPECT_TRUE(PtInRegion(update.get(), typedAt.x, typedAt.y))
      << "the typed key's line will not be painted where it is now";
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());
}

// ---- A selection made upwards keeps its direction ----------------------------------------------

// After the run's appends, the selection is the same, and Shift+Left moves its top: the caret's
// end. The cases: its top more than 2,500 lines (32,767 pixels) above the view, with the focus
// and without it; its top at a soft line break, the caret shown at the end of the line above; and
// both ends on one line, at a soft break or far above the view.
TEST_F(OutputBoxTest, ASelectionMadeUpwardsKeepsItsDirection) {
  // Selects upwards in the box and returns the selection's first unit and the unit after its last.
  struct Case {
    const char* what;
    Units (*select)(HWND);
  };
  const Case cases[] = {
      {"its top 3,000 lines above the view",
       [](HWND b) {
         SetWindowTextW(b, Lines(L"行", 0, 6000).c_str());
         const auto top = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 2000, 0) + 2);
         const auto bottom = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 5990, 0) + 1);
         SendMessageW(b, EM_SETSEL, bottom, top);
         SendMessageW(b, EM_LINESCROLL, 0, 1000000);
         return Units(top, bottom);
       }},
      {"its top 3,000 lines above the view, without the focus",
       [](HWND b) {
         SetWindowTextW(b, Lines(L"行", 0, 6000).c_str());
         const auto top = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 2000, 0) + 2);
         const auto bottom = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 5990, 0) + 1);
         SendMessageW(b, EM_SETSEL, bottom, top);
         SendMessageW(b, EM_LINESCROLL, 0, 1000000);
         SetFocus(Control(编辑框1));
         return Units(top, bottom);
       }},
      {"its top at a soft break",
       [](HWND b) {
         // One line of 60 units, which the box breaks into lines of 15: Shift+Up from the end of
         // the second takes the caret to the end of the first, which is the second's start.
         SetWindowTextW(b, std::wstring(60, L'A').c_str());
         const auto second = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 1, 0));
         const auto third = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 2, 0));
         SendMessageW(b, EM_SETSEL, second + 1, second + 1);
         PressKey(b, VK_END);
         PressKey(b, VK_UP, true);
         return Units(second, third);
       }},
      {"both ends on one line, its top at a soft break",
       [](HWND b) {
         // A short word, then one that does not fit after it: the box breaks the line after the
         // short word. Shift+Up from the end of the long word's first line takes the caret past the
         // short word's end, which is the long word's start.
         SetWindowTextW(b, (L"AB " + std::wstring(40, L'W')).c_str());
         const auto second = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 1, 0));
         const auto third = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 2, 0));
         SendMessageW(b, EM_SETSEL, third - 1, third - 1);
         PressKey(b, VK_UP, true);
         return Units(second, third - 1);
       }},
      {"both ends on one line 3,000 lines above the view",
       [](HWND b) {
         SetWindowTextW(b, Lines(L"行", 0, 6000).c_str());
         const auto line = static_cast<DWORD>(SendMessageW(b, EM_LINEINDEX, 2000, 0));
         SendMessageW(b, EM_SETSEL, line + 4, line + 1);
         SendMessageW(b, EM_LINESCROLL, 0, 1000000);
         return Units(line + 1, line + 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(box);
    const Units selected = c.select(box);
    ASSERT_EQ(Selection(box), selected) << "the case did not select what it meant to";
    const LRESULT firstLine = FirstVisibleLine(box);
    HandOver(Lines(L"输出", 0, 3000));
    ASSERT_TRUE(test::RunLoopUntilOutputIdle());
    EXPECT_EQ(Selection(box), selected);
    EXPECT_EQ(FirstVisibleLine(box), firstLine);
    PressKey(box, VK_LEFT, true);
    EXPECT_EQ(Selection(box), Units(selected.first - 1, selected.second))
        << "Shift+Left moved the selection's other end";
  }
}

}  // namespace
}  // namespace varnel
