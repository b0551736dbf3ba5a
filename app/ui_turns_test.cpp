// Who gets the UI thread: the debt between output and messages, checked with made-up durations,
// and the loop that follows it, run against a made-up world with a clock of its own and a cost for
// every message and step. No window.
#include "app/ui_turns.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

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

// The longest repaint of the last kInUseFor counts, and when it grows older than that, the longest
// of those still within it.
TEST(RecentPaintsTest, TheLongestRepaintOfTheLastHalfSecondCounts) {
  const TurnClock::time_point t0 = TurnClock::time_point{} + std::chrono::hours(1);
  RecentPaints paints;
  paints.Painted(milliseconds(900), t0);
  paints.Painted(milliseconds(300), t0 + milliseconds(300));
  EXPECT_EQ(paints.StepAtLeast(t0 + milliseconds(400)), milliseconds(600));
  EXPECT_EQ(paints.StepAtLeast(t0 + milliseconds(600)), milliseconds(200))
      << "the repaint of 300 ms, 300 ms ago";
  EXPECT_EQ(paints.StepAtLeast(t0 + milliseconds(900)), TurnClock::duration::zero());
  for (int i = 0; i < 20; ++i) paints.Painted(milliseconds(100 - i), t0 + milliseconds(1000 + i));
  EXPECT_EQ(paints.StepAtLeast(t0 + milliseconds(1019)),
            TurnClock::duration(milliseconds(100)) * 2 / 3)
      << "more repaints than are kept, each shorter than the one before";
}

// ---- The loop, in a made-up world ---------------------------------------------------------------

// A message that arrives at `arrives` (from the world's start) and takes `cost` to handle, of
// which `servedInside` went to output steps in a nested loop (a menu held open). The user's input
// unless it is a repaint.
struct Arrival {
  milliseconds arrives;
  milliseconds cost;
  bool input = true;
  milliseconds servedInside{};
  bool paint = false;
};

// The loop's world: a clock that moves only by what the loop does, messages that arrive on a
// schedule, and output work of `steps` steps that each take the planned step time. It records
// when each message was handled and how the loop waited, and ends the loop (the quit message) once
// every message is handled and no output waits, or at `end`.
struct FakeWorld {
  static constexpr milliseconds kStepInUse{30};
  static constexpr milliseconds kStepQuiet{80};

  TurnClock::time_point start = TurnClock::time_point{} + std::chrono::hours(1);
  TurnClock::time_point now = start;
  TurnClock::time_point end = start + std::chrono::minutes(10);
  std::deque<Arrival> messages;
  int steps = 0;  // output steps still to do
  std::function<bool(TurnClock::duration)> canProgress = [](TurnClock::duration) { return true; };
  TurnClock::duration served{};

  // What happened.
  std::vector<TurnClock::duration> waits;  // from each message's arrival to its handling
  std::vector<TurnClock::duration> handledAt;
  std::vector<TurnClock::duration> stepsAt;    // the start of each step that progressed
  std::vector<TurnClock::duration> stepsTook;  // and how long it took
  int stepCalls = 0;
  int futileStepCalls = 0;  // steps that could not progress
  TurnClock::duration outputTime{};
  TurnClock::duration messageTime{};
  TurnClock::duration longestStep{};
  int sleptWhileOutputWaited = 0;

  TurnClock::duration Elapsed() const { return now - start; }
  // Output's part of the thread's busy time.
  double OutputShare() const {
    return std::chrono::duration<double>(outputTime) /
           std::chrono::duration<double>(outputTime + messageTime);
  }
  TurnClock::time_point Now() const { return now; }
  bool OutputWaits() const { return steps > 0; }
  TurnClock::duration StepTime(StepPlan plan) const {
    return std::max<TurnClock::duration>(plan.windowInUse ? kStepInUse : kStepQuiet, plan.atLeast);
  }
  TurnClock::duration Served() const { return served; }

  StepReport Step(StepPlan plan) {
    ++stepCalls;
    if (steps == 0 || !canProgress(Elapsed())) {
      ++futileStepCalls;
      return {{}, false};
    }
    stepsAt.push_back(Elapsed());
    const TurnClock::duration took = StepTime(plan);
    stepsTook.push_back(took);
    longestStep = std::max(longestStep, took);
    now += took;
    served += took;
    outputTime += took;
    --steps;
    return {took, true};
  }

  Handled HandleNextMessage() {
    if (now >= end || (messages.empty() && steps == 0)) return Handled::kQuit;
    if (messages.empty() || start + messages.front().arrives > now) return Handled::kNothing;
    const Arrival message = messages.front();
    messages.pop_front();
    waits.push_back(now - (start + message.arrives));
    handledAt.push_back(Elapsed());
    now += message.cost;
    served += message.servedInside;
    steps -= std::min<int>(steps, static_cast<int>(message.servedInside / kStepQuiet));
    messageTime += message.cost - message.servedInside;
    if (message.paint) return Handled::kPaint;
    return message.input ? Handled::kUserInput : Handled::kMessage;
  }

