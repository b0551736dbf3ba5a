#include "app/fault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "removal/line_list.h"
#include "tests/support/failing_heap.h"
#include "tests/support/fault_exit.h"

namespace varnel {
namespace {

using test::AsReadBack;
using test::FailEveryAllocation;
using test::kFaultExitCode;

struct ComposeCase {
  const char* what;
  int code;
  std::string message;
  std::string text;
};

// The heading, the code line for a code other than 0, and the message line for a message that is
// not empty. The text has a fixed room: a message that fills it is shown whole, one that would
// overflow it ends after its last whole character that fits, never inside one.
TEST(ComposeFaultTextTest, HeadingCodeLineAndMessageLine) {
  std::string fortyTwo;
  for (int i = 0; i < 42; ++i) fortyTwo += "错";  // 126 bytes
  const std::string fills = "a" + fortyTwo + "b";
  ASSERT_EQ(fills.size(), kFaultMessageCapacity);
  const ComposeCase cases[] = {
      {"no code", 0, "分配 1000 字节内存失败!",
       "运行时出错!\r\n\r\n错误信息：分配 1000 字节内存失败!\r\n"},
      {"code 4 with its message", 4, std::string(CodedFaultMessage(4)),
       "运行时出错!\r\n\r\n错误代码：4\r\n\r\n错误信息：数组成员引用下标必须大于等于1\r\n"},
      {"code 1 with its message", 1, std::string(CodedFaultMessage(1)),
       "运行时出错!\r\n\r\n错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n"},
      {"a code without a message", 2, std::string(CodedFaultMessage(2)),
       "运行时出错!\r\n\r\n错误代码：2\r\n\r\n"},
      {"the least code in signed decimal", -2147483647 - 1, "",
       "运行时出错!\r\n\r\n错误代码：-2147483648\r\n\r\n"},
      {"neither", 0, "", "运行时出错!\r\n\r\n"},
      {"a message that fills its room", -2147483647 - 1, fills,
       "运行时出错!\r\n\r\n错误代码：-2147483648\r\n\r\n错误信息：" + fills + "\r\n"},
      {"a message one character too long", 0, fortyTwo + "错",
       "运行时出错!\r\n\r\n错误信息：" + fortyTwo + "\r\n"},
  };
  for (const ComposeCase& c : cases)
    EXPECT_EQ(ComposeFaultText(c.code, c.message).View(), c.text) << c.what;
}

struct ReportCase {
  const char* what;
  void (*fault)();
  const char* text;
  bool heapRunOut;  // the fault is the exhausted heap's own: reported only with it
};

// A fault goes to standard error whole and ends the process with -1, with the heap as it is and
// once every allocation fails: the report takes nothing from the heap.
TEST(FaultDeathTest, ReportedWholeAndEndsTheProcessWhateverTheHeap) {
  const ReportCase cases[] = {
      {"a coded fault", [] { ReportRuntimeError(kIndexBelowOne); },
       "运行时出错!\r\n\r\n错误代码：4\r\n\r\n错误信息：数组成员引用下标必须大于等于1\r\n", false},
      {"another coded fault", [] { ReportRuntimeError(kIndexAboveCount); },
       "运行时出错!\r\n\r\n错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n", false},
      {"an allocation fault", [] { ReportAllocationFailure(1000); },
       "运行时出错!\r\n\r\n错误信息：分配 1000 字节内存失败!\r\n", false},
      {"the longest byte count",
       [] { ReportAllocationFailure(std::numeric_limits<std::uint64_t>::max()); },
       "运行时出错!\r\n\r\n错误信息：分配 18446744073709551615 字节内存失败!\r\n", false},
      {"a list's bytes", [] { SplitLines("abc"); },
       "运行时出错!\r\n\r\n错误信息：分配 3 字节内存失败!\r\n", true},
  };
  for (const ReportCase& c : cases) {
    for (const bool runOut : {false, true}) {
      if (c.heapRunOut && !runOut) continue;
      SCOPED_TRACE(std::string(c.what) + (runOut ? ", the heap run out" : ""));
      EXPECT_EXIT(
          {
            if (runOut) FailEveryAllocation();
            c.fault();
          },
          ::testing::ExitedWithCode(kFaultExitCode), ::testing::Eq(AsReadBack(c.text)));
    }
  }
}

}  // namespace
}  // namespace varnel
