// Edges of the output box and of the run signals that come from outside the program's plan: a drag
// pressed at the end of the output while an append comes, and the fault message's value posted by
// another program. Inside a test program that loads the program's window on its main thread (the
// UI thread) and runs the program's own loop.
#include <windows.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/editbox/box_append.h"
#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/program_state.h"
#include "app/taskbar.h"
#include "app/utf.h"
#include "app/window.h"
#include "tests/support/in_process.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using test::Control;
using test::RunLoopUntil;
using test::Selection;
using Units = std::pair<DWORD, DWORD>;

std::vector<RunProgress> told;
constexpr Taskbar kRecordingTaskbar{
    [](HWND, const RunProgress& progress) { told.push_back(progress); }, [](HWND) {}};

DWORD Length(HWND box) {
  return static_cast<DWORD>(GetWindowTextLengthW(box));
}

std::wstring Lines(const wchar_t* prefix, int count) {
  std::wstring text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_wstring(i) + L"\r\n";
  return text;
}

void HandOver(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  std::thread([&utf8] { AppendText(kMainWindow, 编辑框3, utf8); }).join();
}

bool AppendOneStep() {
  while (OutputWaits())
    if (RunOutputStep({}).units > 0) return true;
  return false;
}

class OutputStraysTest : public test::InProcessTest {
 protected:
  static void SetUpTestSuite() {
    Program().taskbar = &kRecordingTaskbar;
    InProcessTest::SetUpTestSuite();
  }
  // The window goes as the user's close makes it go, before the recorder it reports to: nothing of
  // the program is left to act at the process's end.
  static void TearDownTestSuite() {
    DestroyWindow(Program().mainWindow.load());
    Program().taskbar = nullptr;
  }
  void SetUp() override {
    InProcessTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FocusInFront(box)) << "the window did not come to the front with the box focused";
    told.clear();
  }
  HWND box = Control(编辑框3);
};

// The user presses the button at the end of the text (the caret at the end, the box following)
// and drags upwards; an append comes while the button is held. The selection's anchor stays
// where the user pressed, not at the new end of the text.
TEST_F(OutputStraysTest, DragFromTheEndWhileAnAppendComes) {
  SetWindowTextW(box, Lines(L"行", 300).c_str());
  SendMessageW(box, EM_SETSEL, Length(box), Length(box));
  SendMessageW(box, EM_SCROLLCARET, 0, 0);
  UpdateWindow(box);
  const DWORD pressedAt = Length(box);
  // The empty line after the last CR LF: one line below the start of the line above it.
  const LRESULT lastFull = SendMessageW(box, EM_GETLINECOUNT, 0, 0) - 2;
  const LRESULT at = SendMessageW(
      box, EM_POSFROMCHAR, static_cast<WPARAM>(SendMessageW(box, EM_LINEINDEX, lastFull, 0)), 0);
  ASSERT_NE(at, -1);
  const LPARAM point = MAKELPARAM(static_cast<short>(LOWORD(at)) + 1,
                                  static_cast<short>(HIWORD(at)) + LineHeight(box) + 1);
  SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, point);
  ASSERT_EQ(Selection(box), Units(pressedAt, pressedAt)) << "the press did not land at the end";
  HandOver(Lines(L"输出", 50));
  ASSERT_TRUE(AppendOneStep());
  SendMessageW(box, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 20));
  SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
  const Units selected = Selection(box);
  EXPECT_EQ(selected.second, pressedAt)
      << "the drag's anchor moved from where the user pressed to the new end " << Length(box);
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());
}

// Another program posts the window kFaultShownMessage's value (WM_APP + 3) while no fault is
// reported. A run afterwards ends with the bar taken down (kNone), not in the error state.
TEST_F(OutputStraysTest, AStrayFaultMessageFromOutside) {
  HWND window = Program().mainWindow.load();
  PostMessageW(window, WM_APP + 3, 0, 0);
  ASSERT_TRUE(test::RunLoopForTicks(2)) << "the loop did not get to the message";  // handled
  SetWindowTextW(Control(编辑框1), L"a\r\nb\r\nc");
  SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
  ASSERT_TRUE(RunLoopUntil([] { return WorkingRunCount() > 0; }) || !told.empty());
  ASSERT_TRUE(test::RunLoopUntilOutputIdle());
  std::string states;
  for (const RunProgress& p : told)
    states += std::to_string(static_cast<int>(p.state)) + "(" + std::to_string(p.done) + "/" +
              std::to_string(p.total) + ") ";
  SCOPED_TRACE("told: " + states);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().state, ProgressState::kNone) << "the bar stays in the error state";
  EXPECT_EQ(test::TextOf(box), L"a\r\nb\r\nc") << "the run itself did not work";
}

}  // namespace
}  // namespace varnel