  void WaitForMessage(bool limited) {
    if (!limited && OutputWaits()) ++sleptWhileOutputWaited;
    TurnClock::time_point until = limited ? now + kRetry : end;
    if (!messages.empty()) until = std::min(until, start + messages.front().arrives);
    now = std::max(now, until);
  }
};

// Keys that keep the loop busy: one every `every`, each taking `cost`, from `from` for `count`.
std::deque<Arrival> Keys(milliseconds from, milliseconds every, milliseconds cost, int count) {
  std::deque<Arrival> keys;
  for (int i = 0; i < count; ++i) keys.push_back({from + i * every, cost});
  return keys;
}

// Input that never lets up (a key waits whenever the loop looks) still leaves output about two
// fifths of the thread: two thirds of what the messages take.
TEST(UiTurnsTest, SaturatingInputLeavesOutputTwoThirdsOfTheMessagesTime) {
  FakeWorld world;
  world.messages = Keys(milliseconds(0), milliseconds(10), milliseconds(10), 2000);
  world.steps = 10000;
  world.end = world.start + seconds(10);
  RunTurns(world);
  const double share = world.OutputShare();
  EXPECT_NEAR(share, 0.4, 0.03);
  EXPECT_GE(world.handledAt.size(), 550u);
  EXPECT_EQ(world.sleptWhileOutputWaited, 0);
}

// Each key makes a box repaint for 600 ms (under Wine, the focus entering a box of a million
// lines): the keys already wait that long, so steps may last two thirds of it, and output keeps
// about two fifths of the thread. Held to one short step after each repaint, it would get a tenth.
TEST(UiTurnsTest, SlowRepaintsLeaveOutputItsShareInStepsOfTwoThirdsOfThem) {
  FakeWorld world;
  for (int i = 0; i < 200; ++i) {
    world.messages.push_back({i * milliseconds(10), milliseconds(5)});
    world.messages.push_back({i * milliseconds(10), milliseconds(600), false, {}, true});
  }
  world.steps = 10000;
  world.end = world.start + seconds(60);
  RunTurns(world);
  const double share = world.OutputShare();
  EXPECT_NEAR(share, 0.4, 0.05);
  EXPECT_GT(world.longestStep, FakeWorld::kStepQuiet);
  EXPECT_LE(world.longestStep, milliseconds(400));
  EXPECT_EQ(world.sleptWhileOutputWaited, 0);
}

// The longest step that began at `from` or later.
TurnClock::duration LongestStepFrom(const FakeWorld& world, milliseconds from) {
  TurnClock::duration longest{};
  for (std::size_t i = 0; i < world.stepsAt.size(); ++i)
    if (world.stepsAt[i] >= from) longest = std::max(longest, world.stepsTook[i]);
  return longest;
}

