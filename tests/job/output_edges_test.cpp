// varnel.exe driven from another process at the edges of its output: with the output box destroyed
// by another program, with Chinese output under a stream of keys, and with a worker's fault box up
// when the user closes the window. (That the window answers at once after a menu held open while
// output waits is shown inside the program, where the steps can be counted: job.output.)
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/remote_program.h"

namespace varnel::test {
namespace {

// Another program destroys the output box; a run then cannot put its output anywhere. That is the
// fault for a control that is gone, shown in the error box, and the process ends with -1: no
// window that spins without answering.
TEST(OutputEdges, AnOutputBoxDestroyedFromOutsideIsTheFault) {
  std::optional<Program> varnel = StartWithLists(L"甲\r\n乙\r\n丙");
  ASSERT_TRUE(varnel);
  HWND output = varnel->Control(kOutputBox);
  SendMessageW(output, WM_CLOSE, 0, 0);
  ASSERT_FALSE(IsWindow(output)) << "the box was not destroyed";
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  HWND box = FindErrorBox(*varnel);
  ASSERT_NE(box, nullptr) << "no error box appeared";
  EXPECT_EQ(ReadAndPressOk(box),
            L"运行时出错!\r\n\r\n错误信息：指定窗口或窗口组件不存在或尚未载入\r\n");
  EXPECT_EQ(WaitForExit(*varnel), 0xFFFFFFFFu);
}

// Output in the users' own script gets its share while input never stops waiting: keys are on
// their way from before the click until the box holds the whole output (TabsOnTheirWay), each of
// which moves the focus and makes a box repaint, so that output runs only as the share gives it
// and never in gaps between the keys. The run completes, exactly, however fast or slow the
// machine, as long as the window stays active, which is checked at the end.
TEST(OutputEdges, ChineseOutputCompletesWhileKeysKeepComing) {
  const std::wstring digits = L"〇一二三四五六七";
  std::wstring source;
  for (int i = 0; i < 30000; ++i) {
    std::wstring line = L"用户";
    for (int n = i, k = 0; k < 6; ++k, n /= 8) line += digits[n % 8];
    source += line + L"\r\n";
  }
  std::optional<Program> varnel = StartWithLists(source);
  ASSERT_TRUE(varnel);
  ASSERT_TRUE(Activate(varnel->window)) << "the window did not become active";
  HWND output = varnel->Control(kOutputBox);
  const long long expected = static_cast<long long>(source.size()) - 2;  // no CR LF after the last
  TabsOnTheirWay tabs{varnel->window};
  ASSERT_TRUE(tabs.Start()) << "the focus is on none of the tab order's controls";
  ASSERT_TRUE(TellClick(*varnel));  // a click that moves no focus: the keys alone move it
  const bool whole = PollUntil([&] { return TextLength(output) == expected; }, kRunPatience,
                               [&] {
                                 tabs.Keep();
                                 Sleep(1);
                               });
  EXPECT_TRUE(whole) << "the box holds " << TextLength(output) << " of " << expected
                     << " units after " << tabs.keys << " keys";
  EXPECT_EQ(GetForegroundWindow(), varnel->window)
      << "the window lost the activation: the keys stopped moving the focus";
  EXPECT_GT(tabs.keys, TabsOnTheirWay::kOnTheirWay) << "the window took none of the keys";
  const std::optional<std::wstring> text = CopyText(output);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == source.substr(0, source.size() - 2));
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// A run's worker meets a fault and shows its box; the user closes the main window while the box
// is up. The box stays, and the process ends with -1 once it is closed: the fault was real.
// A program that did not wait for the box would end as soon as its UI thread returned from the
// window's loop; one that waits never ends on its own, and tells nothing from outside when it has
// begun to wait. So the process must still run after the common patience, which a loaded machine
// takes to get past the loop's end, not after a time that a fast machine alone would meet.
TEST(OutputEdges, AWorkersFaultBoxOutlivesTheWindowAndEndsWithMinusOne) {
  std::optional<Program> probe = StartProcess(ProgramBesideThis(L"fault_probe.exe"),
                                              FolderOfThisProgram(), L"worker-heap-runs-out");
  ASSERT_TRUE(probe);
  HWND window = FindWindowOf(*probe, kMainWindowClass);
  ASSERT_NE(window, nullptr) << "no window appeared";
  ASSERT_TRUE(SetText(GetDlgItem(window, kSourceBox), L"abc"));
  ASSERT_TRUE(Click(GetDlgItem(window, kStartButton)));
  HWND box = FindErrorBox(*probe);
  ASSERT_NE(box, nullptr) << "no error box appeared";

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PollUntil([&] { return !IsWindow(window); })) << "the window did not close";
  EXPECT_EQ(WaitForExit(*probe, kPatience), std::nullopt)
      << "the process ended while its fault box was up";
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(ReadAndPressOk(box), L"运行时出错!\r\n\r\n错误信息：分配 3 字节内存失败!\r\n");
  EXPECT_EQ(WaitForExit(*probe), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace varnel::test
