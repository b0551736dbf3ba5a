// The rule by which output and messages share the UI thread, checked with made-up durations: no
// clock, no window.
#include "app/output_share.h"

#include <chrono>

#include <gtest/gtest.h>

namespace varnel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kStep(80);

TEST(OutputShareTest, OutputIsOwedTwoThirdsOfTheMessagesOwnTime) {
  OutputShare share;
  share.MessageHandled(milliseconds(30), {}, kStep);
  EXPECT_EQ(share.owed, milliseconds(20));
  EXPECT_TRUE(share.OutputOwed());
  share.StepRan(milliseconds(15), kStep);
  EXPECT_EQ(share.owed, milliseconds(5));
  share.StepRan(milliseconds(25), kStep);  // ran over: the messages get it back
  EXPECT_EQ(share.owed, milliseconds(-20));
  EXPECT_FALSE(share.OutputOwed());
  share.MessageHandled(milliseconds(45), {}, kStep);
  EXPECT_EQ(share.owed, milliseconds(10));
}

// A menu held open, a caption dragged, a message box: the message's nested loop served output
// through the timer. That time is output's already and is not owed again, and what stays owed of
// a long message is one step at most.
TEST(OutputShareTest, ANestedLoopThatServedOutputLeavesNoDebt) {
  struct Case {
    const char* what;
    milliseconds took;
    milliseconds servedInside;
    milliseconds owedAfter;
  };
  const Case cases[] = {
      {"a menu held 10 s, output served a third of it: owed, one step at most", seconds(10),
       milliseconds(3400), kStep},
      {"a menu held 10 s, output served half of it", seconds(10), seconds(5), -kStep},
      {"output served 2/5 of a short loop: its exact share", milliseconds(50), milliseconds(20),
       milliseconds(0)},
      {"a menu held 10 s with no output served inside", seconds(10), {}, kStep},
      {"a message of 600 ms", milliseconds(600), {}, kStep},
  };
  for (const Case& c : cases) {
    OutputShare share;
    share.MessageHandled(c.took, c.servedInside, kStep);
    EXPECT_EQ(share.owed, c.owedAfter) << c.what;
  }
}

TEST(OutputShareTest, DebtAndCreditStayWithinOneStep) {
  OutputShare share;
  for (int i = 0; i < 100; ++i) share.MessageHandled(milliseconds(500), {}, kStep);
  EXPECT_EQ(share.owed, kStep);
  share.StepRan(seconds(3), kStep);  // a step that overshot by far
  EXPECT_EQ(share.owed, -kStep);
  share.MessageHandled(milliseconds(120), {}, kStep);  // 80 ms owed back: even
  EXPECT_EQ(share.owed, milliseconds(0));
}

// A step that does nothing and takes no time still pays the debt off, so the loop that runs owed
// steps before reading the next message ends after a bounded number of them.
TEST(OutputShareTest, StepsThatTakeNoTimeStillEndTheDebt) {
  OutputShare share;
  share.MessageHandled(seconds(1), {}, kStep);
  int steps = 0;
  while (share.OutputOwed() && steps < 1000) {
    share.StepRan({}, kStep);
    ++steps;
  }
  EXPECT_FALSE(share.OutputOwed());
  EXPECT_EQ(steps, kStep / OutputShare::kLeastCharge);
}

}  // namespace
}  // namespace varnel
