// The signals of working runs as the user meets them, and their edges: a run that keeps no line
// ends without the output box; the taskbar's bar never goes back while runs overlap, and shows
// the error state while a fault's box is up; the calls that the shell's taskbar interface gets;
// one flash when the last of several runs ends; and the interface let go before COM ends.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/remote_program.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// ---- The output box gone, from outside -------------------------------------------------------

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
    ASSERT_TRUE(test::WaitForThreadCount(*varnel, threads, seconds(60))) << "the run did not end";
    // The UI thread hears of the run's end at its next step, within milliseconds.
    EXPECT_EQ(test::FindErrorBox(*varnel, seconds(5)), nullptr) << "a run that keeps no line";
    if (c.nextSource == nullptr) {
      EXPECT_EQ(test::CloseAndWait(*varnel, seconds(30)), 0u);
      EXPECT_EQ(test::ErrorBoxCount(*varnel), 0);
      continue;
    }
    ASSERT_TRUE(test::SetText(varnel->Control(test::kSourceBox), c.nextSource));
    ASSERT_TRUE(test::Click(varnel->Control(test::kStartButton)));
    HWND box = test::FindErrorBox(*varnel);
    ASSERT_NE(box, nullptr) << "no error box for a run that keeps a line";
    EXPECT_EQ(test::ReadAndPressOk(box),
              L"运行时出错!\r\n\r\n错误信息：指定窗口或窗口组件不存在或尚未载入\r\n");
    EXPECT_EQ(test::WaitForExit(*varnel, seconds(20)), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace varnel
