// varnel.exe driven from another process at the edges of its output: after a menu held open during
// a long run, with the output box destroyed by another program, with Chinese output under a
// stream of keys, and with a worker's fault box up when the user closes the window.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/remote_program.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A menu held open for ten seconds while runs append: its loop already served output, so nothing
// is owed for it afterwards, and the window answers every probe at once while output goes on.
TEST(OutputEdges, AfterAMenuHeldOpenTheWindowAnswersAtOnce) {
  constexpr int kRuns = 6;
  std::wstring source;
  for (int i = 0; i < 200000; ++i) source += std::to_wstring(13000000000LL + i) + L"\r\n";
  std::optional<Program> varnel = StartWithLists(source);
  ASSERT_TRUE(varnel);
  HWND output = varnel->Control(kOutputBox);
  for (int run = 0; run < kRuns; ++run) ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  ASSERT_TRUE(PollUntil([&] { return TextLength(output) > 0; }, seconds(60)));

  PostMessageW(varnel->window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND menu = FindWindowOf(*varnel, L"#32768");
  ASSERT_NE(menu, nullptr) << "the system menu did not open";
  const long long atOpen = TextLength(output);
  Sleep(10000);
  ASSERT_TRUE(IsWindowVisible(menu)) << "the menu closed by itself";
  const long long atClose = TextLength(output);
  PostMessageW(varnel->window, WM_CANCELMODE, 0, 0);
  ASSERT_TRUE(PollUntil([&] { return !IsWindowVisible(menu); }, seconds(10)));
  const auto total = static_cast<long long>(source.size()) * kRuns;
  EXPECT_GT(atClose, atOpen) << "no output came while the menu was open";
  ASSERT_LT(atClose, total) << "the output ended inside the menu: nothing was left to owe";

  // Every probe is answered within a bound that is generous for a loaded machine: a quiet step on
  // a box of this size may take most of a second, and longer while other programs hold the cores.
  // Paying back the menu's time would keep the window from answering for about two thirds of it,
  // over 6 s.
  milliseconds longest{};
  for (int probe = 0; probe < 40; ++probe) {
    const Clock::time_point sent = Clock::now();
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(varnel->window, WM_NULL, 0, 0, SMTO_NORMAL, 4000, &result), 0)
        << "probe " << probe << " was not answered within 4 s";
    longest = std::max(longest, std::chrono::duration_cast<milliseconds>(Clock::now() - sent));
    Sleep(100);
  }
  EXPECT_LT(TextLength(output), total) << "the output ended before the probes: they tested less";
  RecordProperty("longest_probe_ms", static_cast<int>(longest.count()));
  EXPECT_EQ(CloseAndWait(*varnel, seconds(20)), 0u);
}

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
  EXPECT_EQ(WaitForExit(*varnel, seconds(20)), 0xFFFFFFFFu);
}

// Output in the users' own script gets its share while a key comes every 50 ms: the run completes
// while the keys go on, exactly.
TEST(OutputEdges, ChineseOutputCompletesWhileKeysKeepComing) {
  const std::wstring digits = L"〇一二三四五六七";
  std::wstring source;
  for (int i = 0; i < 100000; ++i) {
    std::wstring line = L"用户";
    for (int n = i, k = 0; k < 6; ++k, n /= 8) line += digits[n % 8];
    source += line + L"\r\n";
  }
  std::optional<Program> varnel = StartWithLists(source);
  ASSERT_TRUE(varnel);
  HWND output = varnel->Control(kOutputBox);
  const long long expected = static_cast<long long>(source.size()) - 2;  // no CR LF after the last
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  int keys = 0;
  const bool whole = PollUntil([&] { return TextLength(output) == expected; }, seconds(240),
                               [&] {
                                 PostMessageW(varnel->window, WM_KEYDOWN, VK_TAB, 0x000F0001);
                                 PostMessageW(varnel->window, WM_KEYUP, VK_TAB, 0xC00F0001);
                                 ++keys;
                                 Sleep(50);
                               });
  EXPECT_TRUE(whole) << "the box holds " << TextLength(output) << " of " << expected
                     << " units after " << keys << " keys";
  EXPECT_GT(keys, 10) << "the keys did not keep coming while the output went in";
  const std::optional<std::wstring> text = CopyText(output);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == source.substr(0, source.size() - 2));
  EXPECT_EQ(CloseAndWait(*varnel, seconds(20)), 0u);
}

// A run's worker meets a fault and shows its box; the user closes the main window while the box
// is up. The box stays, and the process ends with -1 once it is closed: the fault was real.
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
  ASSERT_TRUE(PollUntil([&] { return !IsWindow(window); }, seconds(20)))
      << "the window did not close";
  EXPECT_EQ(WaitForExit(*probe, milliseconds(1000)), std::nullopt)
      << "the process ended while its fault box was up";
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_EQ(ReadAndPressOk(box), L"运行时出错!\r\n\r\n错误信息：分配 3 字节内存失败!\r\n");
  EXPECT_EQ(WaitForExit(*probe), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace varnel::test