// What lets a step be long: a repaint's own time (not what a nested loop served inside it), for
// the output that it made owed, for half a second; no other message, however long.
TEST(UiTurnsTest, OnlyARecentSlowRepaintLetsAnOwedStepBeLong) {
  struct Case {
    const char* what;
    std::vector<Arrival> messages;
    milliseconds from;     // the steps that began then or later
    milliseconds longest;  // took this at most, and the longest of them exactly this
  };
  const Arrival slowPaint{milliseconds(0), milliseconds(900), false, {}, true};
  const Case cases[] = {
      {"a repaint of 900 ms", {slowPaint}, milliseconds(0), milliseconds(600)},
      {"a message of 900 ms after a repaint whose nested loop served 1400 ms of its 1500",
       {{milliseconds(0), milliseconds(1500), false, milliseconds(1400), true},
        {milliseconds(0), milliseconds(900), false}},
       milliseconds(0),
       FakeWorld::kStepQuiet},
      {"a key that took 900 ms",
       {{milliseconds(0), milliseconds(900)}},
       milliseconds(0),
       FakeWorld::kStepQuiet},
      {"a message that took 900 ms",
       {{milliseconds(0), milliseconds(900), false}},
       milliseconds(0),
       FakeWorld::kStepQuiet},
      {"a message of 300 ms, a second after a repaint of 900 ms",
       {slowPaint, {milliseconds(2500), milliseconds(300), false}},
       milliseconds(2800),
       FakeWorld::kStepQuiet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld world;
    world.messages.assign(c.messages.begin(), c.messages.end());
    world.steps = 10000;
    world.end = world.start + seconds(4);
    RunTurns(world);
    EXPECT_EQ(LongestStepFrom(world, c.from), c.longest);
  }
}

// A box repaints for 450 ms (a click moved the focus into a large box), and the user types once
// the step that the repaint made owed (300 ms) is over, a key every 50 ms, while that repaint is
// still the longest of the last half second. Steps that nobody owes stay short: no key waits for
// more than one step.
TEST(UiTurnsTest, KeysTypedAfterASlowRepaintAndItsOwedStepWaitOneShortStep) {
  FakeWorld world;
  world.messages.push_back({milliseconds(0), milliseconds(450), false, {}, true});
  for (const Arrival& key : Keys(milliseconds(800), milliseconds(50), milliseconds(5), 40))
    world.messages.push_back(key);
  world.steps = 10000;
  world.end = world.start + seconds(5);
  RunTurns(world);
  ASSERT_EQ(world.waits.size(), 41u);
  EXPECT_EQ(LongestStepFrom(world, milliseconds(0)), milliseconds(300)) << "the owed step";
  EXPECT_LE(*std::max_element(world.waits.begin() + 1, world.waits.end()), FakeWorld::kStepQuiet);
}

// Typing as a user types, a key every 50 ms: no key waits for more than one short step and the key
// before it, and output has all the rest of the thread.
TEST(UiTurnsTest, TypedKeysWaitAtMostOneShortStep) {
  FakeWorld world;
  world.messages = Keys(milliseconds(0), milliseconds(50), milliseconds(5), 200);
  world.steps = 10000;
  world.end = world.start + seconds(10);
  RunTurns(world);
  EXPECT_EQ(world.handledAt.size(), 200u);
  EXPECT_LE(*std::max_element(world.waits.begin(), world.waits.end()),
            FakeWorld::kStepInUse + milliseconds(5));
  EXPECT_GE(world.outputTime, world.Elapsed() - 200 * milliseconds(5) - FakeWorld::kStepQuiet);
  EXPECT_EQ(world.sleptWhileOutputWaited, 0);
}

// With no message, steps run back to back: the output takes exactly its steps' time, and the loop
// never waits while output waits.
TEST(UiTurnsTest, AQuietWindowRunsStepsBackToBack) {
  FakeWorld world;
  world.steps = 100;
  RunTurns(world);
  EXPECT_EQ(world.steps, 0);
  EXPECT_EQ(world.Elapsed(), 100 * FakeWorld::kStepQuiet);
  EXPECT_EQ(world.sleptWhileOutputWaited, 0);
}

// A menu held open 5 s, whose own loop served output through the timer: output got its share
// inside the menu, so the keys that come after it go first. A loop that counted nothing as served
// inside would owe output a step and make the first key wait for it. Without output served inside
// (no timer), output is owed one step at most: the first key waits for one step's time, not for
// the menu's two thirds.
TEST(UiTurnsTest, AfterAMenuOutputIsOwedOnlyWhatItDidNotGetInside) {
  struct Case {
    const char* what;
    milliseconds servedInside;
    milliseconds firstKeyWaitsAtMost;
  };
  const Case cases[] = {
      {"output served 4 s of the menu's 5", milliseconds(4000), milliseconds(0)},
      {"no output served inside the menu", milliseconds(0), FakeWorld::kStepQuiet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld world;
    world.steps = 1000;
    world.messages.push_back({milliseconds(0), milliseconds(5000), true, c.servedInside});
    for (const Arrival& key : Keys(milliseconds(0), milliseconds(10), milliseconds(10), 50))
      world.messages.push_back({key.arrives + milliseconds(5000), key.cost});
    RunTurns(world);
    ASSERT_GE(world.waits.size(), 2u);
    EXPECT_LE(world.waits[1], c.firstKeyWaitsAtMost);
    EXPECT_EQ(world.sleptWhileOutputWaited, 0);
  }
}

// Steps that cannot progress for a second (a worker holds the queue's lock, the repaint waits for
// its time) make the loop wait for a message between tries: about one try per kRetry, not a spin.
// Then output goes on and ends.
TEST(UiTurnsTest, StepsThatMakeNoProgressMakeTheLoopWaitNotSpin) {
  FakeWorld world;
  world.steps = 10;
  world.canProgress = [](TurnClock::duration elapsed) { return elapsed >= seconds(1); };
  RunTurns(world);
  EXPECT_EQ(world.steps, 0);
  EXPECT_LE(world.stepCalls, 10 + seconds(1) / kRetry + 1);
  EXPECT_EQ(world.sleptWhileOutputWaited, 0);
}

// The same with keys coming all along: owed steps that make no progress do not hold the keys up
// either, nor do they spin between two keys (one try owed and one not, at most, for each key),
// and once output can go on it gets its share again.
TEST(UiTurnsTest, OwedStepsThatMakeNoProgressLeaveTheKeysTheirTurn) {
  FakeWorld world;
  world.steps = 1000;
  world.messages = Keys(milliseconds(0), milliseconds(10), milliseconds(5), 300);
  world.canProgress = [](TurnClock::duration elapsed) { return elapsed >= seconds(1); };
  world.end = world.start + seconds(3);
  RunTurns(world);
  ASSERT_FALSE(world.stepsAt.empty());
  EXPECT_GE(world.stepsAt.front(), seconds(1));
  EXPECT_LE(*std::max_element(world.waits.begin(), world.waits.end()),
            FakeWorld::kStepInUse + milliseconds(20));
  const auto keysBeforeProgress =
      std::count_if(world.handledAt.begin(), world.handledAt.end(),
                    [](TurnClock::duration at) { return at < seconds(1); });
  EXPECT_LE(world.futileStepCalls, 2 * keysBeforeProgress + 2);
}

}  // namespace
}  // namespace varnel
